#include "platform/contenttypes/DesktopEntry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/OutsideFile.h"
#include "platform/metadata/RecentlyUsedList.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Files that are there because something else put them there (the desktop's
// lists, settings, desktop entries): whatever sits at the path, reading it
// returns at once, with nothing when it is not a regular file within the cap.
namespace {

enum class Kind { fifo, linkToFifo, device, folder, oversize, truncated, missing };

// A bookmark list and a settings file, both cut off in the middle.
const QByteArray kTruncated = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n<bookmark href=\"file:///tmp/a.txt\" "
                              "added=\"2026-01-0";

// Makes the fixture of `kind` at `path`; the FIFO it made, if any.
QString makeFixture(Kind kind, const QString& path, const QString& scratch)
{
    const QByteArray encoded = QFile::encodeName(path);
    QDir().mkpath(scratch);
    const QString fifo = scratch + QStringLiteral("/the-fifo");
    switch (kind) {
    case Kind::fifo: ::mkfifo(encoded.constData(), 0600); return path;
    case Kind::linkToFifo:
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        QFile::link(fifo, path);
        return fifo;
    case Kind::device:
        // Reading /dev/zero never ends. Any program can place a link to a
        // device where a file is expected.
        QFile::link(QStringLiteral("/dev/zero"), path);
        return {};
    case Kind::folder: QDir().mkpath(path); return {};
    case Kind::oversize:
        // Sparse: larger than any of the readers' caps, costing no disk.
        TestSupport::writeFile(path, "<?xml version=\"1.0\"?>");
        QFile::resize(path, qint64(256) << 20);
        return {};
    case Kind::truncated: TestSupport::writeFile(path, kTruncated); return {};
    case Kind::missing: return {};
    }
    return {};
}

// Runs `read`; a reader stuck on a FIFO is let go (a writer comes and goes)
// and reported, so that the test fails instead of hanging.
bool returnsAtOnce(const std::function<void()>& read, const QString& fifo)
{
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::milliseconds(TestSupport::kDeadlineMs)) == std::future_status::ready)
        return true;
    if (!fifo.isEmpty()) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    done.wait();
    return false;
}

void addKinds()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("fifo") << Kind::fifo;
    QTest::newRow("link to a fifo") << Kind::linkToFifo;
    QTest::newRow("link to a device") << Kind::device;
    QTest::newRow("folder") << Kind::folder;
    QTest::newRow("oversize") << Kind::oversize;
    QTest::newRow("truncated") << Kind::truncated;
    QTest::newRow("missing") << Kind::missing;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class tst_OutsideFile : public QObject {
    Q_OBJECT

private slots:
    void readsOnlyRegularFilesWithinTheCap_data() { addKinds(); }
    void readsOnlyRegularFilesWithinTheCap()
    {
        QFETCH(Kind, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("outside"));
        const QString fifo = makeFixture(kind, path, dir.path());

        OutsideFile::Result result;
        QVERIFY(returnsAtOnce([&] { result = OutsideFile::read(path, 1 << 20); }, fifo));
        switch (kind) {
        case Kind::fifo:
        case Kind::linkToFifo:
        case Kind::device:
        case Kind::folder: QCOMPARE(result.status, OutsideFile::Status::NotRegular); break;
        case Kind::oversize: QCOMPARE(result.status, OutsideFile::Status::TooLarge); break;
        case Kind::truncated:
            // A file cut short is still a file: what is there is read.
            QCOMPARE(result.status, OutsideFile::Status::Read);
            QCOMPARE(result.bytes, kTruncated);
            return;
        case Kind::missing: QCOMPARE(result.status, OutsideFile::Status::Absent); break;
        }
        QVERIFY(result.bytes.isEmpty());
    }

    void overTheCapGivesTheStartOnlyWhenAsked()
    {
        QTemporaryDir dir;
        const QByteArray contents(10000, 'x');
        const QString path = TestSupport::writeFile(dir.filePath(QStringLiteral("f")), contents);
        QCOMPARE(OutsideFile::read(path, 9999).status, OutsideFile::Status::TooLarge);
        const OutsideFile::Result whole = OutsideFile::read(path, 10000);
        QCOMPARE(whole.status, OutsideFile::Status::Read);
        QCOMPARE(whole.bytes, contents);
        const OutsideFile::Result start = OutsideFile::read(path, 100, OutsideFile::OverCap::ReadStart);
        QCOMPARE(start.status, OutsideFile::Status::Read);
        QCOMPARE(start.bytes, contents.left(100));
        QCOMPARE(OutsideFile::read(TestSupport::writeFile(dir.filePath(QStringLiteral("empty"))), 100).status,
                 OutsideFile::Status::Read);

        // No permission to read: a failure, not an absence.
        if (::geteuid() != 0) {
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            QCOMPARE(OutsideFile::read(path, 1 << 20).status, OutsideFile::Status::Failed);
        }
    }

    // Every reader of a file that is there because something else put it
    // there returns at once, with nothing, whatever sits at its path.
    void readersReturnAtOnceWithNothing_data() { addKinds(); }
    void readersReturnAtOnceWithNothing()
    {
        QFETCH(Kind, kind);
        QTemporaryDir dir;

        const QString list = dir.filePath(QStringLiteral("recently-used.xbel"));
        const QString listFifo = makeFixture(kind, list, dir.path() + QStringLiteral("/list"));
        QHash<QByteArray, qint64> used{{"x", 1}};
        QVERIFY(returnsAtOnce([&] { used = RecentlyUsedList::read(list); }, listFifo));
        QVERIFY(used.isEmpty());

        QDir().mkpath(dir.filePath(QStringLiteral("settings")));
        const QString settings = dir.filePath(QStringLiteral("settings/defaults.json"));
        makeFixture(kind, settings, dir.path() + QStringLiteral("/settings"));
        // (On this thread: the store watches its file.)
        QVERIFY(!UserDefaults(settings).contains(QStringLiteral("a")));

        const QString entry = dir.filePath(QStringLiteral("Tool.desktop"));
        const QString entryFifo = makeFixture(kind, entry, dir.path() + QStringLiteral("/entry"));
        QString name;
        QVERIFY(returnsAtOnce([&] { name = DesktopEntry::displayName(entry); }, entryFifo));
        QCOMPARE(name, DesktopEntry::fallbackName(u"Tool.desktop"));
        std::optional<QByteArray> contents = QByteArray("x");
        QVERIFY(returnsAtOnce([&] { contents = DesktopEntry::read(entry); }, entryFifo));
        // A regular file gives its start, however large or short it is.
        QCOMPARE(contents.has_value(), kind == Kind::oversize || kind == Kind::truncated);
    }
};

QTEST_GUILESS_MAIN(tst_OutsideFile)
#include "tst_outsidefile.moc"

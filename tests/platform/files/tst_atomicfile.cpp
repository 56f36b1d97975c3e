#include "platform/files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray suffix() { return ".tmp-test"; }
} // namespace

// Replacing a file all at once, and renaming without replacing.
class tst_AtomicFile : public QObject {
    Q_OBJECT

private slots:
    void replaceKeepsThePermissionsAndLeavesNoTemporaryFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        write(path, "old");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);

        QCOMPARE(AtomicFile::replace(QFile::encodeName(path), "new contents", suffix), AtomicFile::Outcome::written);
        QCOMPARE(readAll(path), QByteArray("new contents"));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings.json")});
    }

    void aReplaceThatFailsLeavesEverythingAsItWas_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("error");
        QTest::newRow("in a missing folder")
            << QStringLiteral("missing/settings.json") << int(AtomicFile::Outcome::noTemporaryFile) << ENOENT;
        QTest::newRow("over a folder") << QStringLiteral("folder") << int(AtomicFile::Outcome::notWritten) << EISDIR;
    }
    void aReplaceThatFailsLeavesEverythingAsItWas()
    {
        QFETCH(QString, name);
        QFETCH(int, outcome);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("folder"))));
        write(dir.filePath(QStringLiteral("folder/inside")), "kept");

        QCOMPARE(int(AtomicFile::replace(QFile::encodeName(dir.filePath(name)), "new", suffix)), outcome);
        QCOMPARE(errno, error);
        // No temporary file stays behind, and the folder is as it was.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("folder")});
        QCOMPARE(readAll(dir.filePath(QStringLiteral("folder/inside"))), QByteArray("kept"));
    }

    // Never over anything, also where the file system has no rename that
    // does not replace (and perhaps no hard links): there something may
    // appear at the new name right before the rename, and stays.
    void renameNoReplace_data()
    {
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<QString>("source"); // "file" or "folder"
        QTest::addColumn<QString>("target"); // what is at the new name before
        // What another program puts at the new name right before the rename
        // where the name is free then: "", "file", "folder" or "file renamed
        // there" (over whatever holds the name by then).
        QTest::addColumn<QString>("appears");
        QTest::addColumn<bool>("renamed");
        for (const char* fileSystem :
             {"renames without replacing", "no such rename", "no such rename, no hard links"}) {
            for (const char* source : {"file", "folder"}) {
                const auto row = [&](const char* what) {
                    return &QTest::newRow(qPrintable(QLatin1String(fileSystem) + u' ' + QLatin1String(source)
                                                     + QLatin1String(", ") + QLatin1String(what)));
                };
                // A file is only ever moved by a rename that does not replace
                // or by a hard link.
                const bool moves = !(QLatin1String(fileSystem).endsWith(QLatin1String("no hard links"))
                                     && QLatin1String(source) == QLatin1String("file"));
                *row("free name") << fileSystem << source << QString() << QString() << moves;
                *row("a file there") << fileSystem << source << "file" << QString() << false;
                *row("a folder there") << fileSystem << source << "folder" << QString() << false;
                *row("an empty folder there") << fileSystem << source << "empty folder" << QString() << false;
                *row("a link to nothing there") << fileSystem << source << "dangling link" << QString() << false;
                *row("a file appears") << fileSystem << source << QString() << "file" << moves;
                *row("an empty folder appears") << fileSystem << source << QString() << "folder" << moves;
                *row("a file renamed there") << fileSystem << source << QString() << "file renamed there" << moves;
            }
        }
        // Between the hard link and the old name's removal.
        QTest::newRow("no such rename file, another file renamed to the old name")
            << "no such rename"
            << "file" << QString() << "old name" << true;
    }
    void renameNoReplace()
    {
        QFETCH(QString, fileSystem);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, appears);
        QFETCH(bool, renamed);
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("from"));
        const QString to = dir.filePath(QStringLiteral("to"));
        if (source == QLatin1String("file")) {
            write(from, "moved");
        } else {
            QVERIFY(QDir().mkdir(from));
            write(from + QStringLiteral("/inside"), "moved");
        }
        if (target == QLatin1String("file"))
            write(to, "kept");
        else if (target == QLatin1String("folder") || target == QLatin1String("empty folder"))
            QVERIFY(QDir().mkdir(to));
        else if (target == QLatin1String("dangling link"))
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), to));
        if (target == QLatin1String("folder"))
            write(to + QStringLiteral("/inside"), "kept");

        // The file system's answers, and the other program's step.
        static QString s_appears;
        static bool s_appeared;
        static bool s_links;
        s_appears = appears;
        s_appeared = false;
        s_links = !fileSystem.endsWith(QLatin1String("no hard links"));
        AtomicFile::RenameCalls calls = *AtomicFile::renameCalls.current();
        if (fileSystem != QLatin1String("renames without replacing")) {
            calls.renameNoReplace = [](int, const char*, int, const char*) {
                errno = EINVAL;
                return -1;
            };
        }
        calls.link = [](int fromDir, const char* fromName, int toDir, const char* toName) {
            if (!s_links) {
                errno = EPERM;
                return -1;
            }
            const int linked = ::linkat(fromDir, fromName, toDir, toName, 0);
            if (linked == 0 && s_appears == QLatin1String("old name")) {
                const QByteArray newcomer = QByteArray(fromName) + ".new";
                const int fd = ::open(newcomer.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                s_appeared = fd >= 0 && ::write(fd, "newcomer", 8) == 8 && ::close(fd) == 0
                    && ::rename(newcomer.constData(), fromName) == 0;
            }
            return linked;
        };
        calls.rename = [](int fromDir, const char* fromName, int toDir, const char* toName) {
            if (s_appears == QLatin1String("file")) {
                const int fd = ::openat(toDir, toName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                s_appeared = fd >= 0 && ::write(fd, "appeared", 8) == 8;
                if (fd >= 0)
                    ::close(fd);
            } else if (s_appears == QLatin1String("folder")) {
                s_appeared = ::mkdirat(toDir, toName, 0700) == 0;
            } else if (s_appears == QLatin1String("file renamed there")) {
                // Renamed over an empty file that claims the name, a file
                // another program wrote would be lost; over a folder that
                // claims it, the rename fails.
                const QByteArray newcomer = QByteArray(toName) + ".new";
                const int fd = ::openat(toDir, newcomer.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                s_appeared = fd >= 0 && ::write(fd, "appeared", 8) == 8 && ::close(fd) == 0
                    && ::renameat(toDir, newcomer.constData(), toDir, toName) == 0;
                if (!s_appeared)
                    ::unlinkat(toDir, newcomer.constData(), 0);
            }
            return ::renameat(fromDir, fromName, toDir, toName);
        };
        const StaticHook<AtomicFile::RenameCalls>::Override fileSystemCalls(AtomicFile::renameCalls, calls);

        // Relative to a folder descriptor, as the Trash renames.
        const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        errno = 0;
        const bool done = AtomicFile::renameNoReplace(AT_FDCWD, QFile::encodeName(from), folder, "to");
        const int error = errno;
        ::close(folder);

        const QString moved = source == QLatin1String("file") ? QString() : QStringLiteral("/inside");
        if (appears == QLatin1String("old name")) {
            // Moved, and the file that took the old name stays.
            QVERIFY(s_appeared);
            QVERIFY(done);
            QCOMPARE(readAll(to), QByteArray("moved"));
            QCOMPARE(readAll(from), QByteArray("newcomer"));
            return;
        }
        if (s_appeared) {
            // What appeared is there as it was; the source too.
            QVERIFY(!done);
            QCOMPARE(readAll(from + moved), QByteArray("moved"));
            if (appears == QLatin1String("file"))
                QCOMPARE(readAll(to), QByteArray("appeared"));
            else
                QVERIFY(QDir(to).isEmpty());
            return;
        }
        QCOMPARE(done, renamed);
        if (renamed) {
            QVERIFY(!QFileInfo::exists(from));
            QCOMPARE(readAll(to + moved), QByteArray("moved"));
        } else {
            // Nothing was there: the file system offers no move that could
            // not replace what another program puts there meanwhile.
            QCOMPARE(error, target.isEmpty() ? EOPNOTSUPP : EEXIST);
            QCOMPARE(readAll(from + moved), QByteArray("moved"));
            if (target == QLatin1String("file") || target == QLatin1String("folder"))
                QCOMPARE(readAll(to + (target == QLatin1String("folder") ? "/inside" : "")), QByteArray("kept"));
            if (target == QLatin1String("empty folder"))
                QVERIFY(QDir(to).isEmpty());
            // Nothing of the attempt is left.
            const QStringList left = target.isEmpty() ? QStringList{QStringLiteral("from")}
                                                      : QStringList{QStringLiteral("from"), QStringLiteral("to")};
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                     left);
        }
    }
};

QTEST_GUILESS_MAIN(tst_AtomicFile)
#include "tst_atomicfile.moc"

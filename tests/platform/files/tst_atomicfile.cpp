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

    void renameNoReplace_data()
    {
        QTest::addColumn<QString>("target"); // what is at the new name before
        QTest::addColumn<bool>("renamed");
        QTest::newRow("free name") << QString() << true;
        QTest::newRow("a file") << QStringLiteral("file") << false;
        QTest::newRow("a folder") << QStringLiteral("folder") << false;
        QTest::newRow("a link to nothing") << QStringLiteral("dangling link") << false;
    }
    void renameNoReplace()
    {
        QFETCH(QString, target);
        QFETCH(bool, renamed);
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("from"));
        const QString to = dir.filePath(QStringLiteral("to"));
        write(from, "moved");
        if (target == QLatin1String("file"))
            write(to, "kept");
        else if (target == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(to));
        else if (target == QLatin1String("dangling link"))
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), to));

        // Relative to a folder descriptor, as the Trash renames.
        const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        errno = 0;
        const bool done = AtomicFile::renameNoReplace(AT_FDCWD, QFile::encodeName(from), folder, "to");
        const int error = errno;
        ::close(folder);

        QCOMPARE(done, renamed);
        if (renamed) {
            QVERIFY(!QFileInfo::exists(from));
            QCOMPARE(readAll(to), QByteArray("moved"));
        } else {
            QCOMPARE(error, EEXIST);
            QCOMPARE(readAll(from), QByteArray("moved"));
            if (target == QLatin1String("file"))
                QCOMPARE(readAll(to), QByteArray("kept"));
        }
    }
};

QTEST_GUILESS_MAIN(tst_AtomicFile)
#include "tst_atomicfile.moc"

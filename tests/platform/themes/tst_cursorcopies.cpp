// The copies of a cursor theme the cursor libraries are given: only the
// names Qt asks for, each read by the X cursor library's own reader before it
// replaces the drawn one, and no more bytes in all than the copies may take
// of the runtime folder, however little of the disk the theme's files take.
#include "platform/themes/CursorFile.h"
#include "platform/themes/CursorShapes.h"
#include "platform/themes/CursorThemes.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A cursor of one 24-pixel frame whose image says another nominal size than
// its entry: the library's reader refuses it.
QByteArray imageOfAnotherSize()
{
    QByteArray bytes = TestSupport::cursorFile(24);
    qToLittleEndian<quint32>(32, bytes.data() + 28 + 8);
    return bytes;
}

// A sound cursor of `side` pixels at the start of a file of `length` bytes
// that holds nothing after it (a hole, taking no disk).
bool writeSparse(const QString& path, quint32 side, qint64 length)
{
    if (TestSupport::writeFile(path, TestSupport::cursorFile(side)).isEmpty())
        return false;
    return ::truncate(QFile::encodeName(path).constData(), off_t(length)) == 0;
}

} // namespace

class tst_CursorCopies : public QObject {
    Q_OBJECT
private slots:
    // A cursor the library's reader would not read is left out as if absent:
    // the drawn cursor, or the next theme's, stays in its place.
    void aCursorTheLibraryRefusesLeavesTheDrawnOne_data()
    {
        QTest::addColumn<QByteArray>("refused");
        QTest::newRow("an image of another size than its entry") << imageOfAnotherSize();
        QByteArray manyFrames = TestSupport::cursorFile(6, 65536);
        QTest::newRow("65,536 distinct frames") << manyFrames;
    }
    void aCursorTheLibraryRefusesLeavesTheDrawnOne()
    {
        QFETCH(QByteArray, refused);
        QTemporaryDir dir;
        const QString icons = dir.filePath(QStringLiteral("icons"));
        // No arrow, nor any other cursor to stand in for a shape.
        const QByteArray link = TestSupport::cursorFile(40);
        TestSupport::writeFile(icons + QStringLiteral("/user/index.theme"), "[Icon Theme]\nInherits=next\n");
        for (const char* name : {"dnd-copy", "copy", "dnd-link"})
            TestSupport::writeFile(icons + QStringLiteral("/user/cursors/") + QLatin1String(name), refused);
        // The theme it inherits has a fit one of a name the first refuses.
        TestSupport::writeFile(icons + QStringLiteral("/next/cursors/dnd-link"), link);

        const QString into = dir.filePath(QStringLiteral("copies"));
        const CursorThemes::Copied copied = CursorThemes::copy({icons}, QStringLiteral("user"), into);
        const QDir cursors(into + QStringLiteral("/cursors"));
        QCOMPARE(bytesOf(cursors.filePath(QStringLiteral("dnd-copy"))), CursorShapes::drawn(Qt::DragCopyCursor));
        QVERIFY(!cursors.exists(QStringLiteral("copy")));
        QCOMPARE(bytesOf(cursors.filePath(QStringLiteral("dnd-link"))), link);
        const QString reasons = copied.reasons.join(u'\n');
        for (const char* name : {"/user/cursors/dnd-copy", "/user/cursors/copy"})
            QVERIFY2(reasons.contains(QLatin1String(name)), qPrintable(reasons));
        // Whatever is left there, the library reads.
        for (const QString& name : cursors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
            QVERIFY2(CursorFile::libraryReads(cursors.filePath(name)), qPrintable(name));
    }

    // A link in place of one of the copies' folders is not followed: nothing
    // is written or removed where it leads.
    void aLinkInPlaceOfAFolderIsNotFollowed_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("the copies") << QString();
        QTest::newRow("the incoming copies") << QStringLiteral("/.incoming");
        QTest::newRow("the cursors") << QStringLiteral("/cursors");
    }
    void aLinkInPlaceOfAFolderIsNotFollowed()
    {
        QFETCH(QString, folder);
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        const QByteArray kept = "the user's own";
        for (int shape = 0; shape < CursorShapes::kCount; ++shape)
            TestSupport::writeFile(elsewhere + u'/' + CursorShapes::names(shape).constFirst(), kept);
        const QString into = dir.filePath(QStringLiteral("copies"));
        if (!folder.isEmpty())
            QVERIFY(QDir().mkpath(into));
        QVERIFY(QFile::link(elsewhere, into + folder));

        QVERIFY(!CursorThemes::makeFolder(into));
        const QStringList left = QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left.size(), CursorShapes::kCount);
        for (const QString& name : left)
            QCOMPARE(bytesOf(elsewhere + u'/' + name), kept);
    }
    // Sparse files of 12 MB that take next to no disk: each counts 12 MB, no
    // more than the copies may take in all is written, and nothing but the
    // cursors Qt asks for.
    void theCopiesTakeNoMoreThanTheirCap()
    {
        QTemporaryDir dir;
        const QString theme = dir.filePath(QStringLiteral("icons/sparse"));
        constexpr qint64 kLength = 12 * 1024 * 1024;
        quint32 side = 8;
        for (int shape = 0; shape < CursorShapes::kCount; ++shape)
            for (const QString& name : CursorShapes::names(shape))
                QVERIFY(writeSparse(theme + QStringLiteral("/cursors/") + name, side++ % 64 + 8, kLength));
        for (const char* other : {"X_cursor", "crosshair", "zz-not-asked"})
            QVERIFY(writeSparse(theme + QStringLiteral("/cursors/") + QLatin1String(other), 24, kLength));
        TestSupport::writeFile(theme + QStringLiteral("/index.theme"), "[Icon Theme]\nName=Sparse\n");

        const QString into = dir.filePath(QStringLiteral("copies"));
        const CursorThemes::Copied copied =
            CursorThemes::copy({dir.filePath(QStringLiteral("icons"))}, QStringLiteral("sparse"), into);
        QVERIFY2(copied.bytes <= CursorThemes::kMaxCopied, qPrintable(QString::number(copied.bytes)));
        QCOMPARE(copied.bytes, CursorThemes::kMaxCopied / kLength * kLength);
        QVERIFY2(copied.reasons.join(u'\n').contains(QLatin1String("more than 32 MB")),
                 qPrintable(copied.reasons.join(u'\n')));

        // What the folder holds: each file once, however many names link it.
        QSet<ino_t> seen;
        qint64 held = 0;
        QStringList asked;
        for (int shape = 0; shape < CursorShapes::kCount; ++shape)
            asked += CursorShapes::names(shape);
        const QDir cursors(into + QStringLiteral("/cursors"));
        for (const QString& name : cursors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            QVERIFY2(asked.contains(name), qPrintable(name));
            struct stat st {};
            QVERIFY(::lstat(QFile::encodeName(cursors.filePath(name)).constData(), &st) == 0);
            if (!seen.contains(st.st_ino))
                held += st.st_size;
            seen.insert(st.st_ino);
        }
        const qint64 drawn = CursorShapes::kCount * CursorShapes::drawn(Qt::ArrowCursor).size();
        QVERIFY2(held <= CursorThemes::kMaxCopied + drawn, qPrintable(QString::number(held)));
        QVERIFY(!QFileInfo::exists(into + QStringLiteral("/index.theme")));
        // Every shape still has a cursor.
        for (int shape = 0; shape < CursorShapes::kCount; ++shape)
            QVERIFY2(cursors.exists(CursorShapes::names(shape).constFirst()), qPrintable(QString::number(shape)));
    }
};

QTEST_MAIN(tst_CursorCopies)
#include "tst_cursorcopies.moc"

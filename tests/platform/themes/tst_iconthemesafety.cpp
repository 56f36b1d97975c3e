// Icon and cursor themes whose files would block the program or fill its
// memory: a pipe as a theme's index.theme, icon-theme.cache or cursor file, an
// index of 60 MB, an index declaring 43,000 folders (each name looked up
// would walk them all), a cursor whose table decodes to a gigabyte. An icon
// theme's folder is left out of the icon-theme folders, with one line in the
// log; a cursor not fit is left out of the checked copies the cursor
// libraries are given, wherever the theme's name leads and whatever changes
// after the start. A pipe as a picture the program's symbols use is refused
// as it is read. The built program shows its window, and answers in it, and
// ends its self-check with such a theme in the user's folders.
#include "platform/themes/CursorFile.h"
#include "platform/themes/CursorShapes.h"
#include "platform/themes/CursorThemes.h"
#include "platform/themes/IconThemeFiles.h"
#include "platform/themes/IconThemeFolders.h"
#include "platform/themes/ThemePicture.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

enum class Damage {
    fifoIndex,
    fifoCache,
    largeIndex,
    largeCache,
    linkToFifo,
    manyFolders,
    fifoSymbolPicture,
    fifoCursor,
    // ~/.icons/default inherits a theme out of the cursor folders, by a
    // relative or an absolute name, whose cursors are pipes.
    inheritsOutward,
    inheritsAbsolute,
    // The symbols' pictures are PNGs that decode to 5600 x 5600 pixels.
    hugeSymbolPicture,
    // The cursor theme named ../evilcur (by ~/.Xdefaults, ~/.Xdefaults-<host>
    // or XCURSOR_THEME="../evilcur:x"), whose cursors are pipes.
    xdefaultsTheme,
    xdefaultsHostTheme,
    variableTheme,
    // Cursors of 65,536 entries at one 64 x 64 frame in ~/.icons/default.
    hugeCursor,
    // Sound cursors in ~/.icons/default, all but the arrow turned into pipes
    // once the window shows; the pointer then moves over the window.
    pipesAfterShow,
    none
};

// The cursors Qt asks for besides the arrow, by each of their names.
const char* const kCursorNames[] = {"default",
                                    "xterm",
                                    "text",
                                    "ibeam",
                                    "hand2",
                                    "hand1",
                                    "pointer",
                                    "pointing_hand",
                                    "watch",
                                    "left_ptr_watch",
                                    "progress",
                                    "wait",
                                    "sb_h_double_arrow",
                                    "h_double_arrow",
                                    "col-resize",
                                    "split_h",
                                    "size_hor",
                                    "ew-resize",
                                    "sb_v_double_arrow",
                                    "v_double_arrow",
                                    "row-resize",
                                    "split_v",
                                    "size_ver",
                                    "ns-resize",
                                    "fleur",
                                    "size_all",
                                    "cross",
                                    "crosshair",
                                    "openhand",
                                    "closedhand",
                                    "grabbing",
                                    "not-allowed",
                                    "forbidden",
                                    "question_arrow",
                                    "help",
                                    "whats_this",
                                    "size_bdiag",
                                    "size_fdiag",
                                    "fd_double_arrow",
                                    "bd_double_arrow",
                                    "all-scroll",
                                    "dnd-none"};

enum class Run { selfCheck, window };

// An index.theme with a folder section (Qt reads every one of them) every
// few lines, to `bytes`.
bool writeLargeIndex(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("[Icon Theme]\nName=Large\nDirectories=") <= 0)
        return false;
    qint64 written = 0;
    for (int i = 0; written < bytes; ++i) {
        const QByteArray section = QByteArray("\n[folder") + QByteArray::number(i) + "]\nSize=16\nType=Threshold\n";
        if (f.write(section) != section.size())
            return false;
        written += section.size();
    }
    return true;
}

// An index.theme under its size cap that declares `folders` folders.
bool writeManyFolders(const QString& path, int folders)
{
    QByteArray index = "[Icon Theme]\nName=Many\nDirectories=\n";
    for (int i = 0; i < folders; ++i)
        index += "[f" + QByteArray::number(i) + "]\nSize=16\n";
    return index.size() < IconThemeFolders::kIndexCap && !TestSupport::writeFile(path, index).isEmpty();
}

// The cursor theme the system's "default" theme inherits, which the cursor
// library looks for in the user's folders first.
QString inheritedByDefaultCursors()
{
    QFile index(QStringLiteral("/usr/share/icons/default/index.theme"));
    if (index.open(QIODevice::ReadOnly))
        for (const QByteArray& line : index.readAll().split('\n'))
            if (line.trimmed().startsWith("Inherits="))
                return QString::fromUtf8(line.trimmed().mid(9).split(',').first().trimmed());
    return QStringLiteral("Adwaita");
}

// A pipe with nobody writing: opening it to read waits for ever. Its times
// are set a minute ahead, so that a reader that takes a cache only when it
// is newer than its folder does take it.
bool makeFifo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    timeval later[2];
    ::gettimeofday(&later[0], nullptr);
    later[0].tv_sec += 60;
    later[1] = later[0];
    return QDir().mkpath(QFileInfo(path).absolutePath()) && ::mkfifo(name.constData(), 0600) == 0
        && ::utimes(name.constData(), later) == 0;
}

// Makes a theme in the folder `theme` with the damage of `kind`; `file` is
// the file damaged.
bool makeTheme(const QString& theme, Damage kind, QString* file = nullptr)
{
    const QString index = theme + QStringLiteral("/index.theme");
    const QString cache = theme + QStringLiteral("/icon-theme.cache");
    // The picture of the Home symbol, where a theme may keep it.
    const QString picture = theme + QStringLiteral("/scalable/all/user-home-symbolic.svg");
    const QString cursor = theme + QStringLiteral("/cursors/left_ptr");
    TestSupport::writeFile(theme + QStringLiteral("/16x16/apps/sample.png"), "png");
    const bool outward = kind == Damage::inheritsOutward || kind == Damage::inheritsAbsolute;
    if (outward) {
        // The cursor library joins the name to ~/.icons: ~/elsewhere.
        TestSupport::writeFile(index,
                               kind == Damage::inheritsOutward
                                   ? "[Icon Theme]\nName=Default\nInherits=../elsewhere\n"
                                   : "[Icon Theme]\nName=Default\nInherits=/../elsewhere\n");
        if (file)
            *file = QStringLiteral("/.icons/../elsewhere/cursors/");
        for (const char* name : {"left_ptr", "default", "xterm", "hand2", "watch", "left_ptr_watch"})
            if (!makeFifo(theme + QStringLiteral("/../../elsewhere/cursors/") + QLatin1String(name)))
                return false;
        return true;
    }
    if (kind != Damage::fifoIndex && kind != Damage::largeIndex && kind != Damage::linkToFifo
        && kind != Damage::manyFolders)
        TestSupport::writeFile(index,
                               "[Icon Theme]\nName=Adwaita\nDirectories=16x16/apps,scalable/all\n\n"
                               "[16x16/apps]\nSize=16\nType=Fixed\n\n"
                               "[scalable/all]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    if (file)
        *file = kind == Damage::fifoCache || kind == Damage::largeCache ? cache
            : kind == Damage::fifoSymbolPicture                         ? picture
            : kind == Damage::fifoCursor                                ? cursor
                                                                        : index;
    switch (kind) {
    case Damage::fifoIndex: return makeFifo(index);
    case Damage::fifoCache: return makeFifo(cache);
    case Damage::largeIndex: return writeLargeIndex(index, 60 * 1024 * 1024);
    case Damage::largeCache: return !TestSupport::writeFile(cache).isEmpty() && QFile::resize(cache, 60 * 1024 * 1024);
    case Damage::linkToFifo:
        return makeFifo(theme + QStringLiteral("/pipe")) && QFile::link(theme + QStringLiteral("/pipe"), index);
    case Damage::manyFolders: return writeManyFolders(index, 43000);
    case Damage::fifoSymbolPicture:
        // Whichever of the sidebar and the toolbar the window's width shows.
        for (const char* name : {"view-grid-symbolic", "view-list-bullet-symbolic", "view-refresh-symbolic"})
            if (!makeFifo(theme + QStringLiteral("/scalable/all/%1.svg").arg(QLatin1String(name))))
                return false;
        return makeFifo(picture);
    case Damage::fifoCursor:
        // Beside a sound cursor, as a theme has them.
        return !TestSupport::writeFile(theme + QStringLiteral("/cursors/xterm"), "Xcur").isEmpty() && makeFifo(cursor);
    case Damage::inheritsOutward:
    case Damage::inheritsAbsolute:
    case Damage::xdefaultsTheme:
    case Damage::xdefaultsHostTheme:
    case Damage::variableTheme:
    case Damage::hugeCursor:
    case Damage::pipesAfterShow: return false;
    case Damage::hugeSymbolPicture: {
        const QByteArray png = TestSupport::pngOfZeros(5600, 5600);
        for (const char* name : {"view-grid-symbolic", "view-list-bullet-symbolic", "view-refresh-symbolic",
                                 "user-home-symbolic", "folder-download-symbolic", "edit-find-symbolic"})
            if (TestSupport::writeFile(theme + QStringLiteral("/scalable/all/%1.png").arg(QLatin1String(name)), png)
                    .isEmpty())
                return false;
        return true;
    }
    case Damage::none:
        // Not a cache Qt takes: it looks in the theme's folders.
        return !TestSupport::writeFile(cache, QByteArray(4096, '\0')).isEmpty();
    }
    return false;
}

// What makes cursors of `kind` in `home`; `file` is (the start of) the
// files left out.
bool makeCursors(const QString& home, Damage kind, QString* file, QProcessEnvironment* env)
{
    const auto each = [&](const QString& folder, const std::function<bool(const QString&)>& make) {
        for (const char* name : kCursorNames)
            if (!make(folder + QLatin1String(name)))
                return false;
        return make(folder + QStringLiteral("left_ptr"));
    };
    const QString evil = home + QStringLiteral("/evilcur/cursors/");
    // As the libraries reach it: through ~/.icons.
    *file = QStringLiteral("/.icons/../evilcur/cursors/");
    if (!QDir().mkpath(home + QStringLiteral("/.icons")))
        return false;
    switch (kind) {
    case Damage::xdefaultsTheme:
        return !TestSupport::writeFile(home + QStringLiteral("/.Xdefaults"), "Xcursor.theme: ../evilcur\n").isEmpty()
            && each(evil, makeFifo);
    case Damage::xdefaultsHostTheme:
        return !TestSupport::writeFile(home + QStringLiteral("/.Xdefaults-") + QSysInfo::machineHostName(),
                                       "Xcursor*theme: ../evilcur\n")
                    .isEmpty()
            && each(evil, makeFifo);
    case Damage::variableTheme:
        env->insert(QStringLiteral("XCURSOR_THEME"), QStringLiteral("../evilcur:x"));
        return each(evil, makeFifo);
    case Damage::hugeCursor:
        *file = home + QStringLiteral("/.icons/default/cursors/");
        return each(*file, [](const QString& path) {
            return !TestSupport::writeFile(path, TestSupport::cursorFile(64, 1, 65535)).isEmpty();
        });
    case Damage::pipesAfterShow:
        *file = QString();
        return each(home + QStringLiteral("/.icons/default/cursors/"), [](const QString& path) {
            return !TestSupport::writeFile(path, TestSupport::cursorFile(24)).isEmpty();
        });
    default: break;
    }
    return false;
}

// The process's peak of memory, in MB.
qint64 peakMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return -1;
}
} // namespace

// What the X cursor library's own reader does with a file.
enum class Reader { reads, refuses, notTried };

// `cursor` (of one entry) with a comment of `length` bytes after it.
QByteArray withComment(const QByteArray& cursor, quint32 length)
{
    const auto word = [](quint32 value) {
        char bytes[4];
        qToLittleEndian<quint32>(value, bytes);
        return QByteArray(bytes, 4);
    };
    constexpr quint32 kComment = 0xfffe0001;
    // A second entry: the image moves 12 bytes on.
    QByteArray out = cursor.left(12) + word(2) + cursor.mid(16, 8) + word(28 + 12);
    out += word(kComment) + word(1) + word(quint32(cursor.size() + 12));
    out += cursor.mid(28);
    out += word(20) + word(kComment) + word(1) + word(1) + word(length) + QByteArray(int(length), 'c');
    return out;
}

Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Run)

class tst_IconThemeSafety : public QObject {
    Q_OBJECT

private slots:
    void aThemeFileThatWouldBlockLeavesItsFolderOut_data()
    {
        QTest::addColumn<Damage>("kind");
        QTest::addColumn<OutsideFile::Status>("status");
        QTest::newRow("pipe as index.theme") << Damage::fifoIndex << OutsideFile::Status::NotRegular;
        QTest::newRow("pipe as icon-theme.cache") << Damage::fifoCache << OutsideFile::Status::NotRegular;
        QTest::newRow("60 MB index.theme") << Damage::largeIndex << OutsideFile::Status::TooLarge;
        QTest::newRow("60 MB icon-theme.cache") << Damage::largeCache << OutsideFile::Status::TooLarge;
        QTest::newRow("index.theme a link to a pipe") << Damage::linkToFifo << OutsideFile::Status::NotRegular;
        QTest::newRow("index.theme declaring 43,000 folders") << Damage::manyFolders << OutsideFile::Status::Read;
    }
    void aThemeFileThatWouldBlockLeavesItsFolderOut()
    {
        QFETCH(Damage, kind);
        QFETCH(OutsideFile::Status, status);
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("bad/icons"));
        const QString good = dir.filePath(QStringLiteral("good/icons"));
        // The damaged theme among sound ones, and a file beside them.
        QString file;
        QVERIFY(makeTheme(bad + QStringLiteral("/hicolor"), Damage::none));
        QVERIFY(makeTheme(bad + QStringLiteral("/Adwaita"), kind, &file));
        QVERIFY(makeTheme(bad + QStringLiteral("/Zeta"), Damage::none));
        TestSupport::writeFile(bad + QStringLiteral("/README"), "text");
        QVERIFY(makeTheme(good + QStringLiteral("/Adwaita"), Damage::none));

        const std::optional<IconThemeFolders::Refusal> refusal = IconThemeFolders::refusalIn(bad);
        QVERIFY(refusal);
        QCOMPARE(refusal->file, file);
        QCOMPARE(refusal->status, status);
        QCOMPARE(refusal->folders, kind == Damage::manyFolders ? 43000 : 0);
        QVERIFY(!IconThemeFolders::refusalIn(good));

        const IconThemeFolders::Sorted sorted =
            IconThemeFolders::sort({good, bad, QStringLiteral(":/icons")}, std::chrono::minutes(5));
        QCOMPARE(sorted.kept, QStringList({good, QStringLiteral(":/icons")}));
        QCOMPARE(sorted.leftOut, QStringList({bad}));
        QCOMPARE(sorted.reasons.size(), 1);
        QVERIFY2(sorted.reasons.first().contains(file), qPrintable(sorted.reasons.first()));
    }

    void soundOrMissingFoldersAreKept()
    {
        QTemporaryDir dir;
        const QString sound = dir.filePath(QStringLiteral("sound"));
        QVERIFY(makeTheme(sound + QStringLiteral("/Adwaita"), Damage::none));
        // A pipe as a cursor: the icon loader has no use for it, and the
        // cursor libraries read copies.
        QVERIFY(makeTheme(sound + QStringLiteral("/Cursors"), Damage::fifoCursor));
        // A theme without index or cache, and one whose index cannot be read
        // (Qt cannot open it either).
        QDir().mkpath(sound + QStringLiteral("/bare"));
        const QString locked = TestSupport::writeFile(sound + QStringLiteral("/locked/index.theme"), "[Icon Theme]\n");
        QFile::setPermissions(locked, QFileDevice::Permissions());
        const QString missing = dir.filePath(QStringLiteral("missing"));
        const IconThemeFolders::Sorted sorted = IconThemeFolders::sort({sound, missing}, std::chrono::minutes(5));
        QCOMPARE(sorted.kept, QStringList({sound, missing}));
        QVERIFY(sorted.leftOut.isEmpty());
    }

    // A cursor file is handed to the cursor libraries only when what they
    // decode of it is no more than its bytes, bounded a size, and the X
    // cursor library's own reader reads all of it.
    void aCursorFileIsCheckedAsTheLibrariesDecodeIt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem"); // empty: fit
        QTest::addColumn<Reader>("reader");   // what the library's reader does with it
        const QByteArray sound = TestSupport::cursorFile(24);
        QTest::newRow("one frame") << sound << QString() << Reader::reads;
        QTest::newRow("an animation of 60 frames of 96 pixels")
            << TestSupport::cursorFile(96, 60) << QString() << Reader::reads;
        QTest::newRow("one frame of 1024 pixels") << TestSupport::cursorFile(1024) << QString() << Reader::reads;
        QTest::newRow("a comment of 1 MB") << withComment(sound, 0x100000) << QString() << Reader::reads;
        // The library would make 1 GB of it.
        QTest::newRow("65,536 entries at one 64 x 64 frame")
            << TestSupport::cursorFile(64, 1, 65535) << QStringLiteral("more than 256 frames") << Reader::notTried;
        QTest::newRow("two entries at one frame")
            << TestSupport::cursorFile(24, 2, 1) << QStringLiteral("share bytes") << Reader::reads;
        // Fit for the reader, but every frame of a size goes to the X server
        // as the cursor is first shown.
        QTest::newRow("65,536 distinct frames of 6 pixels")
            << TestSupport::cursorFile(6, 65536) << QStringLiteral("more than 256 frames") << Reader::reads;
        QTest::newRow("257 frames of one pixel")
            << TestSupport::cursorFile(1, 257) << QStringLiteral("more than 256 frames") << Reader::reads;
        QTest::newRow("five frames of 512 pixels")
            << TestSupport::cursorFile(512, 5) << QStringLiteral("more than 4 MB") << Reader::reads;
        // What the library's reader refuses.
        QByteArray otherSize = sound;
        qToLittleEndian<quint32>(32, otherSize.data() + 28 + 8); // the image's nominal size
        QTest::newRow("an image of another size than its entry")
            << otherSize << QStringLiteral("another size") << Reader::refuses;
        QTest::newRow("a comment of 1 MB and a byte")
            << withComment(sound, 0x100001) << QStringLiteral("comment of more than") << Reader::refuses;
        QByteArray huge = sound;
        qToLittleEndian<quint32>(2000, huge.data() + 28 + 16); // the frame's width
        QTest::newRow("a frame 2000 pixels wide") << huge << QStringLiteral("2000 x 24 pixels") << Reader::refuses;
        QTest::newRow("the hot spot outside the frame")
            << TestSupport::cursorFile(24, 1, 0, 25) << QStringLiteral("hot spot") << Reader::refuses;
        QTest::newRow("cut short") << sound.left(sound.size() - 1) << QStringLiteral("past its end") << Reader::refuses;
        QByteArray pastEnd = sound;
        qToLittleEndian<quint32>(quint32(sound.size()), pastEnd.data() + 16 + 8); // the entry's position
        QTest::newRow("an entry past the end") << pastEnd << QStringLiteral("past its end") << Reader::refuses;
        QByteArray intoTable = TestSupport::cursorFile(24, 1, 1);
        qToLittleEndian<quint32>(16, intoTable.data() + 28 + 8); // the second entry's position: the table
        QTest::newRow("an entry into the table") << intoTable << QStringLiteral("another type") << Reader::refuses;
        QByteArray manyEntries = sound;
        qToLittleEndian<quint32>(0x7fffffff, manyEntries.data() + 12);
        QTest::newRow("a table longer than the file") << manyEntries << QStringLiteral("table") << Reader::refuses;
        QTest::newRow("65,537 entries") << TestSupport::cursorFile(1, 0x10001) << QStringLiteral("more than 65536")
                                        << Reader::refuses;
        QTest::newRow("not a cursor file")
            << QByteArray("Xcu") << QStringLiteral("not a cursor file") << Reader::refuses;
        QTest::newRow("PNG") << TestSupport::pngOfZeros(16, 16) << QStringLiteral("not a cursor file")
                             << Reader::refuses;
    }
    void aCursorFileIsCheckedAsTheLibrariesDecodeIt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        QFETCH(Reader, reader);
        const QString found = CursorFile::problem(bytes);
        if (problem.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found));
        else
            QVERIFY2(found.contains(problem), qPrintable(found));
        // The check lets through nothing the library's reader refuses.
        QVERIFY(!found.isEmpty() || reader == Reader::reads);
        if (reader == Reader::notTried)
            return;
        QTemporaryDir dir;
        const QString file = TestSupport::writeFile(dir.filePath(QStringLiteral("cursor")), bytes);
        QCOMPARE(CursorFile::libraryReads(file), reader == Reader::reads);
    }

    // The theme X resources name, as X picks the entry.
    void theResourcesThemeIsFoundAsXFindsIt_data()
    {
        QTest::addColumn<QByteArray>("resources");
        QTest::addColumn<QString>("theme");
        QTest::newRow("Xcursor.theme") << QByteArray("Xft.dpi: 96\nXcursor.theme: Breeze\n") << "Breeze";
        QTest::newRow("loose entries") << QByteArray("*theme: A\n") << "A";
        QTest::newRow("the more specific, whichever comes first")
            << QByteArray("Xcursor.theme:\tB\n*theme: A\nXcursor*theme: C\n") << "B";
        QTest::newRow("the last of equals") << QByteArray("Xcursor.theme: A\nXcursor.theme: B\n") << "B";
        QTest::newRow("'?' and a class") << QByteArray("?.theme: A\nProgram.theme: B\n") << "B";
        QTest::newRow("a line continued") << QByteArray("Xcursor.\\\ntheme: ../evilcur\n") << "../evilcur";
        QTest::newRow("a comment") << QByteArray("! Xcursor.theme: A\n") << "";
        QTest::newRow("another resource") << QByteArray("Xcursor.size: 48\nXcursor.theme.x: A\n*.theme.y: B\n") << "";
    }
    void theResourcesThemeIsFoundAsXFindsIt()
    {
        QFETCH(QByteArray, resources);
        QFETCH(QString, theme);
        QCOMPARE(CursorThemes::resourceTheme(resources), theme);
    }

    // The cursors of the theme asked for (as XCURSOR_THEME names it, to its
    // first ':'), of the themes it inherits and of "default"'s, are copied
    // as the libraries would find them, each fit; a pipe, or a cursor that
    // decodes huge, is left out as if absent, wherever the names lead.
    void onlyCheckedCopiesOfTheCursorsReachTheLibraries_data()
    {
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<QByteArray>("defaultIndex"); // ~/.icons/default/index.theme
        QTest::addColumn<QString>("damaged");         // under the home folder, a pipe
        QTest::addColumn<QString>("arrowFrom");       // under the home folder; empty: none copied
        const QString adwaita = QStringLiteral("share/icons/Adwaita/cursors/left_ptr");
        const QString elsewhere = QStringLiteral("elsewhere/cursors/left_ptr");
        const QByteArray outward = "Inherits=../elsewhere;Adwaita";
        QTest::newRow("sound themes") << QByteArray() << outward << QString() << elsewhere;
        QTest::newRow("a relative name, a pipe as its arrow") << QByteArray() << outward << elsewhere << adwaita;
        QTest::newRow("a relative name, a pipe as its index")
            << QByteArray() << outward << QStringLiteral("elsewhere/index.theme") << elsewhere;
        QTest::newRow("an absolute name")
            << QByteArray() << QByteArray("Inherits=/../elsewhere,Adwaita") << elsewhere << adwaita;
        QTest::newRow("an arrow that decodes to 1 GB")
            << QByteArray() << outward << QStringLiteral("huge>") + elsewhere << adwaita;
        QTest::newRow("an empty list: the folder itself")
            << QByteArray() << QByteArray("Inherits=") << QStringLiteral(".icons/cursors/left_ptr") << QString();
        QTest::newRow("a loop") << QByteArray() << QByteArray("Inherits=../.icons/default,Adwaita") << QString()
                                << adwaita;
        QTest::newRow("the theme asked for out of the folders, to its first ':'")
            << QByteArray("../evilcur:x") << QByteArray("Inherits=Adwaita")
            << QStringLiteral("evilcur/cursors/left_ptr") << adwaita;
        QTest::newRow("the theme asked for out of the folders, sound")
            << QByteArray("../evilcur:x") << QByteArray("Inherits=Adwaita") << QString()
            << QStringLiteral("evilcur/cursors/left_ptr");
    }
    void onlyCheckedCopiesOfTheCursorsReachTheLibraries()
    {
        QFETCH(QByteArray, asked);
        QFETCH(QByteArray, defaultIndex);
        QFETCH(QString, damaged);
        QFETCH(QString, arrowFrom);
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString icons = home + QStringLiteral("/.icons");
        const QString shared = home + QStringLiteral("/share/icons");
        // Each arrow of its own size, to tell which was copied.
        quint32 side = 16;
        for (const char* arrow : {"share/icons/Adwaita/cursors/left_ptr", "elsewhere/cursors/left_ptr",
                                  "evilcur/cursors/left_ptr", ".icons/cursors/left_ptr"})
            TestSupport::writeFile(home + u'/' + QLatin1String(arrow), TestSupport::cursorFile(side++));
        TestSupport::writeFile(icons + QStringLiteral("/default/index.theme"), "[Icon Theme]\n" + defaultIndex + "\n");
        TestSupport::writeFile(shared + QStringLiteral("/Adwaita/cursors/xterm"), TestSupport::cursorFile(32));
        QVERIFY(QFile::link(QStringLiteral("xterm"), shared + QStringLiteral("/Adwaita/cursors/text")));
        TestSupport::writeFile(home + QStringLiteral("/elsewhere/cursors/hand2"), TestSupport::cursorFile(48));
        if (damaged.startsWith(QLatin1String("huge>"))) {
            damaged = damaged.mid(5);
            TestSupport::writeFile(home + u'/' + damaged, TestSupport::cursorFile(64, 1, 65535));
        } else if (!damaged.isEmpty()) {
            QFile::remove(home + u'/' + damaged);
            QVERIFY(makeFifo(home + u'/' + damaged));
        }

        const QString into = dir.filePath(QStringLiteral("copies/theme"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("copies"))));
        const CursorThemes::Copied copied = CursorThemes::copy({icons, shared}, CursorThemes::themeName(asked), into);
        // Every copy is a regular file of the program's own, fit to decode,
        // and every shape Qt asks for has one of its names there.
        const QDir copies(into + QStringLiteral("/cursors"));
        const QStringList names = copies.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY(names.size() >= copied.files);
        for (int shape = 0; shape < CursorShapes::kCount; ++shape) {
            const QStringList asked = CursorShapes::names(shape);
            QVERIFY2(std::any_of(asked.begin(), asked.end(), [&](const QString& n) { return names.contains(n); }),
                     qPrintable(asked.join(u' ')));
        }
        for (const QString& name : names) {
            const QFileInfo info(copies.filePath(name));
            QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(name));
            QFile f(info.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(CursorFile::problem(f.readAll()).isEmpty(), qPrintable(name));
        }
        const auto bytesOf = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // Without a fit arrow, the drawn one.
        if (arrowFrom.isEmpty())
            QCOMPARE(bytesOf(copies.filePath(QStringLiteral("left_ptr"))), CursorShapes::drawn(Qt::ArrowCursor));
        else
            QCOMPARE(bytesOf(copies.filePath(QStringLiteral("left_ptr"))), bytesOf(home + u'/' + arrowFrom));
        // A shape the themes lack shows their cursor of the nearest shape.
        QCOMPARE(bytesOf(copies.filePath(QStringLiteral("up_arrow"))),
                 bytesOf(copies.filePath(QStringLiteral("left_ptr"))));
        // "default" inherits Adwaita in every row, and one file reached by
        // two names is copied for both.
        if (!defaultIndex.contains("Adwaita"))
            return;
        QCOMPARE(bytesOf(copies.filePath(QStringLiteral("text"))), TestSupport::cursorFile(32));
        QCOMPARE(bytesOf(copies.filePath(QStringLiteral("xterm"))), TestSupport::cursorFile(32));
        if (!damaged.isEmpty())
            QVERIFY2(copied.reasons.join(u'\n').contains(damaged), qPrintable(copied.reasons.join(u'\n')));
        // A file changed once copied is not what the libraries read.
        QFile::remove(shared + QStringLiteral("/Adwaita/cursors/xterm"));
        QVERIFY(makeFifo(shared + QStringLiteral("/Adwaita/cursors/xterm")));
        QCOMPARE(bytesOf(copies.filePath(QStringLiteral("xterm"))), TestSupport::cursorFile(32));
    }

    // A theme's picture is decoded only when its header declares no more
    // than its use needs, and at the size drawn.
    void aPictureIsDecodedWithinTheSideItsUseNeeds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("decoded"); // empty: refused
        const QString png = QStringLiteral("icon.png");
        QTest::newRow("PNG of 5600 x 5600 pixels") << TestSupport::pngOfZeros(5600, 5600) << png << QSize();
        QTest::newRow("PNG of 2000 x 10 pixels") << TestSupport::pngOfZeros(2000, 10) << png << QSize();
        QTest::newRow("JPEG announcing 30000 x 30000 pixels")
            << TestSupport::jpegAnnouncing(30000, 30000) << QStringLiteral("icon.jpg") << QSize();
        QTest::newRow("PNG of 512 x 512 pixels, drawn at 16")
            << TestSupport::pngOfZeros(512, 512) << png << QSize(16, 16);
        QTest::newRow("PNG of 16 x 16 pixels") << TestSupport::pngOfZeros(16, 16) << png << QSize(16, 16);
    }
    void aPictureIsDecodedWithinTheSideItsUseNeeds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, file);
        QFETCH(QSize, decoded);
        const QImage image = ThemePicture::decode(bytes, file, 16);
        QCOMPARE(image.isNull(), !decoded.isValid());
        if (decoded.isValid())
            QCOMPARE(image.size(), decoded);
    }

    // A theme's picture with a colour map, of any depth, with or without a
    // transparent entry, keeps its colour drawn smaller or larger than it is
    // (the PNG reader's own scaled read makes noise of it).
    void aColourMapPictureKeepsItsColours_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<int>("side");
        const QRgb red = qRgb(200, 30, 40);
        const QRgb halfBlue = qRgba(20, 60, 220, 128);
        for (const int bits : {1, 2, 4, 8})
            for (const int side : {256, 16}) {
                QTest::addRow("%d-bit, %d pixels", bits, side) << bits << red << side;
                QTest::addRow("%d-bit, half transparent, %d pixels", bits, side) << bits << halfBlue << side;
            }
    }
    void aColourMapPictureKeepsItsColours()
    {
        QFETCH(int, bits);
        QFETCH(QRgb, colour);
        QFETCH(int, side);
        const QByteArray png = TestSupport::colourMapPng(QSize(side, side), bits, colour);
        // The fixture is what it says, by Qt's own reading.
        QCOMPARE(QImage::fromData(png).pixel(side - 1, side - 1), colour);
        for (const ThemePicture::Fit fit : {ThemePicture::Fit::exactly, ThemePicture::Fit::notLarger}) {
            const QImage image = ThemePicture::decode(png, QStringLiteral("icon.png"), 32, fit);
            QCOMPARE(image.size(),
                     fit == ThemePicture::Fit::exactly ? QSize(32, 32) : QSize(std::min(side, 32), std::min(side, 32)));
            const QString unlike = TestSupport::firstPixelUnlike(image, colour);
            QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
        }
    }

    // The application's start: the icon themes are read from the user's and
    // the XDG data folders' icons, without the one with a pipe for an index;
    // Qt's icon loader from its own resources only.
    void theSoundFoldersAreUsed()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        const QString user = home.filePath(QStringLiteral(".local/share/icons"));
        const QString shared = home.filePath(QStringLiteral("share/icons"));
        QVERIFY(makeTheme(user + QStringLiteral("/Adwaita"), Damage::fifoIndex));
        QVERIFY(makeTheme(shared + QStringLiteral("/Adwaita"), Damage::none));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Icons: the icon-theme folder .*")));
        IconThemeFolders::useSoundFolders();
        const QStringList folders = IconThemeFolders::themeFolders();
        QVERIFY2(!folders.contains(user), qPrintable(folders.join(u' ')));
        QVERIFY2(folders.contains(shared), qPrintable(folders.join(u' ')));
        for (const QStringList& qt : {QIcon::themeSearchPaths(), QIcon::fallbackSearchPaths()})
            for (const QString& folder : qt)
                QVERIFY2(folder.startsWith(u':'), qPrintable(folder));
        // The theme is read from the folders kept, and its picture found.
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        const IconThemeFiles files(IconThemeFiles::current());
        QCOMPARE(files.find(QStringLiteral("sample"), 16), shared + QStringLiteral("/Adwaita/16x16/apps/sample.png"));
    }

    // The built program, with the damage in the user's own icons folder.
    void theProgramStartsWithADamagedTheme_data()
    {
        QTest::addColumn<Damage>("kind");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<Run>("run");
        QTest::addColumn<QString>("folder");
        const QString icons = QStringLiteral(".local/share/icons/");
        const std::pair<Damage, const char*> kinds[] = {
            {Damage::fifoIndex, "pipe as index.theme"},
            {Damage::fifoCache, "pipe as icon-theme.cache"},
            {Damage::largeIndex, "60 MB index.theme"},
            {Damage::manyFolders, "index.theme declaring 43,000 folders"},
            {Damage::none, "sound theme"},
        };
        for (const auto& [kind, name] : kinds) {
            QTest::addRow("self-check, %s", name) << kind << QStringLiteral("Adwaita") << Run::selfCheck << icons;
            QTest::addRow("window, %s", name) << kind << QStringLiteral("Adwaita") << Run::window << icons;
        }
        // The theme every theme inherits, read for the window's own icon.
        QTest::newRow("window, pipe as hicolor's index.theme")
            << Damage::fifoIndex << QStringLiteral("hicolor") << Run::window << icons;
        // The cursor library reads the cursor theme ("default" unless the
        // desktop names one) and the themes it inherits from ~/.icons as the
        // window is first shown.
        for (const char* theme : {"default", "Adwaita"})
            QTest::addRow("window, pipe as ~/.icons/%s/index.theme", theme)
                << Damage::fifoIndex << QString::fromLatin1(theme) << Run::window << QStringLiteral(".icons/");
        // The pictures of the Home symbol in the sidebar and of the
        // toolbar's, in a theme that keeps them in a folder of its own.
        QTest::newRow("window, pipes as pictures the symbols use")
            << Damage::fifoSymbolPicture << QStringLiteral("Adwaita") << Run::window << icons;
        // The arrow, in the user's default cursor theme, and in the theme
        // the system's default inherits (looked for in ~/.icons first).
        QTest::newRow("window, pipe as ~/.icons/default/cursors/left_ptr")
            << Damage::fifoCursor << QStringLiteral("default") << Run::window << QStringLiteral(".icons/");
        const QString inherited = inheritedByDefaultCursors();
        QTest::addRow("window, pipe as ~/.icons/%s/cursors/left_ptr", qPrintable(inherited))
            << Damage::fifoCursor << inherited << Run::window << QStringLiteral(".icons/");
        // ~/.icons/default inherits a theme out of the cursor folders, whose
        // cursors are pipes.
        QTest::newRow("window, ~/.icons/default inherits ../elsewhere, pipes as its cursors")
            << Damage::inheritsOutward << QStringLiteral("default") << Run::window << QStringLiteral(".icons/");
        QTest::newRow("window, ~/.icons/default inherits /../elsewhere, pipes as its cursors")
            << Damage::inheritsAbsolute << QStringLiteral("default") << Run::window << QStringLiteral(".icons/");
        // The cursor theme named by the X resources or the variable, out of
        // the cursor folders; cursors that decode huge; cursors turned into
        // pipes after the start.
        QTest::newRow("window, ~/.Xdefaults names ../evilcur, pipes as its cursors")
            << Damage::xdefaultsTheme << QString() << Run::window << QString();
        QTest::newRow("window, ~/.Xdefaults-<host> names ../evilcur, pipes as its cursors")
            << Damage::xdefaultsHostTheme << QString() << Run::window << QString();
        QTest::newRow("window, XCURSOR_THEME=../evilcur:x, pipes as its cursors")
            << Damage::variableTheme << QString() << Run::window << QString();
        QTest::newRow("window, cursors that decode to 1 GB each")
            << Damage::hugeCursor << QString() << Run::window << QString();
        QTest::newRow("window, cursors turned into pipes after the start")
            << Damage::pipesAfterShow << QString() << Run::window << QString();
        // PNGs of 5600 x 5600 pixels in under 800 KB as the symbols' pictures.
        QTest::newRow("window, pictures the symbols use that decode huge")
            << Damage::hugeSymbolPicture << QStringLiteral("Adwaita") << Run::window << icons;
    }
    void theProgramStartsWithADamagedTheme()
    {
        QFETCH(Damage, kind);
        QFETCH(QString, theme);
        QFETCH(Run, run);
        QFETCH(QString, folder);
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");

        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/notes.txt")), "notes\n");
        QString file;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XCURSOR_PATH"));
        env.remove(QStringLiteral("XCURSOR_THEME"));
        const bool cursors = kind >= Damage::xdefaultsTheme && kind <= Damage::pipesAfterShow;
        // Cursors the copies leave out, named in the log.
        const bool refusesCursors = (cursors && kind != Damage::pipesAfterShow) || kind == Damage::fifoCursor
            || kind == Damage::inheritsOutward || kind == Damage::inheritsAbsolute;
        if (cursors)
            QVERIFY(makeCursors(home.path(), kind, &file, &env));
        else
            QVERIFY(makeTheme(home.filePath(folder + theme), kind, &file));
        // No session bus: the run is about the icons.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        std::unique_ptr<TestSupport::XvfbServer> display;
        if (run == Run::window) {
            display = std::make_unique<TestSupport::XvfbServer>();
            SELVANE_REQUIRE_XVFB(*display);
            if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
                QSKIP("xwininfo is not installed");
            display->showOn(env);
        }

        QProcess process;
        QByteArray err;
        process.setProcessEnvironment(env);
        process.start(binary, run == Run::selfCheck ? QStringList{QStringLiteral("--self-check")} : QStringList{});
        QVERIFY(process.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        });
        // Far above what a start or the self-check takes on a loaded machine
        // (seconds); a run stuck on the theme never gets there.
        constexpr int kLimitMs = 120000;
        const auto within = [](const std::function<bool()>& done) {
            const QDeadlineTimer deadline(kLimitMs);
            while (!done() && !deadline.hasExpired())
                QTest::qWait(200);
            return done();
        };
        if (run == Run::window) {
            QVERIFY2(within([&] { return display->showsWindow(QStringLiteral("Selvane")); }),
                     "no window within two minutes");
            // Its event loop runs: a round trip through it.
            QVERIFY2(display->windowAnswersPing(QStringLiteral("Selvane"), kLimitMs),
                     "the window did not answer within two minutes");
            if (kind == Damage::pipesAfterShow) {
                if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
                    QSKIP("xdotool is not installed");
                const QString folder = home.filePath(QStringLiteral(".icons/default/cursors/"));
                for (const char* name : kCursorNames)
                    QVERIFY(QFile::remove(folder + QLatin1String(name)) && makeFifo(folder + QLatin1String(name)));
                // The pointer over every part of the window, the search field
                // among them.
                QStringList sweep{QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Selvane$")};
                for (int y = 5; y < 700; y += 25)
                    for (int x = 5; x < 1000; x += 50)
                        sweep << QStringLiteral("mousemove") << QStringLiteral("--window") << QStringLiteral("%1")
                              << QString::number(x) << QString::number(y);
                QProcess tool;
                QProcessEnvironment toolEnv = QProcessEnvironment::systemEnvironment();
                display->showOn(toolEnv);
                tool.setProcessEnvironment(toolEnv);
                tool.start(QStringLiteral("xdotool"), sweep);
                QVERIFY(tool.waitForFinished(kLimitMs));
                QVERIFY2(display->windowAnswersPing(QStringLiteral("Selvane"), kLimitMs),
                         "the window did not answer within two minutes of the pointer's moves");
            }
            if (kind == Damage::hugeCursor) {
                // The window's start takes some 150 MB; one of these cursors
                // decoded takes 1 GB.
                const qint64 peak = peakMegabytes(process.processId());
                QVERIFY2(peak > 0 && peak < 600, qPrintable(QStringLiteral("a peak of %1 MB").arg(peak)));
            }
            // The copies are made while the window runs: the cursors left
            // out are named once they are done.
            if (refusesCursors)
                QVERIFY2(within([&] {
                             err += process.readAllStandardError();
                             return err.contains(QFile::encodeName(file));
                         }),
                         err.constData());
            QCOMPARE(process.state(), QProcess::Running);
            process.terminate();
            QVERIFY(process.waitForFinished(kLimitMs));
        } else {
            QVERIFY2(within([&] { return process.state() == QProcess::NotRunning; }),
                     "the self-check did not end within two minutes");
        }
        const QByteArray out = process.readAllStandardOutput();
        err += process.readAllStandardError();
        if (run == Run::selfCheck) {
            QVERIFY2(process.exitStatus() == QProcess::NormalExit, err.constData());
            QVERIFY2(out.contains("[self-check] summary:"), out.constData());
        }
        const QByteArray line = "Icons: the icon-theme folder ";
        if (cursors || kind == Damage::fifoCursor || kind == Damage::inheritsOutward
            || kind == Damage::inheritsAbsolute) {
            // The cursors not fit are left out of the copies the cursor
            // libraries read, named as refused; the folders stay. (Cursors
            // turned into pipes after the start may be met by the copying.)
            QVERIFY2(!err.contains(line), err.constData());
            QVERIFY2(!refusesCursors || err.contains(QFile::encodeName(file)), err.constData());
        } else if (kind == Damage::none || kind == Damage::fifoSymbolPicture || kind == Damage::hugeSymbolPicture) {
            // A picture that is no file is not drawn; its folder stays.
            QVERIFY2(!err.contains(line), err.constData());
        } else {
            QCOMPARE(err.count(line), 1);
            QVERIFY2(err.contains(QFile::encodeName(file)), err.constData());
        }
    }
};

QTEST_MAIN(tst_IconThemeSafety)
#include "tst_iconthemesafety.moc"

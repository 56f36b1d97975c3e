// Icon and cursor themes whose files would block the program or fill its
// memory: a pipe as a theme's index.theme, icon-theme.cache or cursor file, an
// index of 60 MB, an index declaring 43,000 folders (each name looked up
// would walk them all). Their folder is left out of the icon-theme folders or
// the cursor libraries' (which read a cursor theme's files blocking), with
// one line in the log. A pipe as a picture the program's symbols use is
// refused as it is read. The built program shows its window, and answers in
// it, and ends its self-check with such a theme in the user's folders.
#include "platform/quicklook/CursorThemes.h"
#include "platform/quicklook/IconThemeFiles.h"
#include "platform/quicklook/IconThemeFolders.h"
#include "platform/quicklook/ThemePicture.h"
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
#include <QtTest>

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
    none
};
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
    case Damage::inheritsAbsolute: return false;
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

} // namespace

Q_DECLARE_METATYPE(Damage)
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
        QTest::newRow("pipe as a cursor") << Damage::fifoCursor << OutsideFile::Status::NotRegular;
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
        // Cursors are looked at for the cursor libraries only.
        QCOMPARE(!IconThemeFolders::refusalIn(bad, IconThemeFolders::Use::icons), kind == Damage::fifoCursor);

        const IconThemeFolders::Sorted sorted =
            IconThemeFolders::sort({good, bad, QStringLiteral(":/icons")}, std::chrono::minutes(5));
        QCOMPARE(sorted.kept, QStringList({good, QStringLiteral(":/icons")}));
        QCOMPARE(sorted.leftOut, QStringList({bad}));
        QCOMPARE(sorted.reasons.size(), 1);
        QVERIFY2(sorted.reasons.first().contains(file), qPrintable(sorted.reasons.first()));
        // A folder is left out of the use the file serves only: a cursor
        // leaves its icon themes, an icon cache or folders its cursor themes.
        const bool forCursors = kind != Damage::fifoCache && kind != Damage::largeCache && kind != Damage::manyFolders;
        QCOMPARE(sorted.keptFor({bad}, IconThemeFolders::Use::icons).isEmpty(), kind != Damage::fifoCursor);
        QCOMPARE(sorted.keptFor({bad}, IconThemeFolders::Use::cursors).isEmpty(), forCursors);
    }

    void soundOrMissingFoldersAreKept()
    {
        QTemporaryDir dir;
        const QString sound = dir.filePath(QStringLiteral("sound"));
        QVERIFY(makeTheme(sound + QStringLiteral("/Adwaita"), Damage::none));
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

    // A cursor theme reached through the Inherits of ~/.icons/default, as
    // the cursor libraries reach it: the folder it is reached through is left
    // out when a file they could open there is not fit.
    void aCursorThemeIsFollowedAsTheCursorLibrariesFollowIt_data()
    {
        QTest::addColumn<QByteArray>("inherits");
        QTest::addColumn<QString>("damaged"); // under the home folder
        QTest::addColumn<bool>("leftOut");
        const QString cursor = QStringLiteral("elsewhere/cursors/left_ptr");
        const QString index = QStringLiteral("elsewhere/index.theme");
        QTest::newRow("a relative name, pipe as a cursor") << QByteArray("Inherits=../elsewhere") << cursor << true;
        QTest::newRow("a relative name, pipe as its index") << QByteArray("Inherits=../elsewhere") << index << true;
        QTest::newRow("an absolute name") << QByteArray("Inherits=/../elsewhere") << cursor << true;
        QTest::newRow("a list by ';', ',' and spaces")
            << QByteArray("Inherits = Adwaita;gone, \t../elsewhere") << cursor << true;
        QTest::newRow("by way of another theme out of the folders")
            << QByteArray("Inherits=../mid") << QStringLiteral("mid>") + cursor << true;
        QTest::newRow("an empty list: the folder itself")
            << QByteArray("Inherits=") << QStringLiteral(".icons/cursors/left_ptr") << true;
        QTest::newRow("a sound theme out of the folders") << QByteArray("Inherits=../elsewhere") << QString() << false;
        QTest::newRow("a loop") << QByteArray("Inherits=../.icons/default") << QString() << false;
        QTest::newRow("not an Inherits line") << QByteArray("#Inherits=../elsewhere") << cursor << false;
        QTest::newRow("the second Inherits line")
            << QByteArray("Inherits=Adwaita\nInherits=../elsewhere") << cursor << false;
    }
    void aCursorThemeIsFollowedAsTheCursorLibrariesFollowIt()
    {
        QFETCH(QByteArray, inherits);
        QFETCH(QString, damaged);
        QFETCH(bool, leftOut);
        QTemporaryDir dir;
        const QString home = dir.path();
        const QString icons = home + QStringLiteral("/.icons");
        const QString shared = home + QStringLiteral("/share/icons");
        TestSupport::writeFile(icons + QStringLiteral("/default/index.theme"), "[Icon Theme]\n" + inherits + "\n");
        TestSupport::writeFile(shared + QStringLiteral("/Adwaita/cursors/left_ptr"), "Xcur");
        TestSupport::writeFile(home + QStringLiteral("/elsewhere/cursors/xterm"), "Xcur");
        if (damaged.startsWith(QLatin1String("mid>"))) {
            TestSupport::writeFile(home + QStringLiteral("/mid/index.theme"), "[Icon Theme]\nInherits=../elsewhere\n");
            damaged = damaged.mid(4);
        }
        if (!damaged.isEmpty())
            QVERIFY(makeFifo(home + u'/' + damaged));

        const CursorThemes::Followed followed = CursorThemes::follow({icons, shared}, {QStringLiteral("default")});
        QCOMPARE(followed.kept, leftOut ? QStringList{shared} : QStringList({icons, shared}));
        QCOMPARE(followed.reasons.size(), leftOut ? 1 : 0);
        if (leftOut)
            QVERIFY2(followed.reasons.first().contains(damaged.section(u'/', -2)),
                     qPrintable(followed.reasons.first()));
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
    // the cursor libraries from the cursor folders, without the one with a
    // pipe for a cursor; Qt's icon loader from its own resources only.
    void theSoundFoldersAreUsed()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        const QString user = home.filePath(QStringLiteral(".local/share/icons"));
        const QString shared = home.filePath(QStringLiteral("share/icons"));
        const QString cursors = home.filePath(QStringLiteral(".icons"));
        QVERIFY(makeTheme(user + QStringLiteral("/Adwaita"), Damage::fifoIndex));
        QVERIFY(makeTheme(shared + QStringLiteral("/Adwaita"), Damage::none));
        QVERIFY(makeTheme(cursors + QStringLiteral("/default"), Damage::fifoCursor));
        const TestSupport::ScopedVariable cursorPath("XCURSOR_PATH", QByteArray());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Icons: the icon-theme folder .*")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Icons: the icon-theme folder .*")));
        IconThemeFolders::useSoundFolders();
        // The cursor libraries are told the sound folders of their own.
        const QStringList cursorFolders = QFile::decodeName(qgetenv("XCURSOR_PATH")).split(u':');
        QVERIFY2(!cursorFolders.contains(cursors) && !cursorFolders.contains(user),
                 qPrintable(cursorFolders.join(u' ')));
        QVERIFY2(cursorFolders.contains(QStringLiteral("/usr/share/icons")), qPrintable(cursorFolders.join(u' ')));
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
        QVERIFY(makeTheme(home.filePath(folder + theme), kind, &file));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XCURSOR_PATH"));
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
            QCOMPARE(process.state(), QProcess::Running);
            process.terminate();
            QVERIFY(process.waitForFinished(kLimitMs));
        } else {
            QVERIFY2(within([&] { return process.state() == QProcess::NotRunning; }),
                     "the self-check did not end within two minutes");
        }
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        if (run == Run::selfCheck) {
            QVERIFY2(process.exitStatus() == QProcess::NormalExit, err.constData());
            QVERIFY2(out.contains("[self-check] summary:"), out.constData());
        }
        const QByteArray line = "Icons: the icon-theme folder ";
        if (kind == Damage::none || kind == Damage::fifoSymbolPicture || kind == Damage::hugeSymbolPicture) {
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

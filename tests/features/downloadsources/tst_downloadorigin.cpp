/*
 * Checks how a download's origin is read from a file's extended attributes, turned into one
 * source, and shown with the icon of the browser that fetched it. Parsing, resolving and look-up
 * run as tables of plain values. Reading uses a real file whose attributes build up from step to
 * step, so the order of those steps matters. The icon tests install a desktop entry in a private
 * home and follow it from the entry to the picture, first directly and then through the chip.
 */
#include "features/downloadsources/BrowserCatalog.h"
#include "features/downloadsources/BrowserChip.h"
#include "features/downloadsources/DownloadOriginReader.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/contenttypes/DesktopEntry.h"
#include "platform/xattr/BinaryPropertyList.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace {
// The browser's icon as the chip's work on the disk pool finds it.
QImage browserIcon(const BrowserInfo& info)
{
    // The look-up runs right here in the caller, so a test gets its result without a chip or an
    // event loop.
    Background::WorkGroup work(Background::quitWait);
    return BrowserCatalog::iconImage(info, 16, IconThemeFiles::current(), work.awaited());
}
} // namespace

// Reading where a download came from: the quarantine record, the recorded
// URLs, resolving them to a source, and the browser named by the agent.
class tst_DownloadOrigin : public QObject {
    Q_OBJECT
private slots:
    void parseQuarantine_data();
    void parseQuarantine();
    void resolve_data();
    void resolve();
    void readFromAttributes();
    void browserLookup_data();
    void browserLookup();
    void desktopEntryIcon_data();
    void desktopEntryIcon();
    void browserIconFromDesktopEntry();
    void theChipShowsTheIconOnceFound();
};

using Quarantine = DownloadOriginReader::Quarantine;
// Test columns are kept as QVariant, which needs the optional types declared as metatypes.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {
// The same number as the hexadecimal 65a1b2c3 in the rows below: 1705095875 seconds since the
// epoch, in UTC.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(0x65A1B2C3, Qt::UTC);
}

// Fields are parted by semicolons: the second is the date in hexadecimal seconds, the third the
// agent. Each is judged by itself, so a bad date does not cost the agent, nor a blank agent the
// date.
void tst_DownloadOrigin::parseQuarantine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("agent");
    QTest::addColumn<std::optional<QDateTime>>("date");
    const std::optional<QString> none;
    const std::optional<QDateTime> noDate;
    QTest::newRow("four fields") << "0083;65a1b2c3;Google Chrome;8E2A" << std::optional<QString>("Google Chrome")
                                 << std::optional<QDateTime>(t0);
    QTest::newRow("trailing line feed") << "0083;65a1b2c3;Google Chrome;8E2A\n"
                                        << std::optional<QString>("Google Chrome") << std::optional<QDateTime>(t0);
    // A plus sign and capital digits are read as the same number, and the fourth field may be
    // absent.
    QTest::newRow("upper case and plus") << "0083;+65A1B2C3;Safari" << std::optional<QString>("Safari")
                                         << std::optional<QDateTime>(t0);
    QTest::newRow("no separator") << "0083" << none << noDate;
    QTest::newRow("two fields: date only") << "0083;65a1b2c3" << none << std::optional<QDateTime>(t0);
    QTest::newRow("empty date, agent kept") << "0083;;Slack;x" << std::optional<QString>("Slack") << noDate;
    // One wrong digit drops the whole date; the digits before it are not used.
    QTest::newRow("bad hex digit") << "0083;65g1;Slack" << std::optional<QString>("Slack") << noDate;
    // Seventeen hexadecimal digits do not fit into 64 bits. The date is dropped instead of
    // wrapping round to a wrong one.
    QTest::newRow("overflowing date") << "0083;11112222333344445;Slack" << std::optional<QString>("Slack") << noDate;
    QTest::newRow("blank agent") << "0083;65a1b2c3;   ;x" << none << std::optional<QDateTime>(t0);
    // Spaces and tabs are trimmed at the ends, while the space between the words stays.
    QTest::newRow("agent with inner spaces")
        << "0083;65a1b2c3;  Microsoft Edge \t;x" << std::optional<QString>("Microsoft Edge")
        << std::optional<QDateTime>(t0);
    QTest::newRow("empty") << "" << none << noDate;
}

void tst_DownloadOrigin::parseQuarantine()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, agent);
    QFETCH(std::optional<QDateTime>, date);
    const Quarantine q = DownloadOriginReader::parseQuarantine(text);
    QCOMPARE(q.agent, agent);
    QCOMPARE(q.date, date);
}

// The rows fix an order of precedence: a host from the catalogue, then a known agent, then the
// domain of an unknown host. With no address at all, an unknown agent gives the general source
// "other".
void tst_DownloadOrigin::resolve_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("agent");    // empty: none
    QTest::addColumn<QString>("expected"); // "id|name|symbol", empty: no source
    // The catalogue is tried on all addresses before an unknown host is settled for, so the second
    // address wins here.
    QTest::newRow("catalogue host after unknown page")
        << QStringList({"https://cdn.unknown-site.net/f.pdf", "https://mail.google.com/mail/u/0/"}) << ""
        << "gmail|Gmail|envelope.fill";
    QTest::newRow("catalogue host first")
        << QStringList({"https://files.slack.com/x", "https://blog.example.org/"}) << ""
        << "slack|Slack|number.square.fill";
    QTest::newRow("two unknown: second host's domain")
        << QStringList({"https://dl.first.example.com/a", "https://www.second.co.uk/page"}) << ""
        << "second.co.uk|second.co.uk|globe";
    QTest::newRow("one unknown") << QStringList({"https://downloads.example.com/a"}) << ""
                                 << "example.com|example.com|globe";
    // The host is taken from the address inside the blob: prefix.
    QTest::newRow("blob url") << QStringList({"blob:https://web.whatsapp.com/1234"}) << ""
                              << "whatsapp|WhatsApp|phone.bubble.fill";
    QTest::newRow("host wins over agent") << QStringList({"https://discord.com/x"}) << "Slack"
                                          << "discord|Discord|gamecontroller.fill";
    QTest::newRow("known agent") << QStringList() << "Slack"
                                 << "slack|Slack|number.square.fill";
    // The same address without an agent would give example.com; a known agent comes before that.
    QTest::newRow("agent before unknown host") << QStringList({"https://example.com/"}) << "Telegram"
                                               << "telegram|Telegram|paperplane.fill";
    QTest::newRow("unknown agent") << QStringList() << "Firefox"
                                   << "other|Other|questionmark.circle.fill";
    // Neither text has a host: one is no address, the other a local file. Without an agent there
    // is then no source, not even "other".
    QTest::newRow("no host, no agent") << QStringList({"not a url", "file:///home/a"}) << ""
                                       << "";
    QTest::newRow("nothing") << QStringList() << ""
                             << "";
    // Source keys come from data: text that would mean something to a
    // pattern or a shell stays plain text.
    QTest::newRow("odd host text") << QStringList({"https://a.(x|y)*.example/"}) << ""
                                   << "";
}

void tst_DownloadOrigin::resolve()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, agent);
    QFETCH(QString, expected);
    DownloadOrigin origin;
    origin.whereFroms = urls;
    // The agent is left unset for an empty column, since an agent that is an empty string is not
    // the same as none.
    if (!agent.isEmpty())
        origin.agent = agent;
    const std::optional<DownloadSource> s = DownloadOriginReader::resolve(origin);
    if (expected.isEmpty()) {
        // The message looks at `s` before using it, so an empty result is never dereferenced.
        QVERIFY2(!s, qPrintable(s ? s->id : QString()));
        // Without this return the rows that expect no source would fail at the next check.
        return;
    }
    QVERIFY(s);
    // Joining the three parts lets one column hold the whole expected source.
    QCOMPARE(s->id + u'|' + s->displayName + u'|' + s->symbol, expected);
}

void tst_DownloadOrigin::readFromAttributes()
{
    // Fixtures on the test's own home (on disk, not a RAM folder).
    QTemporaryDir dir(QDir::homePath() + "/origin-XXXXXX");
    QVERIFY(dir.isValid());
    const QString file = TestSupport::writeFile(dir.path() + "/report.pdf", "x");
    const QByteArray path = QFile::encodeName(file);
    // Setting a probe tells whether this file system takes user attributes at all; where it does
    // not, the test is skipped rather than failed.
    if (::setxattr(path.constData(), "user.selvane.probe", "1", 1, 0) != 0)
        QSKIP("the file system keeps no user extended attributes");
    // A QVERIFY in a lambda returns from the lambda alone: a failed call marks the test as failed,
    // but the steps after it still run.
    auto set = [&](const char* name, const QByteArray& v) {
        QVERIFY(::setxattr(path.constData(), name, v.constData(), size_t(v.size()), 0) == 0);
    };
    // The list handed in by the caller, used when the file itself records no addresses.
    const QStringList indexed{"https://indexed.example/x"};

    // Nothing recorded: the indexed list, no agent or date.
    DownloadOrigin o = DownloadOriginReader::read(file, indexed);
    QCOMPARE(o.whereFroms, indexed);
    QVERIFY(!o.agent && !o.quarantineDate);

    // A recorded dictionary is no list: still the indexed one.
    set(ExtendedAttributes::macWhereFroms,
        QByteArray::fromHex("62706c6973743030d0080000000000000101000000000000000100000000000000000000000000000009"));
    QCOMPARE(DownloadOriginReader::read(file, indexed).whereFroms, indexed);

    // Two empty recorded strings: empty list, and no fallback.
    set(ExtendedAttributes::macWhereFroms, BinaryPropertyList::encodeStringArray({"", ""}));
    // A recorded list counts because it is there, even when nothing usable is in it.
    QCOMPARE(DownloadOriginReader::read(file, indexed).whereFroms, QStringList());

    // The freedesktop attributes when nothing is recorded; the publisher names the agent.
    QVERIFY(::removexattr(path.constData(), ExtendedAttributes::macWhereFroms) == 0);
    set(ExtendedAttributes::originUrl, "https://mail-attachment.googleusercontent.com/a");
    set(ExtendedAttributes::referrerUrl, "https://mail.google.com/mail/u/0/");
    set(ExtendedAttributes::publisher, "Chromium");
    // The attributes on the file now take the place of the indexed list; the origin address comes
    // first and the referrer second.
    o = DownloadOriginReader::read(file, indexed);
    QCOMPARE(o.whereFroms,
             QStringList({"https://mail-attachment.googleusercontent.com/a", "https://mail.google.com/mail/u/0/"}));
    QCOMPARE(o.agent, std::optional<QString>("Chromium"));
    // The host of the mail page is in the catalogue, which outranks the agent, so the source is
    // the mail service and not the browser.
    QCOMPARE(DownloadOriginReader::resolve(o)->id, QStringLiteral("gmail"));

    // A quarantine record wins over the publisher.
    set(ExtendedAttributes::macQuarantine, "0083;65a1b2c3;Slack;ABC");
    // The publisher is still set on the file, so this shows precedence and not merely a value that
    // is present.
    o = DownloadOriginReader::read(file, indexed);
    QCOMPARE(o.agent, std::optional<QString>("Slack"));
    QCOMPARE(o.quarantineDate, std::optional<QDateTime>(t0));

    // A record that is not UTF-8 is none (and then the publisher counts).
    set(ExtendedAttributes::macQuarantine, QByteArray("0083;65a1b2c3;\xff\xfe;x"));
    // The bad bytes are in the agent's field, yet the date goes as well: the record is dropped as
    // a whole, although its date could be read by itself.
    o = DownloadOriginReader::read(file, indexed);
    QCOMPARE(o.agent, std::optional<QString>("Chromium"));
    QVERIFY(!o.quarantineDate);

    // A file that is gone: the indexed list only.
    o = DownloadOriginReader::read(dir.path() + "/gone.pdf", {});
    // With an empty indexed list nothing is left, so the result equals a fresh origin: no
    // addresses, no agent, no date.
    QCOMPARE(o, DownloadOrigin());
}

// An agent is matched to a browser by the letters it begins with, after trimming and without
// regard to case. One that matches nothing keeps its trimmed name and is no browser.
void tst_DownloadOrigin::browserLookup_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("name"); // empty: nothing
    QTest::addColumn<bool>("isBrowser");
    QTest::newRow("chrome") << "Google Chrome"
                            << "Chrome" << true;
    QTest::newRow("chrome short") << "Chrome"
                                  << "Chrome" << true;
    // Two agents share one entry, so the name that comes back need not be the one asked for.
    QTest::newRow("chromium") << "Chromium"
                              << "Chrome" << true;
    QTest::newRow("prefix with more words") << "Firefox Nightly"
                                            << "Firefox" << true;
    // The match does not stop at word ends: "Arcade" begins with "Arc", and that is enough. A
    // short name added to the catalogue therefore catches longer ones.
    QTest::newRow("letters, not words") << "Arcade Player"
                                        << "Arc" << true;
    QTest::newRow("trimmed, case ignored") << "  microsoft edge  "
                                           << "Microsoft Edge" << true;
    // A known sender that is not a browser: it gets a display name but no icon.
    QTest::newRow("sharingd") << "sharingd"
                              << "AirDrop" << false;
    QTest::newRow("unknown agent") << " Transmission "
                                   << "Transmission" << false;
    QTest::newRow("blank") << "   "
                           << "" << false;
}

void tst_DownloadOrigin::browserLookup()
{
    QFETCH(QString, agent);
    QFETCH(QString, name);
    QFETCH(bool, isBrowser);
    const std::optional<BrowserInfo> info = BrowserCatalog::lookup(agent);
    if (name.isEmpty()) {
        QVERIFY(!info);
        return;
    }
    QVERIFY(info);
    QCOMPARE(info->name, name);
    QCOMPARE(info->isBrowser, isBrowser);
    // Without bundle or desktop ids there is no entry to search for, so the icon has to be null
    // whatever is installed.
    if (!isBrowser) {
        QVERIFY(info->bundleIDs.isEmpty() && info->desktopIDs.isEmpty());
        QVERIFY(browserIcon(*info).isNull());
    }
}

// The Icon value is returned as written, be it a theme name or a path. It counts in the main group
// alone, the first one wins, and spaces round key and value are dropped.
void tst_DownloadOrigin::desktopEntryIcon_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("icon"); // empty: none
    QTest::newRow("theme name") << QByteArray("[Desktop Entry]\nName=Firefox\nIcon=firefox\n") << "firefox";
    QTest::newRow("path, spaces trimmed")
        << QByteArray("[Desktop Entry]\nIcon = /opt/b/icon.png \n") << "/opt/b/icon.png";
    QTest::newRow("other group only") << QByteArray("[Desktop Action new]\nIcon=other\n") << "";
    QTest::newRow("first of the main group")
        << QByteArray("[Desktop Entry]\nIcon=one\nIcon=two\n[Desktop Action x]\nIcon=three\n") << "one";
    // The key has to match in full; beginning with Icon is not enough.
    QTest::newRow("IconName is another key") << QByteArray("[Desktop Entry]\nIconName=x\n") << "";
    QTest::newRow("blank") << QByteArray("[Desktop Entry]\nIcon=  \n") << "";
}

void tst_DownloadOrigin::desktopEntryIcon()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, icon);
    // A missing icon becomes an empty string, which is how the column writes none.
    QCOMPARE(DesktopEntry::icon(contents).value_or(QString()), icon);
}

void tst_DownloadOrigin::browserIconFromDesktopEntry()
{
    // A home of the test's own (no system data folders), whose data folder
    // holds a Chromium entry whose Icon is a file.
    TestSupport::PrivateHome home;
    QVERIFY(home.isValid());
    // Asked for after the private home is made, so that the folder lies inside it.
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString png = QDir::homePath() + "/chromium-icon.png";
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(png));
    const BrowserInfo chrome = *BrowserCatalog::lookup("Chromium");
    // Shows that the icon found below can come only from the entry written next, and that an
    // earlier search without a result does not stand in its way.
    QVERIFY(browserIcon(chrome).isNull()); // nothing installed
    TestSupport::writeFile(apps + "/chromium.desktop",
                           "[Desktop Entry]\nType=Application\nName=Chromium\nIcon=" + png.toUtf8() + "\n");
    const QImage icon = browserIcon(chrome);
    QCOMPARE(icon.size(), QSize(16, 16));
    QCOMPARE(icon.pixelColor(8, 8), QColor(Qt::blue));

    // A pipe in the picture's place is not opened (it would block): no icon.
    QVERIFY(QFile::remove(png));
    // mkfifo fails on a path that exists, hence the removal before it. The entry still names this
    // path, so the look-up does reach the pipe.
    QCOMPARE(::mkfifo(QFile::encodeName(png).constData(), 0600), 0);
    QVERIFY(browserIcon(chrome).isNull());
}

// The chip is made at once, with the symbol standing for the browser; the
// browser's icon is looked for on the disk pool and shown when found.
void tst_DownloadOrigin::theChipShowsTheIconOnceFound()
{
    TestSupport::PrivateHome home;
    QVERIFY(home.isValid());
    const QString png = QDir::homePath() + "/chromium-icon.png";
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(png));
    TestSupport::writeFile(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + "/chromium.desktop",
                           "[Desktop Entry]\nType=Application\nName=Chromium\nIcon=" + png.toUtf8() + "\n");
    // Picture and entry are on disk before the chip is made, since making it sets off the search.
    BrowserChip chip(*BrowserCatalog::lookup("Chromium"));
    // The label of the icon: the one that shows a picture.
    const auto shown = [&chip] {
        // Takes the first label that holds a picture and returns the colour at its centre, or an
        // invalid colour when no label has one. It searches afresh on each call, so it also sees a
        // picture set later.
        for (const QLabel* label : chip.findChildren<QLabel*>())
            if (const QPixmap pm = label->pixmap(); !pm.isNull()) {
                // The centre is reckoned in the image's own pixels, so it holds at any screen
                // scale.
                const QImage drawn = pm.toImage();
                return drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
            }
        return QColor();
    };
    // No events are processed between making the chip and these two checks, so they see it as it
    // was built: a picture is there already, and it is not the browser's.
    QVERIFY(shown().isValid());
    QVERIFY(shown() != QColor(Qt::blue));
    // Processes events while it waits, which gives the icon found on the disk pool the chance to
    // reach the chip.
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QColor(Qt::blue), TestSupport::kDeadlineMs);
}

// Labels and pixmaps need a full application object, so the main function without a GUI would not
// do here.
QTEST_MAIN(tst_DownloadOrigin)
#include "tst_downloadorigin.moc"

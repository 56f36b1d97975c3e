/*
 * Pins down the source catalogue: its table of ids and hosts, the lookups by host, agent and
 * search token, and the names and colours shown for a source. Most checks are tables of input and
 * expected output, so a changed rule fails in a row named after it. The last test follows the
 * vocabulary out of the catalogue: the feature lends it to the query parser and the search filter,
 * whose results change while it is installed and return to plain words afterwards. That vocabulary
 * is shared by the whole process, so it has to be put back.
 */
#include "core/hooks/CoreHooks.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchFilter.h"
#include "features/downloadsources/DownloadSourcesFeature.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/downloadsources/SourceCatalog.h"
#include "support/KeptSourceWords.h"

#include <QSet>
#include <QtTest>

// QtTest pairs a slot with the one of the same name ending in _data and runs it once per row.
// QFETCH looks columns up by name and type, so renaming a column or changing its type means
// changing both slots.
class tst_SourceCatalog : public QObject {
    Q_OBJECT
private slots:
    void tableShape();
    void parserAliases();
    void matchHost_data();
    void matchHost();
    void matchAgent_data();
    void matchAgent();
    void registrableDomain_data();
    void registrableDomain();
    void searchPatterns_data();
    void searchPatterns();
    void displayName_data();
    void displayName();
    void tint_data();
    void tint();
    void lentVocabularyReachesSearch();
};

void tst_SourceCatalog::tableShape()
{
    // The order is part of the contract, not just the contents. The narrower services gmail and
    // gdrive stand ahead of google, and icloud and appledev ahead of apple, whose domains overlap
    // with theirs.
    const QStringList ids{"gmail",   "gdrive", "slack",    "discord", "whatsapp",   "telegram", "chatgpt",  "claude",
                          "github",  "figma",  "notion",   "dropbox", "wetransfer", "icloud",   "appledev", "microsoft",
                          "airdrop", "mail",   "messages", "mozilla", "google",     "apple"};
    // Host counts in the same order as ids; the three zeros belong to airdrop, mail and messages.
    // The counts add up to the 79 checked at the end, so adding a host means changing both
    // numbers.
    const QList<int> hostCounts{3, 4, 4, 5, 2, 6, 5, 4, 5, 2, 5, 3, 3, 3, 4, 10, 0, 0, 0, 3, 5, 3};
    const auto& all = SourceCatalog::all();
    // Must come before the loop: a failed QCOMPARE leaves the function, so ids[i] and
    // hostCounts[i] stay within their 22 entries.
    QCOMPARE(all.size(), 22);
    int hosts = 0;
    int suffixPatterns = 0;
    for (int i = 0; i < all.size(); ++i) {
        QCOMPARE(all[i].id, ids[i]);
        QCOMPARE(all[i].hosts.size(), hostCounts[i]);
        for (const QString& h : all[i].hosts) {
            // Entries are stored in lower case and without a leading dot. The lookup takes care of
            // letter case and of the dot before a subdomain, as the matchHost rows show.
            QCOMPARE(h, h.toLower());
            QVERIFY2(!h.isEmpty() && !h.startsWith(QLatin1Char('.')), qPrintable(h));
            // A leading star marks a plain suffix with no dot boundary. One entry uses it, in
            // gdrive, and the total below keeps it at one.
            if (h.startsWith(QLatin1Char('*'))) {
                ++suffixPatterns;
                QCOMPARE(all[i].id, QStringLiteral("gdrive"));
            }
        }
        hosts += all[i].hosts.size();
        // Every source has a friendly name, so a source chip never shows a bare key.
        QVERIFY(SourceCatalog::displayName(all[i].id) != all[i].id);
    }
    QCOMPARE(hosts, 79);
    QCOMPARE(suffixPatterns, 1);
    // The fallback row is not among the 22, so a loop over all() does not meet it and it has to be
    // asked for separately.
    QCOMPARE(SourceCatalog::other().id, QStringLiteral("other"));
    QCOMPARE(SourceCatalog::other().name, QStringLiteral("Other"));
    QCOMPARE(SourceCatalog::tokenNames().size(), 15);
}

void tst_SourceCatalog::parserAliases()
{
    // Phrases on the left, catalogue ids on the right, the phrases in lower case. The whole hash
    // is compared, so an extra alias fails as surely as a missing one. Six sources have no alias:
    // airdrop, mail, messages, mozilla, google and apple.
    const QHash<QString, QString> expected{
        {"gmail", "gmail"},
        {"google mail", "gmail"},
        {"google drive", "gdrive"},
        {"gdrive", "gdrive"},
        {"google docs", "gdrive"},
        {"slack", "slack"},
        {"discord", "discord"},
        {"whatsapp", "whatsapp"},
        {"whats app", "whatsapp"},
        {"telegram", "telegram"},
        {"chatgpt", "chatgpt"},
        {"chat gpt", "chatgpt"},
        {"openai", "chatgpt"},
        {"open ai", "chatgpt"},
        {"claude", "claude"},
        {"anthropic", "claude"},
        {"github", "github"},
        {"git hub", "github"},
        {"figma", "figma"},
        {"notion", "notion"},
        {"dropbox", "dropbox"},
        {"wetransfer", "wetransfer"},
        {"we transfer", "wetransfer"},
        {"icloud", "icloud"},
        {"apple developer", "appledev"},
        {"developer.apple.com", "appledev"},
        {"onedrive", "microsoft"},
        {"one drive", "microsoft"},
        {"microsoft", "microsoft"},
        {"sharepoint", "microsoft"},
    };
    QCOMPARE(SourceCatalog::parserAliases(), expected);
}

void tst_SourceCatalog::matchHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("id"); // empty: no match
    QTest::newRow("exact") << "slack.com"
                           << "slack";
    QTest::newRow("subdomain") << "files.slack.com"
                               << "slack";
    QTest::newRow("case ignored") << "MAIL.Google.COM"
                                  << "gmail";
    // An entry matches the host itself or a subdomain of it. This host ends in the text
    // "slack.com" but has no dot before it, so it must not match.
    QTest::newRow("suffix without dot") << "notslack.com"
                                        << "";
    // Here the entry stands at the front. Matching runs from the end of the host, where the domain
    // is, so a longer host that merely begins with an entry is not taken for it.
    QTest::newRow("entry inside a longer host") << "slack.com.example.net"
                                                << "";
    QTest::newRow("webmail before search company") << "mail.google.com"
                                                   << "gmail";
    QTest::newRow("attachment host before user content") << "mail-attachment.googleusercontent.com"
                                                         << "gmail";
    // The starred entry compares the ending "-docs.googleusercontent.com", so the changing part
    // before it may be anything. Ordinary subdomain matching would fail here, because a hyphen
    // rather than a dot precedes "docs".
    QTest::newRow("suffix pattern on bare suffix") << "doc-0s-9c-docs.googleusercontent.com"
                                                   << "gdrive";
    // Shares its parent domain with the two hosts above but fits neither gmail's exact host nor
    // gdrive's suffix, so it falls through to google.
    QTest::newRow("other user content is the search company") << "lh3.googleusercontent.com"
                                                              << "google";
    QTest::newRow("drive before search company") << "drive.google.com"
                                                 << "gdrive";
    QTest::newRow("search company") << "www.google.com"
                                    << "google";
    QTest::newRow("developer portal before platform maker") << "developer.apple.com"
                                                            << "appledev";
    QTest::newRow("developer downloads") << "download.developer.apple.com"
                                         << "appledev";
    QTest::newRow("platform maker") << "support.apple.com"
                                    << "apple";
    QTest::newRow("cloud service before platform maker") << "www.icloud.com"
                                                         << "icloud";
    QTest::newRow("code host content") << "objects.githubusercontent.com"
                                       << "github";
    QTest::newRow("assistant") << "files.oaiusercontent.com"
                               << "chatgpt";
    QTest::newRow("workplace chat") << "teams.microsoft.com"
                                    << "microsoft";
    QTest::newRow("browser maker") << "download-installer.cdn.mozilla.net"
                                   << "mozilla";
    QTest::newRow("unknown") << "example.org"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_SourceCatalog::matchHost()
{
    QFETCH(QString, host);
    QFETCH(QString, id);
    const auto row = SourceCatalog::matchHost(host);
    // No match becomes a null QString, which compares equal to the empty text in the table.
    QCOMPARE(row ? row->id : QString(), id);
}

void tst_SourceCatalog::matchAgent_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("id");
    QTest::newRow("exact") << "Slack"
                           << "slack";
    QTest::newRow("case ignored") << "slack"
                                  << "slack";
    // Agents are compared as whole names, ignoring case. Unlike hosts they have no partial form,
    // so a helper process with a longer name is not recognised.
    QTest::newRow("whole name only") << "Slack Helper"
                                     << "";
    QTest::newRow("no trimming") << " Slack"
                                 << "";
    QTest::newRow("second agent of a row") << "MICROSOFT OUTLOOK"
                                           << "microsoft";
    QTest::newRow("sharing daemon") << "sharingd"
                                    << "airdrop";
    // This row has no hosts, so the agent name is its one way to be found here; the same goes for
    // airdrop through sharingd.
    QTest::newRow("host-less row") << "Messages"
                                   << "messages";
    // A browser saves files from many sites, so its name says nothing about the source and must
    // give no match.
    QTest::newRow("browser is no source") << "Safari"
                                          << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_SourceCatalog::matchAgent()
{
    QFETCH(QString, agent);
    QFETCH(QString, id);
    const auto row = SourceCatalog::matchAgent(agent);
    QCOMPARE(row ? row->id : QString(), id);
}

void tst_SourceCatalog::registrableDomain_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("domain");
    QTest::newRow("www and two labels") << "www.example.com"
                                        << "example.com";
    QTest::newRow("case") << "WWW.Example.COM"
                          << "example.com";
    QTest::newRow("deep subdomain") << "a.b.cdn.example.com"
                                    << "example.com";
    // The usual result is the last two labels. With a two-letter ending after a label such as co,
    // ac or ne, three are kept: files.example.co.uk gives example.co.uk, not co.uk.
    QTest::newRow("co.uk") << "files.example.co.uk"
                           << "example.co.uk";
    QTest::newRow("ac.jp") << "www.lab.example.ac.jp"
                           << "example.ac.jp";
    QTest::newRow("ne.jp") << "host.example.ne.jp"
                           << "example.ne.jp";
    QTest::newRow("other second level") << "files.example.de"
                                        << "example.de";
    // The two-letter ending alone is not enough: shop is not one of the special second-level
    // labels, so two labels remain.
    QTest::newRow("two-letter top, plain label") << "a.shop.uk"
                                                 << "shop.uk";
    // The label co counts only before a two-letter ending; com has three letters, so the result is
    // co.com and not a.co.com.
    QTest::newRow("three-letter top after co") << "a.co.com"
                                               << "co.com";
    QTest::newRow("ipv4") << "192.168.1.20"
                          << "1.20";
    QTest::newRow("single label") << "localhost"
                                  << "localhost";
    // With no more than two labels there is nothing to cut and the input comes back unchanged,
    // here with its final dot.
    QTest::newRow("two labels kept as written") << "example.com."
                                                << "example.com.";
    // Splitting a..b.example.org leaves a, b, example and org once the empty label is dropped, and
    // the last two form the domain.
    QTest::newRow("empty labels dropped") << "a..b.example.org"
                                          << "example.org";
}

void tst_SourceCatalog::registrableDomain()
{
    QFETCH(QString, host);
    QFETCH(QString, domain);
    QCOMPARE(SourceCatalog::registrableDomain(host), domain);
}

void tst_SourceCatalog::searchPatterns_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QStringList>("patterns");
    // The token comes first, then the hosts of the row it names: one plus three makes the four
    // patterns that the last test counts.
    QTest::newRow("id") << "gmail"
                        << QStringList{"gmail", "mail.google.com", "gmail.com",
                                       "mail-attachment.googleusercontent.com"};
    QTest::newRow("id lower-cased") << "Gmail"
                                    << QStringList{"gmail", "mail.google.com", "gmail.com",
                                                   "mail-attachment.googleusercontent.com"};
    // The stored entry begins with a star, which is a mark for host matching and not text that
    // occurs in an address, so the pattern leaves it out.
    QTest::newRow("star removed") << "gdrive"
                                  << QStringList{"gdrive", "drive.google.com", "drive.usercontent.google.com",
                                                 "docs.google.com", "-docs.googleusercontent.com"};
    // The token is itself one of the four hosts. It stays in front and is not repeated, giving
    // four patterns rather than five.
    QTest::newRow("main host leaves itself out")
        << "slack.com" << QStringList{"slack.com", "slack-edge.com", "slack-files.com", "slack-redir.net"};
    // A word equal to the first label of a host finds that row, here through docs.google.com. The
    // word typed stays first, and the id gdrive is not added.
    QTest::newRow("host prefix word") << "docs"
                                      << QStringList{"docs", "drive.google.com", "drive.usercontent.google.com",
                                                     "docs.google.com", "-docs.googleusercontent.com"};
    QTest::newRow("row without hosts") << "airdrop" << QStringList{"airdrop"};
    QTest::newRow("fallback row") << "other" << QStringList{"other"};
    // An unknown word becomes its own single pattern in lower case, so free text after "from"
    // still searches for something.
    QTest::newRow("unknown word") << "Budget" << QStringList{"budget"};
    QTest::newRow("no trimming") << " slack" << QStringList{" slack"};
    QTest::newRow("empty") << "" << QStringList{""};
}

void tst_SourceCatalog::searchPatterns()
{
    QFETCH(QString, token);
    QFETCH(QStringList, patterns);
    QCOMPARE(SourceCatalog::searchPatterns(token), patterns);
}

void tst_SourceCatalog::displayName_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("name");
    QTest::newRow("id") << "gmail"
                        << "Gmail";
    // Spaces and capitals are ignored for this lookup, whereas searchPatterns above ignores
    // capitals but keeps spaces.
    QTest::newRow("spaces and capitals") << "  GMail\t"
                                         << "Gmail";
    QTest::newRow("fallback id") << "other"
                                 << "Other";
    QTest::newRow("token name") << "teams"
                                << "Microsoft Teams";
    // The name table for tokens is asked before the hosts. Otherwise this word could take the name
    // of the microsoft row, "Microsoft / OneDrive".
    QTest::newRow("token name before host") << "onedrive"
                                            << "OneDrive";
    QTest::newRow("box") << "box.com"
                         << "Box";
    QTest::newRow("main host") << "slack.com"
                               << "Slack";
    QTest::newRow("host prefix word") << "docs"
                                      << "Google Drive";
    QTest::newRow("dotted subdomain") << "files.slack.com"
                                      << "Slack";
    QTest::newRow("microsoft") << "microsoft"
                               << "Microsoft / OneDrive";
    // Trimming and lower-casing serve the lookup alone; when nothing is found the original text is
    // returned, spaces included.
    QTest::newRow("unknown word kept as given") << " Foo Bar "
                                                << " Foo Bar ";
    QTest::newRow("unknown domain kept as given") << "Example.ORG"
                                                  << "Example.ORG";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_SourceCatalog::displayName()
{
    QFETCH(QString, token);
    QFETCH(QString, name);
    QCOMPARE(SourceCatalog::displayName(token), name);
}

void tst_SourceCatalog::tint_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<double>("r");
    QTest::addColumn<double>("g");
    QTest::addColumn<double>("b");
    QTest::newRow("gmail") << "gmail" << 0.86 << 0.27 << 0.22;
    QTest::newRow("other") << "other" << 0.55 << 0.55 << 0.58;
    QTest::newRow("domain source") << "example.com" << 0.5 << 0.53 << 0.58;
    // Unlike displayName, tint wants the exact id. "Gmail" misses and gets the same neutral grey
    // as a bare domain, which differs slightly from the grey of other.
    QTest::newRow("case-sensitive") << "Gmail" << 0.5 << 0.53 << 0.58;
}

void tst_SourceCatalog::tint()
{
    QFETCH(QString, id);
    QFETCH(double, r);
    QFETCH(double, g);
    QFETCH(double, b);
    const QColor c = SourceCatalog::tint(id);
    // The components pass through QColor's integer storage, so they are compared with a tolerance.
    // It is tight enough to notice rounding to 8 bits: 0.86 would become 219/255, about 0.8588,
    // and be off by more than 0.001.
    QVERIFY(qAbs(c.redF() - r) < 0.001);
    QVERIFY(qAbs(c.greenF() - g) < 0.001);
    QVERIFY(qAbs(c.blueF() - b) < 0.001);
    QCOMPARE(c.alphaF(), 1.0f);
}

void tst_SourceCatalog::lentVocabularyReachesSearch()
{
    SearchFilter f;
    f.source = QStringLiteral("gmail");
    // Before anything is lent, the chip shows the bare id and the id is its only pattern. This
    // baseline holds only if no earlier test left words installed.
    QCOMPARE(f.chips().first().label, QStringLiteral("From gmail"));
    QCOMPARE(SearchFilter::sourcePatterns(QStringLiteral("gmail")), QStringList{"gmail"});

    // The feature makes its service once, when asked, and offers it.
    DownloadSourcesFeature feature;
    QVERIFY(!feature.service());
    feature.makeServices();
    SmartDownloadSources* service = feature.sources();
    QVERIFY(service);
    QCOMPARE(feature.service(), static_cast<QObject*>(service));
    QCOMPARE(service->revision(), 0);
    QVERIFY(!service->focusedSourceID());
    // A second call must keep the existing service; a replacement would leave holders of the first
    // pointer with a different or deleted object.
    feature.makeServices();
    QCOMPARE(feature.sources(), service);

    {
        // Created before the lending, so that what it puts back at the closing brace is the
        // earlier vocabulary and not the lent one.
        const KeptSourceWords keep;
        DownloadSourcesFeature::lendVocabulary();
        QCOMPARE(NaturalQueryParser::registeredSources.current()->aliases, SourceCatalog::parserAliases());
        QCOMPARE(NaturalQueryParser::registeredSources.current()->aliases.size(), 30);
        // The filter has not changed since the first check; its label is worked out on each call
        // from the words installed at that moment.
        QCOMPARE(f.chips().first().label, QStringLiteral("From Gmail"));
        QCOMPARE(f.emptyResultsTitle(), QStringLiteral("No files from Gmail"));
        QCOMPARE(SearchFilter::sourcePatterns(QStringLiteral("gmail")).size(), 4);
        // Shows the alias table at work in the parser: the two-word phrase "google mail" is turned
        // into the id gmail.
        QCOMPARE(NaturalQueryParser::parse(QStringLiteral("files from google mail")).source,
                 std::optional<QString>("gmail"));
        f.source = QStringLiteral("Foo Bar");
        QCOMPARE(f.chips().first().label, QStringLiteral("From Foo Bar"));
    }
    // The words and lookups that were installed before come back.
    f.source = QStringLiteral("gmail");
    QCOMPARE(f.chips().first().label, QStringLiteral("From gmail"));
    // The alias list is empty again, so tests or code running later in this process start from
    // plain words.
    QVERIFY(NaturalQueryParser::registeredSources.current()->aliases.isEmpty());
}

// A core application is enough, since QColor is a plain value type and no window is opened.
QTEST_GUILESS_MAIN(tst_SourceCatalog)
#include "tst_sourcecatalog.moc"

// What a caller on the bus may send to each exported method: strings a
// person could type (BusLimits::kMaxStringLength), lists a launcher sends
// (kMaxListItems). Beyond that the call gets a LimitsExceeded error and
// nothing is done; within it, the usual answer. Terms a method joins are held
// to a string's limit as one query. A launcher's "activate" or "run" opens
// only a file that was returned to it, never a path made up, and only while
// its path still names the file returned.
#include "features/intents/IntentsFeature.h"
#include "features/intents/IntentsService.h"
#include "features/intents/KRunnerProvider.h"
#include "features/intents/ShellSearchProvider.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "platform/mpris/MprisService.h"
#include "platform/sessionbus/BusConnection.h"
#include "platform/sessionbus/BusLimits.h"
#include "platform/sessionbus/FakeBus.h"
#include "platform/sessionbus/SessionBus.h"
#include "support/Deadline.h"
#include "support/RecordingWorkspace.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QtTest>

#include <memory>

namespace {

const QString kShellPath = QLatin1String(ShellSearchProvider::objectPath);
// Interface names that outside protocols fix are written out as literals, so a changed name on the
// exporting side makes the calls here fail instead of following the change.
const QString kShellInterface = QStringLiteral("org.gnome.Shell.SearchProvider2");
const QString kRunnerPath = QLatin1String(KRunnerProvider::objectPath);
const QString kRunnerInterface = QStringLiteral("org.kde.krunner1");
const QString kIntentsPath = QLatin1String(IntentsService::objectPath);
const QString kIntentsInterface = QLatin1String(IntentsService::interfaceName);
const QString kMprisPath = QLatin1String(MprisService::objectPath);
const QString kMprisInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The same constant registers the player and addresses the calls to it, so the two cannot drift
// apart.
const QString kMprisName = QStringLiteral("org.mpris.MediaPlayer2.selvane-limits");

// A string of `n` characters that still finds the fixture's PDFs when it is
// allowed: spaces, then the word.
QString text(qsizetype n)
{
    // The word takes 4 of the n characters, so text(4) is just "pdfs" and text(10) is six spaces
    // and then "pdfs". n has to be at least 4, or the result is not n characters long.
    const QString word = QStringLiteral("pdfs");
    return QString(n - word.size(), u' ') + word;
}

QStringList terms(qsizetype n)
{
    // Every term is the same short word, so a refused list is refused for its count and not for a
    // long term. Joined with single spaces, n terms make 5n - 1 characters, which for the accepted
    // rows has to stay within the string limit as well.
    QStringList list;
    for (qsizetype i = 0; i < n; ++i)
        list << QStringLiteral("pdfs");
    return list;
}

// Builds a valid path of exactly n characters, the slash included: objectPath(4) is "/aaa". The
// spaces of text() are not allowed in a D-Bus object path, hence the separate helper.
QDBusObjectPath objectPath(qsizetype n) { return QDBusObjectPath(QStringLiteral("/") + QString(n - 1, u'a')); }

// A player with a current track for MPRIS to show and drive.
class StillPlayer : public MprisPlayer {
public:
    QList<qint64> positions;
    QString identity() const override { return QStringLiteral("Selvane"); }
    QString desktopEntry() const override { return QStringLiteral("com.mirovant.Selvane"); }
    QString playbackStatus() const override { return QStringLiteral("Paused"); }
    QString loopStatus() const override { return QStringLiteral("None"); }
    bool shuffle() const override { return false; }
    double volume() const override { return 1.0; }
    qint64 positionUs() const override { return 0; }
    std::optional<MprisTrack> track() const override
    {
        MprisTrack t;
        t.id = QStringLiteral("/com/mirovant/selvane/track/1");
        t.title = QStringLiteral("tone");
        t.lengthUs = 10'000'000;
        return t;
    }
    bool canGoNext() const override { return false; }
    bool canGoPrevious() const override { return false; }
    bool canPlay() const override { return true; }
    bool canPause() const override { return true; }
    bool canSeek() const override { return true; }
    void next() override {}
    void previous() override {}
    void pause() override {}
    void playPause() override {}
    void stop() override {}
    void play() override {}
    void seek(qint64) override {}
    void setPosition(qint64 us) override { positions << us; }
};

} // namespace

// Runs the real exported objects on a private bus and calls them as a separate client would. The
// fixture is built once in initTestCase and shared by all rows: a library holding two PDFs and a
// text file, the search over it, the intents that use the search, and the exporters on one
// connection. The launchers' providers get the recording workspace, so a test sees what would have
// been opened. Results returned in one row can still be known to a provider in the next; only the
// workspace's records are cleared between rows.
class tst_BusLimits : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_home;
    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<SearchController> m_search;
    std::unique_ptr<PrivateBus> m_bus;
    // The serving side's connection, which owns the service name and carries every exported
    // object. Calls use another connection named "client", so they pass through the bus daemon
    // like those of another process.
    std::optional<QDBusConnection> m_instance;
    // Declared ahead of the providers that are constructed with it, as is the player, so both are
    // destroyed after them.
    RecordingWorkspace m_workspace;
    StillPlayer m_player;
    std::unique_ptr<IntentsFeature> m_intents;
    std::unique_ptr<IntentsService> m_service;
    std::unique_ptr<ShellSearchProvider> m_shell;
    std::unique_ptr<KRunnerProvider> m_krunner;
    std::unique_ptr<MprisService> m_mpris;

    // Sends one call and waits for its answer. If the client cannot connect, it returns a default
    // message, which is neither a reply nor an error, so a comparison with either type fails.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(arguments);
        std::optional<QDBusConnection> client = SessionBus::connect(m_bus->address(), QStringLiteral("client"), 5000);
        if (!client)
            return {};
        // The exported objects live in this same thread. BlockWithGui keeps the event loop running
        // during the wait so that they can answer; a plain Block would stall until the 30 second
        // timeout.
        return client->call(m, QDBus::BlockWithGui, 30000);
    }
    // Picks the bus name from the path: the player has a name of its own, while the other three
    // objects share the service name.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments)
    {
        const QString service = path == kMprisPath ? kMprisName : QString::fromLatin1(IntentsService::serviceName);
        return call(service, path, interface, method, arguments);
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::PrivateHome>();
        QVERIFY(m_home->isValid());
        QString previous;
        // Only the first two names end in .pdf, which is why later searches for "pdfs" expect
        // exactly 2 results. The text file is the one that exists in the home but that no search
        // here returns.
        for (const char* name : {"Documents/a.pdf", "Downloads/c.pdf", "Documents/secret.txt"})
            previous = TestSupport::writeFileAfter(previous, m_home->filePath(QLatin1String(name)), "data");
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
        m_store = std::make_unique<LibraryStore>(*m_defaults);
        // The probe is replaced before start(), so loading begins with the fixed answer already in
        // place.
        m_store->healthProbe = [] { return StoreTestSupport::answer(SpotlightHealth::disabled); };
        m_store->start();
        // Searches depend on a loaded library. Without this wait a call could come before the PDFs
        // are known and return fewer than 2.
        QVERIFY(QTest::qWaitFor([&] { return m_store->revision() >= 1 && !m_store->isLoading(); },
                                TestSupport::kDeadlineMs));
        m_state = std::make_unique<AppState>(*m_defaults);
        m_search = std::make_unique<SearchController>(*m_store, *m_state);
        m_intents = std::make_unique<IntentsFeature>();
        // The intents get a plain pointer to the search, which m_search owns. cleanupTestCase
        // takes it back by registering null.
        m_intents->register_(m_search.get());

        m_bus = std::make_unique<PrivateBus>();
        // A skip in initTestCase skips the whole test case, since no row can run without a bus.
        // cleanupTestCase still runs, then with the later members unset.
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not installed");
        m_instance = SessionBus::connect(m_bus->address(), QStringLiteral("instance"), 5000);
        QVERIFY(m_instance);
        // The name is taken before the first client call, because callers address the objects by
        // this name and not by the connection.
        QVERIFY(m_instance->registerService(QLatin1String(IntentsService::serviceName)));
        const BusConnection bus(*m_instance);
        m_service = std::make_unique<IntentsService>(*m_intents);
        QVERIFY(m_service->exportOn(bus));
        m_shell = std::make_unique<ShellSearchProvider>(*m_intents, m_workspace);
        QVERIFY(m_shell->exportOn(bus));
        m_krunner = std::make_unique<KRunnerProvider>(*m_intents, m_workspace);
        QVERIFY(m_krunner->exportOn(bus));
        m_mpris = std::make_unique<MprisService>(m_player, bus, kMprisName);
        QVERIFY(m_mpris->isRegistered());
    }

    // Qt Test calls this before every data row, so checks on opened and revealed speak of the
    // current row alone.
    void init()
    {
        m_workspace.opened.clear();
        m_workspace.revealed.clear();
    }

    void cleanupTestCase()
    {
        // The exporters go first, while the intents, the player and the connection they were built
        // with still exist. Resetting a pointer that was never set does nothing, which covers an
        // initTestCase that stopped early.
        m_mpris.reset();
        m_service.reset();
        m_shell.reset();
        m_krunner.reset();
        if (m_intents)
            m_intents->register_(nullptr);
        // Qt keeps named connections in a list for the whole process, so they are removed by name.
        // The client one is named literally below because call() keeps no handle to it.
        if (m_instance)
            QDBusConnection::disconnectFromBus(m_instance->name());
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // Where it can, a method gets a row exactly at the limit and a row one step beyond, so a limit
    // that is off by one shows. In a refused row one argument is too large and the others are
    // acceptable, so the refusal can be put down to that argument.
    void eachMethodRefusesWhatIsTooLarge_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<bool>("refused");
        constexpr qsizetype most = BusLimits::kMaxStringLength;
        constexpr qsizetype items = BusLimits::kMaxListItems;
        // 1,048,576 characters, one byte each in UTF-8. The sizes of 1 and 8 MiB check that a
        // message far over the limit still gets an error answer and does not cost the connection.
        const qsizetype mib = 1 << 20;
        const QString ok = QStringLiteral("ok");

        QTest::newRow("FindFiles, longest query")
            << kIntentsPath << kIntentsInterface << "FindFiles" << QVariantList{text(most), 5} << false;
        QTest::newRow("FindFiles, one character more")
            << kIntentsPath << kIntentsInterface << "FindFiles" << QVariantList{text(most + 1), 5} << true;
        QTest::newRow("FindFiles, 1 MiB")
            << kIntentsPath << kIntentsInterface << "FindFiles" << QVariantList{text(mib), 5} << true;
        QTest::newRow("FindFiles, 8 MiB")
            << kIntentsPath << kIntentsInterface << "FindFiles" << QVariantList{text(8 * mib), 5} << true;
        // Its only argument is a boolean, so there is nothing to be too large and the row only
        // expects the usual answer.
        QTest::newRow("LatestDownload") << kIntentsPath << kIntentsInterface << "LatestDownload" << QVariantList{false}
                                        << false;
        QTest::newRow("OpenSearch, longest query")
            << kIntentsPath << kIntentsInterface << "OpenSearch" << QVariantList{text(most)} << false;
        QTest::newRow("OpenSearch, 8 MiB")
            << kIntentsPath << kIntentsInterface << "OpenSearch" << QVariantList{text(8 * mib)} << true;

        QTest::newRow("GetInitialResultSet, most terms")
            << kShellPath << kShellInterface << "GetInitialResultSet" << QVariantList{terms(items)} << false;
        QTest::newRow("GetInitialResultSet, one term more")
            << kShellPath << kShellInterface << "GetInitialResultSet" << QVariantList{terms(items + 1)} << true;
        QTest::newRow("GetInitialResultSet, a long term") << kShellPath << kShellInterface << "GetInitialResultSet"
                                                          << QVariantList{QStringList{text(most + 1)}} << true;
        // The previous results count too, although the search terms beside them are short.
        QTest::newRow("GetSubsearchResultSet, long previous")
            << kShellPath << kShellInterface << "GetSubsearchResultSet"
            << QVariantList{QStringList{text(mib)}, terms(1)} << true;
        QTest::newRow("GetSubsearchResultSet, many terms")
            << kShellPath << kShellInterface << "GetSubsearchResultSet" << QVariantList{terms(1), terms(10000)} << true;
        // The ids name no returned file. The row shows that a full list is accepted, not that any
        // metadata comes back.
        QTest::newRow("GetResultMetas, most ids")
            << kShellPath << kShellInterface << "GetResultMetas" << QVariantList{terms(items)} << false;
        QTest::newRow("GetResultMetas, one id more")
            << kShellPath << kShellInterface << "GetResultMetas" << QVariantList{terms(items + 1)} << true;
        // 0u matters: the method's last argument is an unsigned 32-bit integer on the bus, and
        // QtDBus matches methods by argument types, so a plain 0 would go out as a signed integer
        // and miss it.
        QTest::newRow("ActivateResult, long id")
            << kShellPath << kShellInterface << "ActivateResult" << QVariantList{text(most + 1), terms(1), 0u} << true;
        QTest::newRow("ActivateResult, many terms")
            << kShellPath << kShellInterface << "ActivateResult" << QVariantList{ok, terms(items + 1), 0u} << true;
        QTest::newRow("LaunchSearch, most terms")
            << kShellPath << kShellInterface << "LaunchSearch" << QVariantList{terms(items), 0u} << false;
        QTest::newRow("LaunchSearch, long term")
            << kShellPath << kShellInterface << "LaunchSearch" << QVariantList{QStringList{text(8 * mib)}, 0u} << true;

        // Terms that each fit but join into one query longer than a string may be.
        const QStringList joinedLongest{text(most / 2 - 1), text(most / 2)};
        // The separator between terms counts. If the limit were 100, the pair above would give 49
        // + 1 + 50 = 100 and fit, while this one gives 50 + 1 + 50 = 101. The sums meet the limit
        // exactly only when it is even, since most / 2 rounds down.
        const QStringList joinedOneMore{text(most / 2), text(most / 2)};
        // Both the count and each single term are at their limit and so allowed; only the joined
        // length is too large. A check of each limit by itself would let this list through.
        QStringList joinedMost;
        for (qsizetype i = 0; i < items; ++i)
            joinedMost << text(most);
        QTest::newRow("GetInitialResultSet, terms joined to the longest query")
            << kShellPath << kShellInterface << "GetInitialResultSet" << QVariantList{joinedLongest} << false;
        QTest::newRow("GetInitialResultSet, terms joined one character longer")
            << kShellPath << kShellInterface << "GetInitialResultSet" << QVariantList{joinedOneMore} << true;
        QTest::newRow("GetInitialResultSet, most terms of the longest string")
            << kShellPath << kShellInterface << "GetInitialResultSet" << QVariantList{joinedMost} << true;
        QTest::newRow("GetSubsearchResultSet, terms joined one character longer")
            << kShellPath << kShellInterface << "GetSubsearchResultSet" << QVariantList{terms(1), joinedOneMore}
            << true;
        QTest::newRow("GetSubsearchResultSet, most terms of the longest string")
            << kShellPath << kShellInterface << "GetSubsearchResultSet" << QVariantList{terms(1), joinedMost} << true;
        QTest::newRow("LaunchSearch, terms joined to the longest query")
            << kShellPath << kShellInterface << "LaunchSearch" << QVariantList{joinedLongest, 0u} << false;
        QTest::newRow("LaunchSearch, terms joined one character longer")
            << kShellPath << kShellInterface << "LaunchSearch" << QVariantList{joinedOneMore, 0u} << true;
        QTest::newRow("LaunchSearch, most terms of the longest string")
            << kShellPath << kShellInterface << "LaunchSearch" << QVariantList{joinedMost, 0u} << true;

        QTest::newRow("Match, longest query")
            << kRunnerPath << kRunnerInterface << "Match" << QVariantList{text(most)} << false;
        QTest::newRow("Match, one character more")
            << kRunnerPath << kRunnerInterface << "Match" << QVariantList{text(most + 1)} << true;
        QTest::newRow("Match, 8 MiB") << kRunnerPath << kRunnerInterface << "Match" << QVariantList{text(8 * mib)}
                                      << true;
        QTest::newRow("Run, long id") << kRunnerPath << kRunnerInterface << "Run" << QVariantList{text(most + 1), ok}
                                      << true;
        QTest::newRow("Run, long action")
            << kRunnerPath << kRunnerInterface << "Run" << QVariantList{ok, text(mib)} << true;
        // "ok" is within the limits but was never returned as a match. The call gets a normal
        // reply, and the test body checks that nothing was opened.
        QTest::newRow("Run, short") << kRunnerPath << kRunnerInterface << "Run" << QVariantList{ok, ok} << false;

        // The id has to be wrapped as an object path and the position given as 64 bits, because
        // SetPosition takes those D-Bus types. The path is not the player's current track; the row
        // asks only for a reply.
        QTest::newRow("SetPosition, longest track id")
            << kMprisPath << kMprisInterface << "SetPosition"
            << QVariantList{QVariant::fromValue(objectPath(most)), qlonglong(0)} << false;
        QTest::newRow("SetPosition, track id too long")
            << kMprisPath << kMprisInterface << "SetPosition"
            << QVariantList{QVariant::fromValue(objectPath(most + 1)), qlonglong(0)} << true;
    }
    // Sends the row's call, checks the kind of answer, then makes a small ordinary call to show
    // that the service survived.
    void eachMethodRefusesWhatIsTooLarge()
    {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, method);
        QFETCH(QVariantList, arguments);
        QFETCH(bool, refused);
        const QDBusMessage answer = call(path, interface, method, arguments);
        if (refused) {
            QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
            // The name is compared as well, because an unknown method or a timeout would also
            // arrive as an error message.
            QCOMPARE(answer.errorName(), QLatin1String(BusLimits::kErrorName));
        } else {
            QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(answer.errorMessage()));
        }
        // Holds for accepted rows as well: none of them passes an id that a search returned.
        QVERIFY(m_workspace.opened.isEmpty());
        // The application still answers after it.
        const QDBusMessage after = call(kIntentsPath, kIntentsInterface, QStringLiteral("FindFiles"), {text(4), 5});
        QCOMPARE(after.type(), QDBusMessage::ReplyMessage);
        // a.pdf and c.pdf. The query is the bare word and the maximum of 5 leaves room for both,
        // so a smaller number means that the search itself suffered.
        QCOMPARE(after.arguments().at(0).toStringList().size(), 2);
    }

    // Calls BusLimits::fits directly, without the bus, so it can try shapes that the exported
    // methods above do not take. The sizes 5000 and 65 are plain numbers, not taken from
    // BusLimits: raise a limit to one of them or beyond and the row expecting a refusal fails.
    void theLimitsMeasureWhatIsNested_data()
    {
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<bool>("fits");
        QVariantMap small{{QStringLiteral("key"), QStringLiteral("value")}};
        // The long string sits inside a QDBusVariant inside a map, so a check that looks only at
        // the outer value, or only at plain strings, would miss it.
        QVariantMap longValue{{QStringLiteral("key"), QVariant::fromValue(QDBusVariant(text(5000)))}};
        QVariantMap many;
        // Each key differs, "0" to "64", because inserting an existing key would replace its entry
        // and leave the map smaller than 65.
        for (int i = 0; i < 65; ++i)
            many.insert(QString::number(i), i);
        // A large number is not a large argument: only lengths and counts are limited.
        QTest::newRow("number") << QVariant(qlonglong(1) << 60) << true;
        QTest::newRow("map") << QVariant(small) << true;
        QTest::newRow("map, long value in a variant") << QVariant(longValue) << false;
        QTest::newRow("map, too many entries") << QVariant(many) << false;
        QTest::newRow("bytes, too many") << QVariant(QByteArray(5000, 'x')) << false;
        // The outer and the inner list have one item each, so only going down to the string finds
        // what is too long.
        QTest::newRow("list in a list") << QVariant(QVariantList{QVariantList{text(5000)}}) << false;
    }
    void theLimitsMeasureWhatIsNested()
    {
        QFETCH(QVariant, argument);
        QFETCH(bool, fits);
        QString why;
        QCOMPARE(BusLimits::fits(argument, &why), fits);
        // A reason is given exactly when the value does not fit; an accepted value leaves the text
        // empty.
        QCOMPARE(why.isEmpty(), fits);
    }

    // Activate and run open what was returned, and nothing else: not an
    // existing file of the home that no search gave, not a system file.
    void onlyReturnedResultsAreOpened_data()
    {
        QTest::addColumn<QString>("launcher");
        QTest::newRow("shell search") << "shell";
        QTest::newRow("runner") << "runner";
    }
    void onlyReturnedResultsAreOpened()
    {
        QFETCH(QString, launcher);
        const bool shell = launcher == QLatin1String("shell");
        const QString secret = m_home->filePath(QStringLiteral("Documents/secret.txt"));
        // Sends the id through whichever launcher the row names. The action reaches the runner
        // only; the shell's call has no such argument.
        auto activate = [&](const QString& id, const QString& action = QString()) {
            const QDBusMessage answer = shell
                ? call(kShellPath, kShellInterface, QStringLiteral("ActivateResult"), {id, terms(1), 0u})
                : call(kRunnerPath, kRunnerInterface, QStringLiteral("Run"), {id, action});
            // The macro sits in a lambda, so on failure it records the failure and returns from
            // the lambda, while the test function around it goes on.
            QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        };
        // Three kinds of path that no search returned: a file of the library's home, a system file
        // and the home directory itself. Each call still gets a normal reply, so the proof is in
        // the workspace's lists.
        for (const QString& made : {secret, QStringLiteral("/etc/passwd"), m_home->path()})
            activate(made);
        // For the runner this tries the second way to reach a file, showing it in its folder. For
        // the shell it repeats the plain call.
        activate(secret, QStringLiteral("reveal"));
        QVERIFY(m_workspace.opened.isEmpty());
        QVERIFY(m_workspace.revealed.isEmpty());
        if (shell) {
            const QDBusMessage metas =
                call(kShellPath, kShellInterface, QStringLiteral("GetResultMetas"), {QStringList{secret}});
            QCOMPARE(metas.type(), QDBusMessage::ReplyMessage);
            // An unknown id is left out of the answer, not reported as an error, so the caller
            // learns nothing about the file.
            QVERIFY(qdbus_cast<QList<QVariantMap>>(metas.arguments().at(0)).isEmpty());
        }

        // A result the launcher was given opens.
        QStringList ids;
        if (shell) {
            const QDBusMessage found =
                call(kShellPath, kShellInterface, QStringLiteral("GetInitialResultSet"), {terms(1)});
            ids = found.arguments().at(0).toStringList();
        } else {
            const QDBusMessage found = call(kRunnerPath, kRunnerInterface, QStringLiteral("Match"), {text(4)});
            for (const KRunnerMatch& m : qdbus_cast<QList<KRunnerMatch>>(found.arguments().at(0)))
                ids << m.id;
        }
        // Confirms that the text file was not returned, which the refusals before and after rest
        // on.
        QCOMPARE(ids.size(), 2);
        QVERIFY(!ids.contains(secret));
        activate(ids.first());
        // The id is the file's local path, so it converts directly to the URL that should have
        // been opened.
        QCOMPARE(m_workspace.opened, QList<QUrl>{QUrl::fromLocalFile(ids.first())});
        // One successful opening must not loosen the check for other paths, so the count stays at
        // 1.
        activate(secret);
        QCOMPARE(m_workspace.opened.size(), 1);
    }

    // A returned id opens only while its path names the file that was
    // returned: not a symlink put in its place later, not another file
    // renamed over it; the returned file put back opens again.
    void aReturnedIdOpensOnlyTheFileReturned_data()
    {
        QTest::addColumn<QString>("launcher");
        QTest::addColumn<bool>("symlink");
        QTest::newRow("shell search, symlink") << "shell" << true;
        QTest::newRow("shell search, other file") << "shell" << false;
        QTest::newRow("runner, symlink") << "runner" << true;
        QTest::newRow("runner, other file") << "runner" << false;
    }
    // Gets a real id from a search, puts something else at its path, activates it, restores the
    // file and activates again. No second search comes between, so the last step relies on the id
    // returned at the start.
    void aReturnedIdOpensOnlyTheFileReturned()
    {
        QFETCH(QString, launcher);
        QFETCH(bool, symlink);
        const bool shell = launcher == QLatin1String("shell");
        QStringList ids;
        if (shell) {
            const QDBusMessage found =
                call(kShellPath, kShellInterface, QStringLiteral("GetInitialResultSet"), {terms(1)});
            ids = found.arguments().at(0).toStringList();
        } else {
            const QDBusMessage found = call(kRunnerPath, kRunnerInterface, QStringLiteral("Match"), {text(4)});
            for (const KRunnerMatch& m : qdbus_cast<QList<KRunnerMatch>>(found.arguments().at(0)))
                ids << m.id;
        }
        QVERIFY(!ids.isEmpty());
        const QString id = ids.first();
        auto activate = [&] {
            const QDBusMessage answer = shell
                ? call(kShellPath, kShellInterface, QStringLiteral("ActivateResult"), {id, terms(1), 0u})
                : call(kRunnerPath, kRunnerInterface, QStringLiteral("Run"), {id, QString()});
            QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        };

        // The returned file moves aside; something else takes its path.
        const QString aside = id + QStringLiteral(".aside");
        // Renaming keeps the same file, only under another name, so it can later go back as the
        // one that was returned. It also frees the path, since QFile::rename does not overwrite an
        // existing target.
        QVERIFY(QFile::rename(id, aside));
        const QString secret = m_home->filePath(QStringLiteral("Documents/secret.txt"));
        if (symlink) {
            // The path now leads to the text file. Comparing the path's text alone would see no
            // difference, as the id itself has not changed.
            QVERIFY(QFile::link(secret, id));
        } else {
            // The replacement is written beside the target and then renamed. The returned file
            // still exists under its aside name, so the two are certainly different files.
            const QString other = id + QStringLiteral(".new");
            TestSupport::writeFile(other, "other");
            QVERIFY(QFile::rename(other, id));
        }
        activate();
        // The outcome is stored and checked only after the files are back. A failing QVERIFY
        // leaves the function at once, and here it would leave the home altered for the following
        // rows.
        const bool refused = m_workspace.opened.isEmpty();
        // For a symlink this removes the link and not the text file it points to. The path has to
        // be free before the returned file can be renamed back.
        QVERIFY(QFile::remove(id));
        QVERIFY(QFile::rename(aside, id));
        QVERIFY(refused);

        activate();
        // Exactly one entry: the refused attempt added nothing, and it did not make the provider
        // forget the id either.
        QCOMPARE(m_workspace.opened, QList<QUrl>{QUrl::fromLocalFile(id)});
    }
};

QTEST_MAIN(tst_BusLimits)
#include "tst_buslimits.moc"

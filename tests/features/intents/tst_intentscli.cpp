/*
 * Puts both ends of the session bus into one process: the three exported services answer on a
 * connection called "instance", and the tests ask them over another called "client" or through the
 * command line. The home, store, bus and feature are made once in initTestCase() and shared, while
 * init() gives each function a new search controller and registers it with the feature. Since the
 * answering side lives here too, a test can send a request and then read m_search or m_state to
 * see what it did. Other functions only parse arguments or look at the registered verbs, and the
 * last one starts the built program as a child process.
 */
#include "features/intents/IntentsCommandLine.h"
#include "features/intents/IntentsFeature.h"
#include "features/intents/IntentsService.h"
#include "features/intents/KRunnerProvider.h"
#include "features/intents/ShellSearchProvider.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "platform/sessionbus/BusConnection.h"
#include "platform/sessionbus/FakeBus.h"
#include "platform/sessionbus/SessionBus.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/feature/FeatureRegistry.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTextStream>
#include <QtTest>

#include <memory>

// Test data columns go through Qt's meta-type system, which has to know the type for addColumn()
// and QFETCH. The macro has to stand outside the class, at global scope.
Q_DECLARE_METATYPE(std::optional<bool>)

// The intents from outside the application: the session-bus interface of the
// running instance and the command line, on a private bus over a fixture
// library of three PDFs and a text file.
class tst_IntentsCli : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    // The connection that owns the service name and carries the exported objects. It is optional
    // because a QDBusConnection has no default constructor, and it stays empty when initTestCase()
    // skips before connecting.
    std::optional<QDBusConnection> m_instance;
    // The feature that answers; the exported objects refer to it.
    std::unique_ptr<IntentsFeature> m_intents;
    // The three services are declared after m_intents, so they are destroyed before the feature
    // they were built on, even if cleanupTestCase() has not released them.
    std::unique_ptr<IntentsService> m_service;
    std::unique_ptr<ShellSearchProvider> m_shell;
    std::unique_ptr<KRunnerProvider> m_krunner;

    // Sends one method call to the service name and returns the reply. Path and interface default
    // to those of IntentsService; the tests for GNOME Shell and KRunner pass their own. If the
    // client cannot connect, the result is a default message of type InvalidMessage, so a caller
    // has to compare the type with ReplyMessage before it reads arguments.
    QDBusMessage call(const QString& method, const QVariantList& arguments,
                      const QString& path = QLatin1String(IntentsService::objectPath),
                      const QString& interface = QLatin1String(IntentsService::interfaceName))
    {
        QDBusMessage m =
            QDBusMessage::createMethodCall(QLatin1String(IntentsService::serviceName), path, interface, method);
        m.setArguments(arguments);
        std::optional<QDBusConnection> client = SessionBus::connect(m_bus->address(), QStringLiteral("client"), 5000);
        if (!client)
            return {};
        // BlockWithGui keeps an event loop running during the wait. The objects that answer live
        // in this same thread, so a plain blocking call would hold up the very answer it waits
        // for. The last argument is the timeout in milliseconds.
        return client->call(m, QDBus::BlockWithGui, 30000);
    }

    // What one run of the command line left behind. An empty status is an outcome of its own: the
    // command did not end the process and the application is to start, as a search without an
    // instance shows.
    struct Run {
        std::optional<int> status;
        QString out;
        QString err;
    };
    // Takes the arguments without the program name and puts "selvane" in front, since run()
    // expects the whole argument list. Output and errors go to separate strings, which lets a test
    // show that a message did not land in the other stream.
    Run runCli(const QStringList& arguments, const QString& busAddress)
    {
        Run r;
        QTextStream out(&r.out);
        QTextStream err(&r.err);
        r.status = IntentsCommandLine::run(QStringList{QStringLiteral("selvane")} + arguments, *m_intents, busAddress,
                                           out, err);
        return r;
    }

private slots:
    // The order matters: files first, then the window and the loaded store, then the feature, and
    // the bus last, because each service is built on the feature and exported on an open
    // connection.
    void initTestCase()
    {
        QVERIFY(makeHome());
        // Each file is written after the one before it, so arrival follows the order of the list.
        // Downloads/c.pdf is the last of the three PDFs, which is why later tests expect it as the
        // latest download and as the first result.
        QString previous;
        for (const char* name : {"Documents/a.pdf", "Documents/b.pdf", "Downloads/c.pdf", "Documents/notes.txt"})
            previous = TestSupport::writeFileAfter(previous, m_home->filePath(QLatin1String(name)), "data");
        makeWindow({.search = true});
        QVERIFY(StoreTestSupport::load(*m_store));
        m_intents = std::make_unique<IntentsFeature>();

        m_bus = std::make_unique<PrivateBus>();
        // A skip in initTestCase() skips all the test functions, also those that need no bus.
        // cleanupTestCase() still runs and has to cope with what was not made.
        if (m_bus->address().isEmpty())
            QSKIP("dbus-daemon is not installed");
        m_instance = SessionBus::connect(m_bus->address(), QStringLiteral("instance"), 5000);
        QVERIFY(m_instance);
        // Calls are addressed to the service name and reach the connection that owns it, so the
        // name and the exported objects have to be on the same connection.
        QVERIFY(m_instance->registerService(QLatin1String(IntentsService::serviceName)));
        m_service = std::make_unique<IntentsService>(*m_intents);
        QVERIFY(m_service->exportOn(BusConnection(*m_instance)));
        m_shell = std::make_unique<ShellSearchProvider>(*m_intents);
        QVERIFY(m_shell->exportOn(BusConnection(*m_instance)));
        m_krunner = std::make_unique<KRunnerProvider>(*m_intents);
        QVERIFY(m_krunner->exportOn(BusConnection(*m_instance)));
    }

    // Qt Test calls this before each row of a data-driven test as well, so the rows do not share a
    // controller either. The store and the state do carry over from one function to the next.
    void init()
    {
        // A window search of its own for each function: what an earlier one
        // searched for stays out of the next.
        m_search = std::make_unique<SearchController>(*m_store, *m_state, SearchController::defaultDebounceInterval);
        m_intents->register_(m_search.get());
    }

    // The feature outlives the function, so both things a test may leave in it are taken out. A
    // waiting phrase such as "videos" would otherwise run as soon as init() registers the next
    // controller.
    void cleanup()
    {
        m_intents->register_(nullptr);
        m_intents->setPendingSearch(std::nullopt);
    }

    // The exported objects go while their connection is still open. Qt keeps connections by name,
    // so dropping the QDBusConnection value would not close them; disconnecting by name does.
    void cleanupTestCase()
    {
        m_service.reset();
        m_shell.reset();
        m_krunner.reset();
        if (m_instance)
            QDBusConnection::disconnectFromBus(m_instance->name());
        // call() opens this one under a fixed name and leaves it open, so it is closed once here
        // at the end.
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // Limits below 1 count as 1, and one far above the number of matches gives all three PDFs. The
    // text file in the fixture must not turn up in any row.
    void findFilesOverTheBusClampsTheLimit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("files");
        QTest::newRow("zero is one") << qint64(0) << 1;
        QTest::newRow("negative is one") << qint64(-7) << 1;
        QTest::newRow("two") << qint64(2) << 2;
        QTest::newRow("largest int") << qint64(std::numeric_limits<int>::max()) << 3;
    }
    void findFilesOverTheBusClampsTheLimit()
    {
        QFETCH(qint64, limit);
        QFETCH(int, files);
        // The method takes a 32-bit integer on the bus, hence the cast from the wider column. A
        // new row has to stay within the range of int, or the cast would send another number than
        // the row names.
        const QDBusMessage answer = call(QStringLiteral("FindFiles"), {QStringLiteral("find my pdfs"), int(limit)});
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        const QStringList paths = answer.arguments().at(0).toStringList();
        QCOMPARE(paths.size(), files);
        for (const QString& p : paths)
            QVERIFY(p.endsWith(QStringLiteral(".pdf")));
        // The sentence counts the files returned, not those that match: with limit 2 and three
        // PDFs it says "Found 2 files". The singular text has no place marker, so arg() leaves it
        // unchanged.
        QCOMPARE(answer.arguments().at(1).toString(),
                 QString::fromUtf8(files == 1 ? "Found 1 file for \u201Cfind my pdfs\u201D."
                                              : "Found %1 files for \u201Cfind my pdfs\u201D.")
                     .arg(files));
        // The window's search was not used.
        QVERIFY(m_search->session().filter().isEmpty());
        QVERIFY(m_search->session().results().isEmpty());
    }

    void aLongQueryIsJustData()
    {
        // As long as a query may be (tst_buslimits has what is longer).
        const QString query = QString(u'x').repeated(4091) + QStringLiteral(" pdfs");
        // 4091 letters and the five characters of " pdfs" make 4096. The size is compared so that
        // an edit to the line above cannot quietly move the test off the limit.
        QCOMPARE(query.size(), 4096);
        const QDBusMessage answer = call(QStringLiteral("FindFiles"), {query, 20});
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        QVERIFY(answer.arguments().at(0).toStringList().isEmpty());
        // Quotes, a comment mark and a format specifier travel as plain text. Only the kind of
        // reply is checked here, not what was found.
        const QDBusMessage quoted = call(QStringLiteral("FindFiles"), {QStringLiteral("'; DROP TABLE x; -- \"%s"), 5});
        QCOMPARE(quoted.type(), QDBusMessage::ReplyMessage);
    }

    void latestDownloadAndOpenSearchOverTheBus()
    {
        // The reply holds the path first and the sentence for the user second.
        const QDBusMessage latest = call(QStringLiteral("LatestDownload"), {false});
        QCOMPARE(latest.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(latest.arguments().at(0).toString(), m_home->filePath(QStringLiteral("Downloads/c.pdf")));
        QCOMPARE(latest.arguments().at(1).toString(), QString::fromUtf8("Your latest download is \u201Cc.pdf\u201D."));

        const QDBusMessage open = call(QStringLiteral("OpenSearch"), {QStringLiteral("search for pdfs")});
        QCOMPARE(open.type(), QDBusMessage::ReplyMessage);
        // The leading "search for" is dropped before the text reaches the window's search. The
        // service runs in this process, so the result shows directly in m_search and m_state.
        QCOMPARE(m_search->searchText(), QStringLiteral("pdfs"));
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));
    }

    void gnomeShellsSearchProviderFindsFiles()
    {
        // This provider has its own object path and interface under the same service name, so each
        // call below passes both in place of the defaults.
        const QString path = QLatin1String(ShellSearchProvider::objectPath);
        const QString iface = QStringLiteral("org.gnome.Shell.SearchProvider2");
        const QDBusMessage initial =
            call(QStringLiteral("GetInitialResultSet"), {QStringList{"my", "pdfs"}}, path, iface);
        QCOMPARE(initial.type(), QDBusMessage::ReplyMessage);
        const QStringList ids = initial.arguments().at(0).toStringList();
        QCOMPARE(ids.size(), 3);
        // The result ids are the file paths themselves, newest first. That is what allows
        // GetResultMetas to be asked about a path further down.
        QCOMPARE(ids.first(), m_home->filePath(QStringLiteral("Downloads/c.pdf")));

        const QDBusMessage sub =
            call(QStringLiteral("GetSubsearchResultSet"), {ids, QStringList{"pdfs", "music"}}, path, iface);
        QCOMPARE(sub.type(), QDBusMessage::ReplyMessage);

        // Two ids go in and one description comes out: an id with no file behind it is left out
        // and does not turn the call into an error.
        const QDBusMessage metas =
            call(QStringLiteral("GetResultMetas"), {QStringList{ids.first(), "/no/such/file"}}, path, iface);
        QCOMPARE(metas.type(), QDBusMessage::ReplyMessage);
        // A list of maps arrives as a QDBusArgument still to be unpacked, so toList() would not
        // do; qdbus_cast reads it into the given type.
        const auto list = qdbus_cast<QList<QVariantMap>>(metas.arguments().at(0));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().value(QStringLiteral("name")).toString(), QStringLiteral("c.pdf"));
        QCOMPARE(list.first().value(QStringLiteral("id")).toString(), ids.first());

        // More results: the main window's search.
        const QDBusMessage launch =
            call(QStringLiteral("LaunchSearch"), {QStringList{"find", "pdfs"}, 0u}, path, iface);
        // The 0u in the call makes the argument an unsigned 32-bit integer, as the interface
        // declares it; a plain 0 would go out as a signed one.
        QCOMPARE(launch.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(m_search->searchText(), QStringLiteral("pdfs"));
    }

    void kRunnersRunnerFindsFiles()
    {
        const QString path = QLatin1String(KRunnerProvider::objectPath);
        const QString iface = QStringLiteral("org.kde.krunner1");
        const QDBusMessage actions = call(QStringLiteral("Actions"), {}, path, iface);
        QCOMPARE(actions.type(), QDBusMessage::ReplyMessage);
        const auto actionList = qdbus_cast<QList<KRunnerProvider::RunnerAction>>(actions.arguments().at(0));
        QCOMPARE(actionList.size(), 1);
        QCOMPARE(actionList.first().text, QStringLiteral("Show in File Manager"));

        const QDBusMessage match = call(QStringLiteral("Match"), {QStringLiteral("pdfs")}, path, iface);
        QCOMPARE(match.type(), QDBusMessage::ReplyMessage);
        // One match is a structure of three strings, an integer, a double and a map from strings
        // to variants. The signature is compared as well as the contents, because KRunner reads
        // the message by these types.
        QCOMPARE(match.signature(), QStringLiteral("a(sssida{sv})"));
        const auto matches = qdbus_cast<QList<KRunnerProvider::RunnerMatch>>(match.arguments().at(0));
        QCOMPARE(matches.size(), 3);
        QCOMPARE(matches.first().text, QStringLiteral("c.pdf"));
        // KRunner orders matches by relevance, so the newest file has to carry a higher value than
        // the oldest to stay ahead of it.
        QVERIFY(matches.first().relevance > matches.last().relevance);

        // A verb with nothing after it describes no files. The answer is a normal reply with an
        // empty list, not an error.
        const QDBusMessage nothing = call(QStringLiteral("Match"), {QStringLiteral("find")}, path, iface);
        QCOMPARE(nothing.type(), QDBusMessage::ReplyMessage);
        QVERIFY(qdbus_cast<QList<KRunnerProvider::RunnerMatch>>(nothing.arguments().at(0)).isEmpty());
    }

    void theCommandLineAsksTheRunningInstance()
    {
        const Run find =
            runCli({QStringLiteral("find"), QStringLiteral("pdfs"), QStringLiteral("--limit"), QStringLiteral("2")},
                   m_bus->address());
        // Status 0 means that something was found. Two lines come out although three PDFs match,
        // so the limit reached the instance.
        QCOMPARE(find.status, std::optional<int>(0));
        QCOMPARE(find.out.split(u'\n', Qt::SkipEmptyParts).size(), 2);
        QCOMPARE(find.err, QString());

        const Run latest = runCli({QStringLiteral("latest-download")}, m_bus->address());
        QCOMPARE(latest.status, std::optional<int>(0));
        QCOMPARE(latest.out, m_home->filePath(QStringLiteral("Downloads/c.pdf")) + u'\n');
        QCOMPARE(latest.err, QString());

        const Run none = runCli({QStringLiteral("find"), QStringLiteral("mp3 files")}, m_bus->address());
        // Nothing found is status 1, apart from the 2 of a malformed command. The sentence goes to
        // the error stream, so a script reading paths from the output gets none.
        QCOMPARE(none.status, std::optional<int>(1));
        QVERIFY(none.out.isEmpty());
        QCOMPARE(none.err, QString::fromUtf8("No files match \u201Cmp3 files\u201D.\n"));

        // With an instance, a search is handed over and this process ends.
        const Run search = runCli({QStringLiteral("search"), QStringLiteral("videos")}, m_bus->address());
        QCOMPARE(search.status, std::optional<int>(0));
        // The instance is this process, so the search that was handed over can be read from its
        // controller.
        QCOMPARE(m_search->searchText(), QStringLiteral("videos"));
    }

    void withoutAnInstanceTheCommandLineAnswersByItself()
    {
        // init() has just registered a controller. It is taken away so that the feature has no
        // window search to pass a query to.
        m_intents->register_(nullptr);
        const Run find = runCli({QStringLiteral("find"), QStringLiteral("pdfs")}, QString());
        QCOMPARE(find.status, std::optional<int>(0));
        // No limit is given, so the default of 20 applies and all three PDFs are printed.
        QCOMPARE(find.out.split(u'\n', Qt::SkipEmptyParts).size(), 3);
        // A search starts the application on it.
        const Run search = runCli({QStringLiteral("search"), QStringLiteral("show me videos")}, QString());
        // No status means that the caller goes on to start the application. The phrase waits in
        // the feature without its "show me", ready for the controller that registers later; here
        // cleanup() removes it.
        QCOMPARE(search.status, std::nullopt);
        QCOMPARE(m_intents->pendingSearch(), std::optional<QString>(QStringLiteral("videos")));
    }

    // The query column counts only in rows without an error, since the test compares it only then,
    // while the limit is compared for each command. Rows that are not commands end after the first
    // check, so their last three values are just fillers.
    void commandsAreParsed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("isCommand");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("limit");
        const QString range = QStringLiteral("--limit takes a number from 1 to 200");
        QTest::newRow("not a command") << QStringList{"--self-check"} << false << ""
                                       << "" << 0;
        QTest::newRow("no arguments") << QStringList{} << false << ""
                                      << "" << 0;
        QTest::newRow("find") << QStringList{"find", "last", "week's", "pdfs"} << true << ""
                              << "last week's pdfs" << 20;
        QTest::newRow("limit before the words") << QStringList{"find", "--limit", "3", "pdfs"} << true << ""
                                                << "pdfs" << 3;
        QTest::newRow("largest limit") << QStringList{"find", "pdfs", "--limit", "200"} << true << ""
                                       << "pdfs" << 200;
        // A number out of range is refused, not pulled to the nearest bound, and the limit keeps
        // its default of 20. Over the bus the same kind of value is clamped instead.
        QTest::newRow("limit above") << QStringList{"find", "pdfs", "--limit", "201"} << true << range << "pdfs" << 20;
        QTest::newRow("limit zero") << QStringList{"find", "pdfs", "--limit", "0"} << true << range << "pdfs" << 20;
        // The word after --limit is taken as its value even when it starts with a dash, so the
        // error is about the range and not about an unknown option -5.
        QTest::newRow("limit negative") << QStringList{"find", "pdfs", "--limit", "-5"} << true << range << "pdfs"
                                        << 20;
        QTest::newRow("limit not a number")
            << QStringList{"find", "pdfs", "--limit", "many"} << true << range << "pdfs" << 20;
        QTest::newRow("limit missing") << QStringList{"find", "pdfs", "--limit"} << true << range << "pdfs" << 20;
        QTest::newRow("find, unknown option")
            << QStringList{"find", "pdfs", "--bogus"} << true << "unknown option: --bogus"
            << "pdfs" << 20;
        // The words are joined with single spaces, so the dash comes back as "a - b".
        QTest::newRow("find, a dash alone is a word") << QStringList{"find", "a", "-", "b"} << true << ""
                                                      << "a - b" << 20;
        // After "--" nothing is read as an option any more: --limit becomes a word of the query
        // and the limit stays 20.
        QTest::newRow("find, words after --") << QStringList{"find", "--", "--bogus", "--limit"} << true << ""
                                              << "--bogus --limit" << 20;
        // The limit was read before the missing query was noticed, so it is 3 here and not the
        // default.
        QTest::newRow("find without query") << QStringList{"find", "--limit", "3"} << true << "find needs a query"
                                            << "" << 3;
        QTest::newRow("search, unknown option")
            << QStringList{"search", "pdfs", "--bogus"} << true << "unknown option: --bogus"
            << "pdfs" << 20;
        QTest::newRow("search takes no limit")
            << QStringList{"search", "pdfs", "--limit", "3"} << true << "unknown option: --limit"
            << "pdfs" << 20;
        // Unlike find, search is valid without words; it then asks for the search page alone.
        QTest::newRow("search without query") << QStringList{"search"} << true << ""
                                              << "" << 20;
        QTest::newRow("latest-download, unknown option")
            << QStringList{"latest-download", "--now"} << true << "unknown option: --now"
            << "" << 20;
        QTest::newRow("latest-download stray")
            << QStringList{"latest-download", "now"} << true << "unknown argument: now"
            << "" << 20;
    }
    void commandsAreParsed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, isCommand);
        QFETCH(QString, error);
        QFETCH(QString, query);
        QFETCH(int, limit);
        const auto command = IntentsCommandLine::parse(QStringList{QStringLiteral("selvane")} + arguments);
        QCOMPARE(bool(command), isCommand);
        // With no command there is nothing to look into. The comparison above has already shown
        // that this was expected.
        if (!command)
            return;
        QCOMPARE(command->error, error);
        QCOMPARE(command->limit, limit);
        if (error.isEmpty())
            QCOMPARE(command->query, query);
    }

    // The verbs as the application sees them through the features: only
    // search needs a window (the others run without a display), and a
    // malformed command still says how the verbs are written.
    void verbsAsTheApplicationSeesThem_data()
    {
        // The column has three values: true and false for a known verb, and empty for arguments
        // that are no verb at all.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<bool>>("needsWindow");
        QTest::newRow("find") << QStringList{"find", "pdfs"} << std::optional<bool>(false);
        QTest::newRow("latest-download") << QStringList{"latest-download"} << std::optional<bool>(false);
        QTest::newRow("--list-shortcuts") << QStringList{"--list-shortcuts"} << std::optional<bool>(false);
        QTest::newRow("search") << QStringList{"search", "pdfs"} << std::optional<bool>(true);
        QTest::newRow("search, malformed or not") << QStringList{"search"} << std::optional<bool>(true);
        // Only the first word after the program name can be the verb; "find" in second place does
        // not count.
        QTest::newRow("a word not a verb") << QStringList{"pdfs", "find"} << std::optional<bool>();
        QTest::newRow("no arguments") << QStringList{} << std::optional<bool>();
    }
    void verbsAsTheApplicationSeesThem()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<bool>, needsWindow);
        // Replaces the registered features with this one for the length of the function. Its
        // IntentsFeature has no controller, so the answer cannot depend on a window.
        const FeatureRegistry::Override features({std::make_shared<IntentsFeature>()});
        QCOMPARE(FeatureRegistry::commandNeedsWindow(QStringList{QStringLiteral("selvane")} + arguments), needsWindow);
    }

    void malformedCommandPrintsTheUsage()
    {
        const FeatureRegistry::Override features({std::make_shared<IntentsFeature>()});
        QStringList names;
        for (const CommandLineVerb& verb : FeatureRegistry::commandLineVerbs())
            names << verb.name;
        // The order is compared too; the usage text below lists the verbs in the same order.
        QCOMPARE(names, (QStringList{"find", "latest-download", "search", "--list-shortcuts"}));
        const Run r = runCli({QStringLiteral("find")}, QString());
        // Status 2 marks a command that could not be understood. The output stays empty, and both
        // the reason and the usage go to the error stream.
        QCOMPARE(r.status, std::optional<int>(2));
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err,
                 QStringLiteral("selvane: find needs a query\n"
                                "usage: selvane find \"<query>\" [--limit N]\n"
                                "       selvane latest-download [--reveal]\n"
                                "       selvane search [\"<query>\"]\n"
                                "       selvane --list-shortcuts\n"));
    }

    void theExecutableAnswersBeforeStarting()
    {
        // The program itself: the command runs before the single-instance claim,
        // with no bus and no window.
        const QString binary = qEnvironmentVariable("SELVANE_BINARY");
        if (binary.isEmpty() || !QFile::exists(binary))
            QSKIP("the selvane binary is not built");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child inherits the rest of this process's environment. Only the bus address is
        // replaced, so the program cannot reach a running instance and has to answer by itself.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QLatin1String(SessionBus::unavailableAddress));
        QProcess list;
        list.setProcessEnvironment(env);
        list.start(binary, {QStringLiteral("--list-shortcuts")});
        // waitForFinished() also returns false when the program could not be started, so that case
        // ends here and not in a confusing exit code.
        QVERIFY(list.waitForFinished(TestSupport::kDeadlineMs));
        QCOMPARE(list.exitCode(), 0);
        QVERIFY(QString::fromUtf8(list.readAllStandardOutput())
                    .contains(QString::fromUtf8("\u201CFind files in Selvane\u201D")));

        QProcess find;
        find.setProcessEnvironment(env);
        find.start(binary,
                   {QStringLiteral("find"), QStringLiteral("pdfs"), QStringLiteral("--limit"), QStringLiteral("5")});
        QVERIFY(find.waitForFinished(TestSupport::kDeadlineMs));
        QCOMPARE(find.exitCode(), 0);
        const QStringList paths = QString::fromUtf8(find.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Three paths against a limit of 5: the child searched the fixture's files on its own and
        // left the text file out.
        QCOMPARE(paths.size(), 3);
    }
};

QTEST_MAIN(tst_IntentsCli)
#include "tst_intentscli.moc"

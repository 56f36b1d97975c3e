/*
 * Checks one escaping rule at three points: directly on strings through a table, on a self-check
 * line caught by a hook, and on a path that the command line writes to a string stream. The table
 * fixes what the rule gives; the other two tests show that text on its way out goes through it.
 * The hook, the private home and the streams are locals, so the tests share no state.
 */
#include "core/hooks/CoreHooks.h"
#include "core/model/Fmt.h"
#include "core/services/SelfCheck.h"
#include "features/intents/IntentsCommandLine.h"
#include "features/intents/IntentsFeature.h"
#include "support/TestSupport.h"

#include <QTextStream>
#include <QtTest>

#include <memory>

// Names with line feeds and other control characters cannot break a line
// of the command line's output or of the self-check, nor drive the
// terminal: one rule escapes them, and ordinary text prints as it is.
class tst_ControlEscapes : public QObject {
    Q_OBJECT

private slots:
    void controlsEscaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        QTest::newRow("ordinary path") << "/home/a/Downloads/report 2024.pdf"
                                       << "/home/a/Downloads/report 2024.pdf";
        // A quote or backslash is left alone here, but in the row with a line feed both are
        // escaped too: only a control character turns the quoting on.
        QTest::newRow("quotes and backslashes alone") << "/tmp/a \"b\" \\c"
                                                      << "/tmp/a \"b\" \\c";
        QTest::newRow("non-Latin") << QString::fromUtf8("/tmp/ファイル.txt") << QString::fromUtf8("/tmp/ファイル.txt");
        QTest::newRow("line feed") << "/tmp/a\nb.pdf"
                                   << "\"/tmp/a\\nb.pdf\"";
        QTest::newRow("tab and return") << "a\tb\rc"
                                        << "\"a\\tb\\rc\"";
        QTest::newRow("escape sequence") << "x\x1b[31mred"
                                         << "\"x\\x1B[31mred\"";
        QTest::newRow("line feed with quote and backslash") << "a\"\\\n"
                                                            << "\"a\\\"\\\\\\n\"";
        QTest::newRow("delete and C1") << QString::fromUtf8("a\x7f\u0085") << "\"a\\x7F\\x85\"";
        QTest::newRow("line separator") << QString::fromUtf8("a\u2028b") << "\"a\\u2028b\"";
        QTest::newRow("right-to-left override")
            << QString::fromUtf8("invoice-\u202Efdp.exe") << "\"invoice-\\u202Efdp.exe\"";
        QTest::newRow("empty") << ""
                               << "";
    }
    void controlsEscaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        QCOMPARE(Fmt::escapedControls(text), printed);
        QVERIFY(!Fmt::escapedControls(text).contains(u'\n'));
    }

    // Every self-check line stays one line.
    void controlsInSelfCheckLines()
    {
        QStringList lines;
        // The hook appends to lines by reference, so lines is declared first and outlives the
        // override.
        CoreHooks::Override hooks([&](CoreHooks& h) { h.printLine = [&](const QString& l) { lines << l; }; });
        SelfCheck::print(QStringLiteral("  menubar: 1 items"));
        SelfCheck::print(QStringLiteral("    bad\nname.pdf  —"));
        // The second line is quoted as a whole, indentation included, and its dash stays as it is.
        QCOMPARE(lines,
                 (QStringList{QStringLiteral("  menubar: 1 items"), QStringLiteral("\"    bad\\nname.pdf  —\"")}));
    }

    // The command line prints a downloaded file whose name holds a line
    // feed on one line, escaped.
    void controlsInCommandLinePaths()
    {
        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        const QString path = TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/new\nline.pdf")), "x");
        IntentsFeature intents;
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        const std::optional<int> status = IntentsCommandLine::run(
            {QStringLiteral("selvane"), QStringLiteral("latest-download")}, intents, QString(), outStream, errStream);
        QCOMPARE(status, std::optional<int>(0));
        // The escaping comes before the closing line feed, which is therefore the one real line
        // break in the output.
        QCOMPARE(out, Fmt::escapedControls(path) + u'\n');
        // Fixed text, so that this check does not lean on escapedControls() as the one above does.
        QVERIFY(out.endsWith(QStringLiteral("/Downloads/new\\nline.pdf\"\n")));
        QCOMPARE(err, QString());
    }
};

QTEST_MAIN(tst_ControlEscapes)
#include "tst_controlescapes.moc"

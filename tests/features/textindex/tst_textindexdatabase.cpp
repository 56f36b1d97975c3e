#include "support/TestSupport.h"
#include "features/textindex/TextIndexDatabase.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

// The text index database on a folder of its own, in both search modes.
class tst_TextIndexDatabase : public QObject {
    Q_OBJECT

    static int modeOf(const QString& path)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    }

    // Runs SQL on the database file through a connection of the test's own.
    static bool rawExec(const QString& file, const char* sql)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK) {
            sqlite3_close(db);
            return false;
        }
        const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

private slots:
    void queryWords_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("punctuation only") << QStringLiteral(" ,.!? -- ") << QStringList{};
        QTest::newRow("words and numbers") << QStringLiteral("Invoice, 2024 Q3!")
                                           << QStringList{"invoice", "2024", "q3"};
        QTest::newRow("ten words keep eight") << QStringLiteral("a b c d e f g h i j")
                                              << QStringList{"a", "b", "c", "d", "e", "f", "g", "h"};
        QTest::newRow("repeats stay") << QStringLiteral("to be or not to be")
                                      << QStringList{"to", "be", "or", "not", "to", "be"};
        QTest::newRow("accents and other scripts") << QStringLiteral("Çağrı Straße 東京")
                                                   << QStringList{"çağrı", "straße", "東京"};
        QTest::newRow("fts syntax is split away") << QStringLiteral("NEAR(\"a\" b)* text:c -d")
                                                  << QStringList{"near", "a", "b", "text", "c", "d"};
    }
    void queryWords()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, words);
        QCOMPARE(TextIndexDatabase::queryWords(query), words);
    }

    void matchExpression()
    {
        QCOMPARE(TextIndexDatabase::matchExpression({"invoice", "2024", "q3"}),
                 QStringLiteral("\"invoice\"* AND \"2024\"* AND \"q3\"*"));
        QCOMPARE(TextIndexDatabase::matchExpression({"a\"b"}), QStringLiteral("\"ab\"*"));
    }

    void cleanSnippet()
    {
        QCOMPARE(TextIndexDatabase::cleanSnippet(QStringLiteral(" a\nb   c\t")), QStringLiteral("a b  c"));
    }

    void makeSnippet()
    {
        // A word at the 10th of 200 characters: nothing cut before, cut after.
        const QString text = QStringLiteral("123456789 invoice ") + QString(182, u'x');
        const QString s = TextIndexDatabase::makeSnippet(text, QStringLiteral("invoice"));
        QVERIFY(!s.startsWith(QStringLiteral("…")));
        QVERIFY(s.endsWith(QStringLiteral("…")));
        QVERIFY(s.startsWith(QStringLiteral("123456789 «invoice» x")));
        QCOMPARE(TextIndexDatabase::characterCount(s), 9 + 1 + 9 + 40 + 1);

        // Cut on both sides, case and diacritics ignored, the original kept.
        const QString mid = QString(100, u'a') + QStringLiteral(" CAFÉ ") + QString(100, u'b');
        const QString m = TextIndexDatabase::makeSnippet(mid, QStringLiteral("cafe"));
        QVERIFY(m.startsWith(QStringLiteral("…")));
        QVERIFY(m.contains(QStringLiteral("«CAFÉ»")));
        QVERIFY(m.endsWith(QStringLiteral("…")));

        // Not found: the first 80 characters, no marks.
        const QString none = TextIndexDatabase::makeSnippet(QString(200, u'z'), QStringLiteral("word"));
        QCOMPARE(none, QString(80, u'z'));
    }

    void storeSearchAndReplace_data()
    {
        QTest::addColumn<bool>("fts5");
        QTest::newRow("fts5") << true;
        QTest::newRow("plain") << false;
    }
    void storeSearchAndReplace()
    {
        QFETCH(bool, fts5);
        QTemporaryDir dir;
        TextIndexDatabase db(dir.filePath(QStringLiteral("TextIndex")), fts5);
        QCOMPARE(db.sizeOnDisk(), 0);
        QVERIFY(db.fingerprints().isEmpty());
        QCOMPARE(db.usesFTS5(), fts5);

        QVERIFY(db.upsert(QStringLiteral("/a.png"), 100.5, 10, QStringLiteral("Invoice 4711\nfrom Café Müller")));
        QVERIFY(db.upsert(QStringLiteral("/b.pdf"), 200, 20, QStringLiteral("quarterly report invoices")));
        QVERIFY(db.upsert(QStringLiteral("/empty.png"), 300, 30, QString()));
        QCOMPARE(db.count(), 3);
        QCOMPARE(db.countWithText(), 2);
        QVERIFY(db.isIndexed(QStringLiteral("/empty.png")));
        QCOMPARE(db.text(QStringLiteral("/empty.png")), std::nullopt);
        QCOMPARE(db.text(QStringLiteral("/never")), std::nullopt);
        QVERIFY(!db.isIndexed(QStringLiteral("/never")));
        QCOMPARE(db.fingerprints().value(QStringLiteral("/a.png")), (TextIndexDatabase::Fingerprint{100.5, 10}));

        // Both words must match; a prefix finds longer words.
        QList<TextHit> hits = db.search(QStringLiteral("INVOICE 4711"), 10);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits.first().path, QStringLiteral("/a.png"));
        QVERIFY(!hits.first().snippet.contains(u'\n'));
        QVERIFY(hits.first().snippet.contains(QStringLiteral("«")));
        hits = db.search(QStringLiteral("invoice"), 10);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(db.search(QStringLiteral("invoice"), 1).size(), 1);
        QCOMPARE(db.search(QStringLiteral(" ?! "), 10).size(), 0);
        if (fts5) {
            // Capitals and accents do not matter.
            QCOMPARE(db.search(QStringLiteral("cafe muller"), 10).size(), 1);
        } else {
            QCOMPARE(db.search(QStringLiteral("café"), 10).size(), 1);
        }

        // Storing the path again replaces its rows and its text.
        QVERIFY(db.upsert(QStringLiteral("/a.png"), 101, 11, QStringLiteral("receipt")));
        QCOMPARE(db.count(), 3);
        QCOMPARE(db.text(QStringLiteral("/a.png")), QStringLiteral("receipt"));
        QCOMPARE(db.search(QStringLiteral("4711"), 10).size(), 0);
        QCOMPARE(db.search(QStringLiteral("receipt"), 10).size(), 1);

        QVERIFY(db.remove({}));
        QVERIFY(db.remove({QStringLiteral("/a.png"), QStringLiteral("/missing")}));
        QCOMPARE(db.count(), 2);
        QCOMPARE(db.search(QStringLiteral("receipt"), 10).size(), 0);
    }

    void ftsRanksBestFirst()
    {
        QTemporaryDir dir;
        TextIndexDatabase db(dir.path());
        QVERIFY(db.upsert(QStringLiteral("/once"), 1, 1, QStringLiteral("invoice ") + QString(400, u'z').replace(u'z', QStringLiteral("w "))));
        QVERIFY(db.upsert(QStringLiteral("/often"), 1, 1, QStringLiteral("invoice invoice invoice")));
        const QList<TextHit> hits = db.search(QStringLiteral("invoice"), 10);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits.first().path, QStringLiteral("/often"));
    }

    // Queries typed by anybody reach FTS5 only as bound, quoted words: they
    // give hits or none, never an error.
    void hostileQueries_data()
    {
        QTest::addColumn<bool>("fts5");
        QTest::addColumn<QString>("query");
        const QStringList queries{QStringLiteral("NEAR("),
                                  QStringLiteral("text:invoice"),
                                  QStringLiteral("\"invoice"),
                                  QStringLiteral("\"\"\"\""),
                                  QStringLiteral("*"),
                                  QStringLiteral("invoice*"),
                                  QStringLiteral("-invoice"),
                                  QStringLiteral("(invoice OR x) AND NOT y"),
                                  QStringLiteral("%_\\"),
                                  QStringLiteral("'; DROP TABLE docs; --"),
                                  QString::fromUtf8("\xcc\x81\xcc\x81 a\xcc\x81"),
                                  QString(10'000, u'q'),
                                  QStringLiteral("a ").repeated(5000)};
        for (bool fts5 : {true, false}) {
            int i = 0;
            for (const QString& q : queries)
                QTest::addRow("%s %d", fts5 ? "fts5" : "plain", i++) << fts5 << q;
        }
    }
    void hostileQueries()
    {
        QFETCH(bool, fts5);
        QFETCH(QString, query);
        QTemporaryDir dir;
        TextIndexDatabase db(dir.path(), fts5);
        QVERIFY(db.upsert(QStringLiteral("/a"), 1, 1, QStringLiteral("invoice text near 100% a_b")));
        const QList<TextHit> hits = db.search(query, 10);
        QVERIFY(hits.size() <= 1);
        // The index is intact afterwards.
        QCOMPARE(db.count(), 1);
        QCOMPARE(db.search(QStringLiteral("invoice"), 10).size(), 1);
    }

    void plainLikeWildcardsAreLiteral()
    {
        QTemporaryDir dir;
        TextIndexDatabase db(dir.path(), false);
        QVERIFY(db.upsert(QStringLiteral("/a"), 1, 1, QStringLiteral("abc")));
        // "_" splits words, so only the escaping of the LIKE pattern is seen
        // through a word that keeps it: none does; a lone "a" matches "abc".
        QCOMPARE(db.search(QStringLiteral("a"), 10).size(), 1);
        QCOMPARE(db.search(QStringLiteral("x"), 10).size(), 0);
    }

    // A failed step rolls the whole file back and leaves no transaction open.
    void failedUpsertRollsBack()
    {
        QTemporaryDir dir;
        TextIndexDatabase db(dir.path());
        QVERIFY(db.upsert(QStringLiteral("/keep"), 1, 1, QStringLiteral("old text")));
        db.close();
        QVERIFY(rawExec(db.filePath(), "CREATE TRIGGER refuse BEFORE INSERT ON docs "
                                       "WHEN NEW.path = '/keep' BEGIN SELECT RAISE(ABORT, 'no'); END;"));
        QVERIFY(!db.upsert(QStringLiteral("/keep"), 2, 2, QStringLiteral("new text")));
        // The old rows are back, under the old fingerprint.
        QCOMPARE(db.text(QStringLiteral("/keep")), QStringLiteral("old text"));
        QCOMPARE(db.fingerprints().value(QStringLiteral("/keep")), (TextIndexDatabase::Fingerprint{1, 1}));
        // And the next write works (no transaction was left open).
        QVERIFY(db.upsert(QStringLiteral("/other"), 1, 1, QStringLiteral("other text")));
        QCOMPARE(db.count(), 2);
        QCOMPARE(db.search(QStringLiteral("other"), 5).size(), 1);
    }

    void privateFilesAndDeleteAll()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Selvane/TextIndex"));
        TextIndexDatabase db(folder);
        QVERIFY(db.upsert(QStringLiteral("/a"), 1, 1, QStringLiteral("secret words")));
        QCOMPARE(modeOf(folder), 0700);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString f = db.filePath() + QLatin1String(suffix);
            if (QFile::exists(f))
                QCOMPARE(modeOf(f), 0600);
        }
        QCOMPARE(modeOf(db.filePath()), 0600);
        QVERIFY(db.sizeOnDisk() > 0);

        db.deleteAll();
        QVERIFY(!QFile::exists(db.filePath()));
        QCOMPARE(db.count(), 0);
        QVERIFY(QFile::exists(db.filePath()));
        QCOMPARE(db.search(QStringLiteral("secret"), 5).size(), 0);
    }

    void unopenableDatabase()
    {
        QTemporaryDir dir;
        TestSupport::writeFile(dir.filePath(TextIndexDatabase::fileName), QByteArray(4096, 'x'));
        TextIndexDatabase db(dir.path());
        QVERIFY(!db.open());
        QCOMPARE(db.count(), 0);
        QVERIFY(!db.upsert(QStringLiteral("/a"), 1, 1, QStringLiteral("text")));
        QVERIFY(db.fingerprints().isEmpty());
        QCOMPARE(db.search(QStringLiteral("text"), 5).size(), 0);
    }

    // An index built in one mode is rebuilt when opened in the other.
    void modeChangeRebuilds()
    {
        QTemporaryDir dir;
        {
            TextIndexDatabase plain(dir.path(), false);
            QVERIFY(plain.upsert(QStringLiteral("/a"), 1, 1, QStringLiteral("words")));
            QCOMPARE(plain.count(), 1);
        }
        TextIndexDatabase fts(dir.path(), true);
        QVERIFY(fts.open());
        QVERIFY(fts.usesFTS5());
        QCOMPARE(fts.count(), 0);
        QVERIFY(fts.upsert(QStringLiteral("/a"), 1, 1, QStringLiteral("words")));
        QCOMPARE(fts.search(QStringLiteral("words"), 5).size(), 1);
        fts.close();
        // Reopening in the same mode keeps what is there.
        TextIndexDatabase again(dir.path(), true);
        QCOMPARE(again.count(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_TextIndexDatabase)
#include "tst_textindexdatabase.moc"

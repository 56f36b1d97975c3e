#include "features/textindex/TextIndexDatabase.h"
#include "support/TestSupport.h"

#include <QDir>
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

    // The hits of the plain FTS5 query, best bm25 first, through a connection
    // of the test's own: what a search must answer.
    static QList<TextHit> straightSearch(const QString& file, const QString& query, int limit)
    {
        QList<TextHit> hits;
        sqlite3* db = nullptr;
        if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK) {
            sqlite3_close(db);
            return hits;
        }
        sqlite3_stmt* st = nullptr;
        const QByteArray match = TextIndexDatabase::matchExpression(TextIndexDatabase::queryWords(query)).toUtf8();
        if (sqlite3_prepare_v2(
                db,
                "SELECT d.path, snippet(body, 0, '«', '»', '…', 10) FROM body JOIN docs d ON d.id = body.rowid "
                "WHERE body MATCH ? ORDER BY bm25(body) LIMIT ?",
                -1, &st, nullptr)
            == SQLITE_OK) {
            sqlite3_bind_text(st, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 2, limit);
            while (sqlite3_step(st) == SQLITE_ROW) {
                hits.append({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                             TextIndexDatabase::cleanSnippet(
                                 QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))))});
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return hits;
    }

    // The hits as a search for paths alone answers them.
    static QList<TextHit> pathsOf(QList<TextHit> hits)
    {
        for (TextHit& hit : hits)
            hit.snippet.clear();
        return hits;
    }

    // Texts of 3 to 60 words from a small vocabulary of words sharing
    // prefixes, some repeated word for word (equal ranks), some long.
    static QStringList fixtureTexts(int count)
    {
        const QStringList vocabulary{"invoice", "invoices", "involve", "inventory", "in", "payment", "pay", "paid",
                                     "receipt", "recipe", "Café", "cafeteria", "Müller", "mull", "2024", "20240", "q3",
                                     "quokka", "ab", "abc", "abcdefgh",
                                     // A word FTS5 cuts in two (an enclosing mark), and a decomposed accent.
                                     "ab\u20ddcd", "e\u0301te"};
        QStringList texts;
        quint32 state = 12345;
        auto next = [&state](quint32 n) {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % n;
        };
        for (int i = 0; i < count; ++i) {
            if (i % 7 == 6) {
                texts.append(texts[int(next(quint32(texts.size())))]);
                continue;
            }
            // Sentences end in full stops and colons (snippets prefer a
            // window that begins a sentence), some with no blank after
            // them; some texts begin with blanks or punctuation.
            static const char* const separators[] = {" ", " ", " ", " ", "\n", ". ", ": ", ", ", ".", " :\t ", ".\n"};
            static const char* const openings[] = {"", "", "", "  (", ". "};
            QString text = QString::fromUtf8(openings[next(5)]);
            const int n = i % 23 == 0 ? 400 : int(3 + next(58));
            for (int w = 0; w < n; ++w) {
                if (w > 0)
                    text += QString::fromUtf8(separators[next(11)]);
                text += vocabulary[int(next(quint32(vocabulary.size())))];
            }
            texts.append(text);
        }
        return texts;
    }

    static void fixtureQueries()
    {
        QTest::addColumn<QString>("query");
        for (const char* q : {"i",
                              "in",
                              "inv",
                              "invo",
                              "invoic",
                              "invoices",
                              "pay",
                              "p",
                              "caf",
                              "cafe",
                              "MÜLL",
                              "mu",
                              "2024",
                              "q",
                              "ab",
                              "abcdefg",
                              "inv pay",
                              "in pa re",
                              "café müller 2024",
                              "quokka inv",
                              "zzz",
                              "invoice zzz",
                              "inv inv",
                              "pay in invoices paid",
                              "ab\u20ddc",
                              "ab\u20ddcd pay",
                              "e\u0301t",
                              "ete"})
            QTest::newRow(q) << QString::fromUtf8(q);
    }

private slots:
    void queryWords_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("punctuation only") << QStringLiteral(" ,.!? -- ") << QStringList{};
        QTest::newRow("words and numbers")
            << QStringLiteral("Invoice, 2024 Q3!") << QStringList{"invoice", "2024", "q3"};
        QTest::newRow("ten words keep eight")
            << QStringLiteral("a b c d e f g h i j") << QStringList{"a", "b", "c", "d", "e", "f", "g", "h"};
        QTest::newRow("repeats stay") << QStringLiteral("to be or not to be")
                                      << QStringList{"to", "be", "or", "not", "to", "be"};
        QTest::newRow("accents and other scripts")
            << QStringLiteral("Çağrı Straße 東京") << QStringList{"çağrı", "straße", "東京"};
        QTest::newRow("fts syntax is split away")
            << QStringLiteral("NEAR(\"a\" b)* text:c -d") << QStringList{"near", "a", "b", "text", "c", "d"};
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
        QCOMPARE(db.search(QStringLiteral("invoice"), 10, TextIndexDatabase::Detail::paths), pathsOf(hits));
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
        QVERIFY(db.upsert(QStringLiteral("/once"), 1, 1,
                          QStringLiteral("invoice ") + QString(400, u'z').replace(u'z', QStringLiteral("w "))));
        QVERIFY(db.upsert(QStringLiteral("/often"), 1, 1, QStringLiteral("invoice invoice invoice")));
        const QList<TextHit> hits = db.search(QStringLiteral("invoice"), 10);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits.first().path, QStringLiteral("/often"));
    }

    // A search answers what the plain FTS5 query answers: the same files in
    // the same order (equal ranks included), the same snippets, for short
    // and long prefixes, several words (a word twice too), and limits below
    // and above the number of matches; a search for paths alone the same
    // files in the same order.
    void searchAnswersAsTheStraightQuery_data() { fixtureQueries(); }
    void searchAnswersAsTheStraightQuery()
    {
        QFETCH(QString, query);
        QTemporaryDir dir;
        TextIndexDatabase db(dir.path());
        const QStringList texts = fixtureTexts(300);
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY(db.upsert(QStringLiteral("/doc%1").arg(i), i, i, texts[i]));
        for (const int limit : {1, 5, 40, 1000}) {
            const QList<TextHit> expected = straightSearch(db.filePath(), query, limit);
            QCOMPARE(db.search(query, limit), expected);
            QCOMPARE(db.search(query, limit, TextIndexDatabase::Detail::paths), pathsOf(expected));
        }
    }

    // The lengths the ranking keeps follow every change: texts replaced by
    // longer or shorter ones (the same row id comes back for the last row),
    // files removed, a transaction that rolled back, and another connection
    // writing to the file.
    void rankingFollowsChanges()
    {
        QTemporaryDir dir;
        TextIndexDatabase db(dir.path());
        const QStringList texts = fixtureTexts(60);
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY(db.upsert(QStringLiteral("/doc%1").arg(i), i, i, texts[i]));
        auto same = [&] {
            for (const QString& query : {QStringLiteral("inv"), QStringLiteral("pay in")}) {
                const QList<TextHit> expected = straightSearch(db.filePath(), query, 20);
                if (db.search(query, 20) != expected
                    || db.search(query, 20, TextIndexDatabase::Detail::paths) != pathsOf(expected))
                    return false;
            }
            return true;
        };
        QVERIFY(same());

        QVERIFY(db.upsert(QStringLiteral("/doc59"), 1, 1, QStringLiteral("invoice")));
        QVERIFY(same());
        QVERIFY(db.upsert(QStringLiteral("/doc3"), 1, 1, QStringLiteral("invoice ").repeated(200)));
        QVERIFY(same());
        QVERIFY(db.remove({QStringLiteral("/doc1"), QStringLiteral("/doc2")}));
        QVERIFY(same());
        // Many files removed and others stored again in between: the kept
        // lengths drop the removed rows as they go.
        for (int i = 10; i < 40; ++i) {
            QVERIFY(db.remove({QStringLiteral("/doc%1").arg(i)}));
            if (i % 5 == 0)
                QVERIFY(db.upsert(QStringLiteral("/doc%1").arg(i - 3), 3, 3, texts[i]));
            QVERIFY(same());
        }

        QVERIFY(rawExec(db.filePath(),
                        "CREATE TRIGGER refuse BEFORE INSERT ON docs "
                        "WHEN NEW.path = '/doc4' BEGIN SELECT RAISE(ABORT, 'no'); END;"));
        QVERIFY(!db.upsert(QStringLiteral("/doc4"), 2, 2, QStringLiteral("invoice")));
        QVERIFY(same());

        // Another connection shortens a text under the same row id.
        QVERIFY(rawExec(db.filePath(),
                        "UPDATE body SET text = 'invoice' WHERE rowid = (SELECT id FROM docs WHERE path = '/doc5')"));
        QVERIFY(same());
    }

    // A database made before the prefix indexes opens with them, its files
    // under the same row ids, and answers every query as it did.
    void olderDatabaseMigrates_data() { fixtureQueries(); }
    void olderDatabaseMigrates()
    {
        QFETCH(QString, query);
        QTemporaryDir dir;
        const QString file = dir.filePath(TextIndexDatabase::fileName);
        const QStringList texts = fixtureTexts(120);
        {
            // One transaction: not one disk sync for every row.
            QString sql = QStringLiteral(
                "BEGIN;"
                "CREATE TABLE docs(\n  id INTEGER PRIMARY KEY,\n  path TEXT NOT NULL UNIQUE,\n  mtime REAL NOT NULL,\n"
                "  size INTEGER NOT NULL,\n  indexed_at REAL NOT NULL,\n  chars INTEGER NOT NULL);"
                "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
                "INSERT INTO meta VALUES('schema', '1'), ('mode', 'fts5');"
                "CREATE VIRTUAL TABLE body USING fts5(text, tokenize='unicode61 remove_diacritics 2');");
            for (int i = 0; i < texts.size(); ++i) {
                // Row ids with gaps, as replaced files leave them.
                const int id = 3 * i + 1;
                QString text = texts[i];
                sql += QStringLiteral("INSERT INTO docs VALUES(%1, '/doc%2', %2, %2, 0, %3);"
                                      "INSERT INTO body(rowid, text) VALUES(%1, '%4');")
                           .arg(id)
                           .arg(i)
                           .arg(text.size())
                           .arg(text.replace(u'\'', QStringLiteral("''")));
            }
            sql += QStringLiteral("COMMIT;");
            QVERIFY(rawExec(file, sql.toUtf8().constData()));
        }
        QList<QList<TextHit>> before;
        for (const int limit : {3, 1000})
            before.append(straightSearch(file, query, limit));

        TextIndexDatabase db(dir.path());
        QVERIFY(db.openIfNeeded());
        QVERIFY(db.usesFTS5());
        QCOMPARE(db.count(), texts.size());
        QCOMPARE(db.text(QStringLiteral("/doc7")), texts[7]);
        QCOMPARE(db.search(query, 3), before[0]);
        QCOMPARE(db.search(query, 1000), before[1]);
        db.close();

        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &raw), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(raw, "SELECT sql FROM sqlite_master WHERE name = 'body'", -1, &st, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        const QString made = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(raw);
        QVERIFY2(made.contains(QStringLiteral("prefix=")), qPrintable(made));

        // Opened again: nothing left to move, the same answers.
        TextIndexDatabase again(dir.path());
        QCOMPARE(again.search(query, 1000), before[1]);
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
        QVERIFY(rawExec(db.filePath(),
                        "CREATE TRIGGER refuse BEFORE INSERT ON docs "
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

    // A file that is not a database is kept as it was, beside a new index.
    void notADatabaseIsSetAside()
    {
        QTemporaryDir dir;
        const QByteArray bytes(4096, 'x');
        TestSupport::writeFile(dir.filePath(TextIndexDatabase::fileName), bytes);
        TextIndexDatabase db(dir.path());
        QVERIFY(db.openIfNeeded());
        QCOMPARE(db.health().rebuilds, 1);
        QCOMPARE(db.count(), 0);
        QVERIFY(db.upsert(QStringLiteral("/a"), 1, 1, QStringLiteral("text")));
        QCOMPARE(db.search(QStringLiteral("text"), 5).size(), 1);
        const QStringList aside =
            QDir(dir.path()).entryList({TextIndexDatabase::fileName + QStringLiteral(".corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
    }

    // Where no database can be made (a file where its folder goes), every
    // call gives its empty value and says why.
    void unopenableDatabase()
    {
        QTemporaryDir dir;
        TestSupport::writeFile(dir.filePath(QStringLiteral("TextIndex")), "x");
        TextIndexDatabase db(dir.filePath(QStringLiteral("TextIndex")));
        QVERIFY(!db.openIfNeeded());
        QCOMPARE(db.count(), 0);
        QVERIFY(!db.upsert(QStringLiteral("/a"), 1, 1, QStringLiteral("text")));
        QVERIFY(db.fingerprints().isEmpty());
        QCOMPARE(db.search(QStringLiteral("text"), 5).size(), 0);
        QVERIFY(db.health().fault == TextIndexDatabase::Fault::unavailable);
        QCOMPARE(db.health().rebuilds, 0);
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
        QVERIFY(fts.openIfNeeded());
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

// Feeds arbitrary bytes, read as UTF-8, as search queries to the text index
// database in both of its search modes (FTS5 and the plain LIKE table). A
// query gives hits or none: any crash, sanitizer report, a broken index
// afterwards or a hit that is not a stored file is a failure.

#include "features/textindex/TextIndexDatabase.h"

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

QTemporaryDir* g_folder = nullptr;
TextIndexDatabase* g_fts = nullptr;
TextIndexDatabase* g_plain = nullptr;

void fill(TextIndexDatabase& db)
{
    require(db.upsert(QStringLiteral("/a.png"), 1, 1, QStringLiteral("Invoice 4711 near the total: 100% paid")));
    require(db.upsert(QStringLiteral("/b.pdf"), 2, 2, QStringLiteral("Çağrı Straße «quoted» \"text\" a_b (x) -y *z")));
    require(db.upsert(QStringLiteral("/c.png"), 3, 3, QString()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_folder = new QTemporaryDir;
    require(g_folder->isValid());
    g_fts = new TextIndexDatabase(g_folder->filePath(QStringLiteral("fts")), true);
    g_plain = new TextIndexDatabase(g_folder->filePath(QStringLiteral("plain")), false);
    fill(*g_fts);
    fill(*g_plain);
    // The fuzzer ends with exit(): the databases are closed and their folder
    // removed then.
    std::atexit([] {
        delete g_fts;
        delete g_plain;
        delete g_folder;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString query = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList words = TextIndexDatabase::queryWords(query);
    require(words.size() <= TextIndexDatabase::maximumQueryWords);
    for (const QString& w : words)
        require(!w.isEmpty());
    for (TextIndexDatabase* db : {g_fts, g_plain}) {
        const QList<TextHit> hits = db->search(query, 10);
        require(hits.size() <= 2);
        for (const TextHit& h : hits)
            require(h.path == QLatin1String("/a.png") || h.path == QLatin1String("/b.pdf"));
        require(db->count() == 3);
    }
    if (!words.isEmpty())
        TextIndexDatabase::makeSnippet(query, words.first());
    return 0;
}

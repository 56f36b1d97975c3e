// The text index, measured.
//
//   bench_textindex <work folder> [--docs N] [--queries N] [--pairs N] [--skip-recognition]
//                   [--only-whole-processes] [--skip-search] [--only-search]
//
// --only-search runs part 3 alone, FTS5 only, on an index kept in the work
// folder between runs (made once for each number of documents), so that two
// builds can be run in turns against the same stored documents.
//
// 1. Recognition: per-file latency and files a minute of the recognition
//    helper ($SELVANE_DECODER, kept running, its engine made once) on generated
//    1080p screenshots with text (light and dark), 12-megapixel photos with a
//    sign in them and a 12-page scanned PDF (pictures of text only), beside the
//    `tesseract` command-line tool on the same files (for the PDF: its pages
//    rendered as the helper renders them) on one core (OMP_THREAD_LIMIT=1) and
//    as it runs by default. The planted words found tell the two apart in
//    quality too. Also the helper's first file (its start) and peak memory.
//    Then whole processes against whole processes, interleaved (A B A B …,
//    after one warm-up pair): the helper run once for the file
//    (`selvane-decode -- text FILE 1x1 0`) against one `tesseract` process
//    given the same pages (a list file for the PDF's pages), same languages,
//    each as it runs by default; the median of each side, the median of the
//    pairs' ratios and the machine's load at each pair.
// 2. A background pass of the index service over the same files: the helper's
//    scheduling policy, the cores it kept busy (its processor time over the
//    pass's wall time, the pauses between files included), and the resident
//    memory of the helper and of this process (the application's side) during
//    the pass.
// 3. Search over N stored documents (default 50,000; 1–3 thousand characters
//    each, 1% at the 60,000-character cap): p50/p95 of 1–4 prefix words as
//    the callers ask: with snippets at the strip's limit (40), paths only at
//    the library search's (200); in FTS5 and plain mode; upsert throughput
//    and fingerprints().
#include "MachineLoad.h"

#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexDatabase.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/memory/Allocator.h"
#include "platform/quicklook/ServingDecoder.h"
#include "platform/recognition/IsolatedRecognizer.h"
#include "platform/recognition/TextRecognizer.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <poppler-qt6.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include <sched.h>
#include <unistd.h>

namespace {

std::mt19937_64 rng(20241215);

// Words that make up the generated text, and the planted words looked for.
const QStringList kWords{"invoice",  "payment", "receipt",  "customer", "delivery", "address", "window",
                         "settings", "network", "display",  "keyboard", "balance",  "account", "transfer",
                         "meeting",  "project", "schedule", "contract", "shipping", "summary"};
const QStringList kPlanted{"quokka", "wombat", "platypus", "echidna"};

QString line(int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << kWords[int(rng() % kWords.size())];
    out << QString::number(rng() % 100000);
    return out.join(u' ');
}

// A 1080p window: a sidebar, a title bar and a column of text lines at the
// sizes desktop applications use, with one planted word.
QImage screenshot(int index, bool dark)
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    const QColor back = dark ? QColor(32, 33, 36) : QColor(250, 250, 250);
    const QColor ink = dark ? QColor(232, 234, 237) : QColor(32, 33, 36);
    img.fill(back);
    QPainter p(&img);
    p.fillRect(0, 0, 1920, 44, dark ? QColor(50, 50, 54) : QColor(232, 232, 232));
    p.fillRect(0, 44, 280, 1036, dark ? QColor(40, 40, 44) : QColor(240, 240, 242));
    QFont f;
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QPointF(20, 28), QStringLiteral("Documents — %1 report").arg(kPlanted[index % kPlanted.size()]));
    for (int i = 0; i < 30; ++i)
        p.drawText(QPointF(24, 80 + i * 32), kWords[int(rng() % kWords.size())]);
    for (int i = 0; i < 44; ++i)
        p.drawText(QPointF(320, 80 + i * 22), line(8));
    return img;
}

// A 12-megapixel photo: shapes on a gradient, with a sign.
QImage photo(int index)
{
    QImage img(4000, 3000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor::fromHsv(int(rng() % 360), 120, 220));
    sky.setColorAt(1, QColor::fromHsv(int(rng() % 360), 160, 90));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 10; ++i) {
        p.setBrush(QColor::fromHsv(int(rng() % 360), 200, int(40 + rng() % 200)));
        p.drawEllipse(QPoint(int(rng() % 4000), int(rng() % 3000)), int(200 + rng() % 900), int(150 + rng() % 700));
    }
    p.fillRect(1200, 1100, 1600, 420, Qt::white);
    QFont f;
    f.setPixelSize(150);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QPointF(1280, 1370), QStringLiteral("%1 street").arg(kPlanted[index % kPlanted.size()]));
    return img;
}

QImage scannedPage(int page)
{
    QImage img(1700, 2200, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    QFont f;
    f.setPixelSize(30);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QPointF(150, 200),
               QStringLiteral("Page %1 — %2 contract").arg(page + 1).arg(kPlanted[page % kPlanted.size()]));
    for (int i = 0; i < 40; ++i)
        p.drawText(QPointF(150, 280 + i * 44), line(9));
    return img;
}

struct Corpus {
    QStringList screenshots;
    QStringList photos;
    QString pdf;
    QStringList pdfPages; // the PDF's pages as the helper renders them, for the command-line tool
    QString pdfPageList;  // a file naming those pages, one a line: tesseract reads them in one process
};

Corpus makeCorpus(const QString& work)
{
    Corpus c;
    const QString root = work + "/recognition";
    QDir().mkpath(root);
    for (int i = 0; i < 10; ++i) {
        const QString path = QString("%1/Screenshot %2.png").arg(root).arg(i);
        if (!QFile::exists(path))
            screenshot(i, i % 3 == 2).save(path, "PNG");
        c.screenshots << path;
    }
    for (int i = 0; i < 3; ++i) {
        const QString path = QString("%1/IMG_%2.jpg").arg(root).arg(i);
        if (!QFile::exists(path))
            photo(i).save(path, "JPEG", 90);
        c.photos << path;
    }
    c.pdf = root + "/scan.pdf";
    if (!QFile::exists(c.pdf)) {
        QPdfWriter writer(c.pdf);
        writer.setResolution(200);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        for (int page = 0; page < 12; ++page) {
            if (page > 0)
                writer.newPage();
            p.drawImage(QRect(0, 0, 1700, 2200), scannedPage(page));
        }
    }
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(c.pdf);
    for (int i = 0; doc && i < doc->numPages(); ++i) {
        const QString path = QString("%1/scan-page-%2.png").arg(root).arg(i);
        if (!QFile::exists(path)) {
            std::unique_ptr<Poppler::Page> page = doc->page(i);
            const QSizeF points = page->pageSizeF();
            const double scale =
                std::min(TextRecognizer::Limits::renderSide / std::max(points.width(), points.height()),
                         TextRecognizer::Limits::renderScale);
            page->renderToImage(72.0 * scale, 72.0 * scale).save(path, "PNG");
        }
        c.pdfPages << path;
    }
    c.pdfPageList = root + "/scan-pages.txt";
    QFile list(c.pdfPageList);
    if (list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        list.write((c.pdfPages.join(u'\n') + u'\n').toUtf8());
    return c;
}

int planted(const QString& text)
{
    int n = 0;
    for (const QString& w : kPlanted)
        n += int(text.count(w, Qt::CaseInsensitive));
    return n;
}

long statusKiB(qint64 pid, const char* field)
{
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(field))
            return l.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return 0;
}

double cpuSeconds(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min<qsizetype>(v.size() - 1, qsizetype(std::ceil(p * double(v.size()))) - 1)];
}

struct Row {
    QList<double> ms;
    int found = 0;
    int planted = 0;
};

void report(const char* what, const char* who, const Row& r)
{
    double total = 0;
    for (double m : r.ms)
        total += m;
    std::printf("  %-24s %-30s median %7.0f ms  total %6.1f s  %6.1f files/min  planted words %d/%d  load %.1f\n", what,
                who, median(r.ms), total / 1000, total > 0 ? r.ms.size() * 60000.0 / total : 0, r.found, r.planted,
                machineLoad());
}

Row ours(ServingDecoder& helper, const QStringList& files, int plantedEach)
{
    Row row;
    for (const QString& f : files) {
        DecodeProtocol::Request request;
        request.mode = DecodeProtocol::Mode::text;
        request.path = f;
        request.box = QSize(1, 1);
        QElapsedTimer t;
        t.start();
        const ServingDecoder::Outcome o = QCoro::waitFor(helper.request(request));
        row.ms << t.nsecsElapsed() / 1e6;
        row.found += std::min(plantedEach, planted(o.text.text));
        row.planted += plantedEach;
    }
    return row;
}

Row cli(const QStringList& files, int plantedEach, bool oneCore)
{
    Row row;
    for (const QString& f : files) {
        QProcess p;
        if (oneCore) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("OMP_THREAD_LIMIT", "1");
            p.setProcessEnvironment(env);
        }
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start("tesseract", {f, "stdout", "-l", TextRecognizer::tesseractLanguages()});
        p.waitForFinished(600'000);
        row.ms << t.nsecsElapsed() / 1e6;
        row.found += std::min(plantedEach, planted(QString::fromUtf8(p.readAllStandardOutput())));
        row.planted += plantedEach;
    }
    return row;
}

void recognition(const Corpus& c)
{
    const QString helperPath = qEnvironmentVariable("SELVANE_DECODER");
    std::printf("recognition (languages %s; the helper kept running, one request at a time):\n",
                qPrintable(TextRecognizer::tesseractLanguages()));
    ServingDecoder helper(helperPath, false);
    // The engine's start: the first file of a new helper, against the same
    // file again.
    {
        QElapsedTimer t;
        t.start();
        ours(helper, {c.screenshots.first()}, 1);
        const double first = t.nsecsElapsed() / 1e6;
        t.restart();
        ours(helper, {c.screenshots.first()}, 1);
        std::printf("  helper start: first file %.0f ms, the same file again %.0f ms\n", first, t.nsecsElapsed() / 1e6);
    }
    const bool haveCli = !QStandardPaths::findExecutable("tesseract").isEmpty();
    if (!haveCli)
        std::printf("  tesseract: not installed (scripts/setup installs tesseract-ocr): no comparison\n");
    struct Set {
        const char* name;
        QStringList files;
        QStringList cliFiles;
        int planted;
    };
    const Set sets[] = {{"1080p screenshots", c.screenshots, c.screenshots, 1},
                        {"12-megapixel photos", c.photos, c.photos, 1},
                        {"12-page scanned PDF", {c.pdf}, c.pdfPages, 12}};
    for (const Set& s : sets) {
        report(s.name, "selvane-decode (one core)", ours(helper, s.files, s.planted));
        if (haveCli) {
            const Row one = cli(s.cliFiles, s.cliFiles.size() == s.files.size() ? s.planted : 1, true);
            report(s.name, "tesseract CLI, one core", one);
            report(s.name, "tesseract CLI, default threads",
                   cli(s.cliFiles, s.cliFiles.size() == s.files.size() ? s.planted : 1, false));
        }
    }
    std::printf("  helper peak resident memory %ld KiB\n", statusKiB(helper.processId(), "VmHWM:"));
}

struct Run {
    double ms = 0;
    int found = 0;
};

// One whole process: its wall time from start to exit, and the planted words
// in what it printed.
Run wholeProcess(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    p.waitForFinished(600'000);
    Run r;
    r.ms = t.nsecsElapsed() / 1e6;
    r.found = planted(QString::fromUtf8(p.readAllStandardOutput()));
    return r;
}

void wholeProcesses(const Corpus& c, int pairs)
{
    const QString helperPath = qEnvironmentVariable("SELVANE_DECODER");
    if (QStandardPaths::findExecutable("tesseract").isEmpty())
        return;
    const QString langs = TextRecognizer::tesseractLanguages();
    struct Case {
        const char* name;
        QString file;
        QString cliInput;
        int planted;
    };
    const Case cases[] = {{"12-page scanned PDF", c.pdf, c.pdfPageList, 12},
                          {"12-megapixel photo", c.photos.first(), c.photos.first(), 1}};
    std::printf("whole processes, interleaved (%d pairs after a warm-up pair; A = selvane-decode -- text FILE, "
                "B = tesseract on the same pages, -l %s, both with their default threads):\n",
                pairs, qPrintable(langs));
    for (const Case& k : cases) {
        const QStringList a{"--", "text", k.file, "1x1", "0"};
        const QStringList b{k.cliInput, "stdout", "-l", langs};
        wholeProcess(helperPath, a);
        wholeProcess("tesseract", b);
        QList<double> as, bs, ratios, loads;
        int foundA = 0, foundB = 0;
        for (int i = 0; i < pairs; ++i) {
            loads << machineLoad();
            const Run ra = wholeProcess(helperPath, a);
            const Run rb = wholeProcess("tesseract", b);
            as << ra.ms;
            bs << rb.ms;
            ratios << ra.ms / rb.ms;
            foundA = std::max(foundA, std::min(ra.found, k.planted));
            foundB = std::max(foundB, std::min(rb.found, k.planted));
        }
        std::sort(loads.begin(), loads.end());
        std::printf("  %-22s selvane-decode median %7.0f ms (planted words %d/%d)  tesseract median %7.0f ms (%d/%d)  "
                    "ratio A/B median %.2f (min %.2f, max %.2f)  load %.1f-%.1f\n",
                    k.name, median(as), foundA, k.planted, median(bs), foundB, k.planted, median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    loads.first(), loads.last());
    }
}

void backgroundPass(const Corpus& c, const QString& work)
{
    QTemporaryDir folder(work + "/pass-XXXXXX");
    UserDefaults defaults(folder.filePath("settings.conf"));
    OCRTextIndex index(defaults, folder.filePath("TextIndex"));
    QList<OCRTextIndex::Candidate> candidates;
    for (const QStringList& list : {c.screenshots, c.photos, QStringList{c.pdf}})
        for (const QString& f : list)
            candidates.append({QUrl::fromLocalFile(f), f});
    ServingDecoder& helper = IsolatedRecognizer::shared().process(IsolatedRecognizer::Priority::background);
    long appPeak = 0;
    long helperPeak = 0;
    int policy = -1;
    const long appBefore = statusKiB(getpid(), "VmRSS:");
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        appPeak = std::max(appPeak, statusKiB(getpid(), "VmRSS:"));
        if (const qint64 pid = helper.processId()) {
            helperPeak = std::max(helperPeak, statusKiB(pid, "VmRSS:"));
            policy = sched_getscheduler(pid_t(pid));
        }
    });
    sampler.start(50);
    QElapsedTimer t;
    t.start();
    const int stored = QCoro::waitFor(index.process(candidates, INT_MAX));
    const double wall = t.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds(helper.processId());
    sampler.stop();
    std::printf("background pass: %d files stored in %.1f s (%.1f files/min, pauses included); helper policy %s, "
                "processor time %.1f s = %.2f cores busy; resident memory: helper peak %ld KiB, this process %ld KiB "
                "(+%ld KiB over the pass)\n",
                stored, wall, stored * 60 / wall,
                policy == SCHED_IDLE ? "SCHED_IDLE" : qPrintable(QString::number(policy)), cpu, cpu / wall, helperPeak,
                appPeak, appPeak - appBefore);
}

// A vocabulary of generated words, used with a skewed frequency like words are.
QStringList vocabulary(int n)
{
    static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru",  "sa", "to", "vi", "ze", "bo", "da", "fe",
                                      "gu", "hi", "jo", "pe", "qua", "ri", "st", "ul", "or", "an", "en", "is"};
    QStringList words;
    std::uniform_int_distribution<int> count(2, 4);
    std::uniform_int_distribution<int> pick(0, 23);
    while (words.size() < n) {
        QString w;
        for (int i = count(rng); i > 0; --i)
            w += QLatin1String(syllables[pick(rng)]);
        words << w;
    }
    return words;
}

QString document(const QStringList& words, qsizetype chars)
{
    std::geometric_distribution<int> skew(0.002);
    QString text;
    text.reserve(chars + 16);
    int inLine = 0;
    while (text.size() < chars) {
        text += words[std::min<int>(skew(rng), int(words.size()) - 1)];
        text += ++inLine % 12 == 0 ? u'\n' : u' ';
    }
    text.truncate(chars);
    return text;
}

void search(const QString& work, int docs, int queries, bool onlySearch)
{
    const QStringList words = vocabulary(20000);
    for (const bool fts : {true, false}) {
        if (onlySearch && !fts)
            break;
        QTemporaryDir scratch(work + "/search-XXXXXX");
        const QString folder = onlySearch ? work + QString("/kept-index-%1").arg(docs) : scratch.filePath("TextIndex");
        TextIndexDatabase db(folder, fts);
        if (!db.openIfNeeded()) {
            std::printf("search: the database could not be opened\n");
            return;
        }
        // A kept index is filled once: the texts are generated again (the
        // same ones, from the same seed) for the queries' sample.
        const bool store = !onlySearch || db.count() != docs;
        if (onlySearch && store) {
            db.deleteAll();
            db.openIfNeeded();
        }
        std::uniform_int_distribution<int> length(1000, 3000);
        QStringList sample;
        QElapsedTimer t;
        t.start();
        qint64 chars = 0;
        for (int i = 0; i < docs; ++i) {
            const QString text = document(words, i % 100 == 99 ? TextRecognizer::Limits::characters : length(rng));
            chars += text.size();
            if (i % 97 == 0)
                sample << text;
            if (store)
                db.upsert(QString("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i), 1.7e9 + i, 100000 + i,
                          text);
        }
        const double upsertS = t.nsecsElapsed() / 1e9;
        t.restart();
        const qsizetype fingerprints = db.fingerprints().size();
        const double fingerprintsMs = t.nsecsElapsed() / 1e6;

        // Queries: 1–4 consecutive words of a stored text, each cut to a
        // prefix of 3 to 6 letters.
        QList<QString> asked;
        std::uniform_int_distribution<int> nWords(1, 4);
        std::uniform_int_distribution<int> prefix(3, 6);
        while (asked.size() < queries) {
            const QString& text = sample[int(rng() % sample.size())];
            const QStringList all = TextIndexDatabase::queryWords(text.left(4000));
            if (all.size() < 5)
                continue;
            const int n = nWords(rng);
            const int at = int(rng() % (all.size() - n));
            QStringList q;
            for (int i = 0; i < n; ++i)
                q << all[at + i].left(prefix(rng));
            asked << q.join(u' ');
        }
        const int rounds = fts ? queries : std::min(queries, 20);
        // What each caller asks for: the matches strip 40 hits with
        // snippets, the library's search 200 paths.
        struct Asked {
            int limit;
            TextIndexDatabase::Detail detail;
            const char* what;
        };
        for (const Asked& a : {Asked{40, TextIndexDatabase::Detail::snippets, "with snippets"},
                               Asked{200, TextIndexDatabase::Detail::paths, "paths only"}}) {
            QList<double> ms;
            qsizetype hits = 0;
            for (int i = 0; i < rounds; ++i) {
                t.restart();
                hits += db.search(asked[i], a.limit, a.detail).size();
                ms << t.nsecsElapsed() / 1e6;
            }
            std::printf("search %-5s limit %3d, %-13s: %d docs (%.0f MB of text), %d queries of 1-4 prefix words: "
                        "p50 %.2f ms, p95 %.2f ms, %.1f hits on average, load %.1f\n",
                        fts ? "FTS5" : "plain", a.limit, a.what, docs, chars * 2 / 1e6, rounds, percentile(ms, 0.5),
                        percentile(ms, 0.95), double(hits) / rounds, machineLoad());
        }
        if (store)
            std::printf(
                "search %-5s store: %d upserts in %.1f s = %.0f a second (one transaction each); fingerprints() of "
                "%lld rows in %.1f ms; %.1f MB on disk\n",
                fts ? "FTS5" : "plain", docs, upsertS, docs / upsertS, qint64(fingerprints), fingerprintsMs,
                db.sizeOnDisk() / 1e6);
        if (fts && !onlySearch) {
            // The same texts in the table as it was made before the prefix
            // indexes, then opened: the one-time rebuild a user's index goes
            // through.
            db.close();
            sqlite3* raw = nullptr;
            bool made = sqlite3_open(QFile::encodeName(db.filePath()).constData(), &raw) == SQLITE_OK;
            made = made
                && sqlite3_exec(raw,
                                "BEGIN; CREATE VIRTUAL TABLE body_old USING fts5(text, tokenize='unicode61 "
                                "remove_diacritics 2');"
                                "INSERT INTO body_old(rowid, text) SELECT rowid, text FROM body; DROP TABLE body;"
                                "ALTER TABLE body_old RENAME TO body; COMMIT;",
                                nullptr, nullptr, nullptr)
                    == SQLITE_OK;
            sqlite3_close(raw);
            if (made) {
                TextIndexDatabase older(folder);
                t.restart();
                const bool opened = older.openIfNeeded();
                const double migrateS = t.nsecsElapsed() / 1e9;
                std::printf(
                    "search FTS5  an index of %d docs made before the prefix indexes: %s in %.1f s, load %.1f\n", docs,
                    opened ? "opened and rebuilt" : "NOT opened", migrateS, machineLoad());
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Memory::configureAllocator(); // as the application's main() sets it
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: bench_textindex <work folder> [--docs N] [--queries N] [--pairs N] [--skip-recognition] "
                     "[--only-whole-processes] [--skip-search] [--only-search]\n");
        return 2;
    }
    const QString work = args[1];
    QDir().mkpath(work);
    auto option = [&](const char* name, int fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const bool onlySearch = args.contains("--only-search");
    if (!args.contains("--skip-recognition") && !onlySearch) {
        if (qEnvironmentVariable("SELVANE_DECODER").isEmpty()) {
            std::fprintf(stderr, "bench_textindex: set SELVANE_DECODER to the decoding helper\n");
            return 2;
        }
        const Corpus corpus = makeCorpus(work);
        if (!args.contains("--only-whole-processes"))
            recognition(corpus);
        wholeProcesses(corpus, option("--pairs", 7));
        if (!args.contains("--only-whole-processes"))
            backgroundPass(corpus, work);
    }
    if (!args.contains("--skip-search"))
        search(work, option("--docs", 50000), option("--queries", 300), onlySearch);
    return 0;
}

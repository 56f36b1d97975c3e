// Times NaturalQueryParser::parse over a corpus of typed phrases.
//
//   parser_bench [phrases.txt] [seconds]
//
// Prints the first (cold) parse, the steady rate in phrases per second with
// the per-phrase median, the slowest of a few 10,000-character phrases, and
// the peak resident memory.

#include "core/search/NaturalQueryParser.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The vocabulary the download-source catalogue installs at start-up.
void installSourceWords()
{
    NaturalQueryParser::registeredSources.install(SourceVocabulary{{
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
    }});
}

} // namespace

int main(int argc, char** argv)
{
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(SELVANE_PHRASES_FILE);
    const double budget = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 2.0;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "parser_bench: cannot read %s\n", qPrintable(path));
        return 1;
    }
    QStringList phrases;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.trimmed().isEmpty())
            phrases << line;
    }
    if (phrases.isEmpty()) {
        std::fprintf(stderr, "parser_bench: no phrases in %s\n", qPrintable(path));
        return 1;
    }
    installSourceWords();

    // The first parse builds the tables and compiles the patterns.
    auto t0 = Clock::now();
    SearchFilter sink = NaturalQueryParser::parse(phrases.first());
    const double cold = microseconds(Clock::now() - t0);

    // Steady state: whole passes over the corpus until the time budget is spent.
    std::vector<double> perPhrase;
    perPhrase.reserve(size_t(phrases.size()));
    qint64 parsed = 0;
    int passes = 0;
    const auto start = Clock::now();
    Clock::duration spent{};
    do {
        for (const QString& p : phrases) {
            const auto a = Clock::now();
            sink = NaturalQueryParser::parse(p);
            const auto b = Clock::now();
            if (passes == 0)
                perPhrase.push_back(microseconds(b - a));
        }
        parsed += phrases.size();
        ++passes;
        spent = Clock::now() - start;
    } while (std::chrono::duration<double>(spent).count() < budget);
    const double rate = double(parsed) / std::chrono::duration<double>(spent).count();
    std::sort(perPhrase.begin(), perPhrase.end());
    const double median = perPhrase[perPhrase.size() / 2];
    const double slowest = perPhrase.back();

    // Long input: 10,000 characters of recognised and unrecognised words.
    const QStringList longPhrases{
        QString(10000, QLatin1Char('a')),
        QStringLiteral("from ").repeated(2000),
        QStringLiteral("in the last ").repeated(834).left(10000),
        QStringLiteral("pdfs over 5 mb from slack named ").repeated(313).left(10000),
        QStringLiteral("1 ").repeated(5000),
    };
    double longWorst = 0;
    for (const QString& p : longPhrases) {
        const auto a = Clock::now();
        sink = NaturalQueryParser::parse(p);
        longWorst = std::max(longWorst, microseconds(Clock::now() - a));
    }

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("parser: %lld phrases in %d passes over %lld distinct\n", static_cast<long long>(parsed), passes,
                static_cast<long long>(phrases.size()));
    std::printf("parser: %.0f phrases/s, median %.1f us, slowest %.1f us, first parse %.0f us\n", rate, median, slowest,
                cold);
    std::printf("parser: 10,000-character phrases: slowest %.1f ms\n", longWorst / 1000.0);
    std::printf("parser: peak resident memory %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    return sink.text.size() == -1 ? 1 : 0;
}

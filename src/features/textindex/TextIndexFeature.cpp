/*
 * Ties the text index to the rest of the application and checks that it works. makeServices
 * creates the one OCRTextIndex, which the feature owns; until then the settings pane, inspector
 * section and search strip are not offered. Each of those is described by an entry with a factory,
 * called later, that hands the shared index to the new widget. The self-check goes the whole way
 * once: it has a drawn text recognised, indexes some of the library's files, then reads a word
 * back and searches for it.
 */
#include "TextIndexFeature.h"

#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "core/search/SearchFilter.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexDatabase.h"
#include "features/textindex/TextIndexInspectorSection.h"
#include "features/textindex/TextIndexSettingsView.h"
#include "features/textindex/TextMatchesStrip.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/PrivateFolder.h"
#include "platform/recognition/IsolatedRecognizer.h"
#include "platform/recognition/TextRecognizer.h"
#include "platform/workspace/Workspace.h"
#include "ui/feature/PageContext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>

#include <memory>

namespace {
// Surrogates are let through because half a pair cannot be classed as a letter by itself. Digits
// and combining marks fail, though queryWords keeps them in words. An empty word passes, so the
// caller tests the length first.
bool lettersOnly(const QString& word)
{
    for (const QChar c : word) {
        if (!c.isLetter() && !c.isLowSurrogate() && !c.isHighSurrogate())
            return false;
    }
    return true;
}
} // namespace

// Defined here and not in the header, which only declares OCRTextIndex: unique_ptr needs the
// complete type to delete it.
TextIndexFeature::TextIndexFeature() = default;
TextIndexFeature::~TextIndexFeature() = default;

void TextIndexFeature::makeServices()
{
    // A second call keeps the index, since factories and widgets may already hold its address.
    if (!m_index)
        m_index = std::make_unique<OCRTextIndex>(UserDefaults::standard(), TextIndexDatabase::defaultDirectory());
}

QObject* TextIndexFeature::service() const { return m_index.get(); }

void TextIndexFeature::stop()
{
    if (m_index)
        m_index->stop();
    IsolatedRecognizer::shared().stop();
}

QList<SettingsPane> TextIndexFeature::settingsPanes() const
{
    if (!m_index)
        return {};
    // The factory captures the plain pointer, so the feature must outlive the widgets made from
    // it. The same holds for the inspector section and the search strip.
    OCRTextIndex* index = m_index.get();
    SettingsPane pane;
    pane.order = 40;
    pane.title = QStringLiteral("Text Search");
    pane.symbol = QStringLiteral("text.viewfinder");
    pane.make = [index](QWidget* parent) -> QWidget* {
        return new TextIndexSettingsView(*index, Workspace::desktop(), parent);
    };
    return {pane};
}

QList<InspectorSectionEntry> TextIndexFeature::inspectorSections() const
{
    if (!m_index)
        return {};
    OCRTextIndex* index = m_index.get();
    InspectorSectionEntry entry;
    // After the downloaded-from section.
    entry.order = 60;
    entry.make = [index](QWidget* parent) -> InspectorSection* {
        return new TextIndexInspectorSection(*index, parent);
    };
    return {entry};
}

QList<SearchAccessory> TextIndexFeature::searchAccessories() const
{
    if (!m_index)
        return {};
    OCRTextIndex* index = m_index.get();
    SearchAccessory strip;
    strip.order = 50;
    strip.make = [index](const PageContext& context, QWidget* parent) -> QWidget* {
        return new TextMatchesStrip(*index, context.appState, parent);
    };
    return {strip};
}

QList<SelfCheck::FeatureCheck> TextIndexFeature::selfChecks() const
{
    SelfCheck::FeatureCheck check;
    check.order = 1;
    check.name = QStringLiteral("text-index");
    // Run after the services were made (the self-check makes them).
    check.run = [this](LibraryStore& store) { return SelfCheck::checked(selfCheck(*m_index, store)); };
    return {check};
}

QImage TextIndexFeature::renderProbe(const QString& text)
{
    QImage image(900, 160, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font;
    // Set in pixels, so the probe's letters have the same size whatever the screen's resolution.
    font.setPixelSize(64);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(Qt::black);
    // The baseline starts 30 pixels from the left and 50 from the bottom.
    p.drawText(QPointF(30, image.height() - 50), text);
    // Painting has to be finished before the image is handed on.
    p.end();
    return image;
}

// Prints a report of each stage and carries on after a failed probe, so one run shows the state of
// recognition, indexing and search together. The index passed in must stay alive until the task
// ends; the store may go away meanwhile.
QCoro::Task<bool> TextIndexFeature::selfCheck(OCRTextIndex& userIndex, LibraryStore& store)
{
    // The store can be destroyed during any co_await, so it is tested again after waiting.
    QPointer<LibraryStore> guard(&store);

    // 1. Recognition of the probe, through the helper like every file.
    QString recognised;
    PrivateFolder scratch(QDir::tempPath(), "selvane-textindex-");
    const QString probePath = scratch.filePath(QStringLiteral("probe.png"));
    const QImage probe = renderProbe(QString::fromLatin1(probeText));
    if (scratch.isValid() && !probe.isNull() && probe.save(probePath, "PNG")) {
        auto running = IsolatedRecognizer::shared().extractText(probePath, IsolatedRecognizer::Priority::interactive);
        const IsolatedRecognizer::Result r = co_await std::move(running);
        recognised = r.text;
    }
    // Only the number is looked for, so a misread letter in the words before it does not fail the
    // check. If the probe could not be drawn or saved, the text is still empty and this is false.
    const bool probeOk = recognised.contains(QStringLiteral("4711"));
    QStringList quoted;
    for (const QString& l : TextRecognizer::languages())
        quoted.append(u'"' + l + u'"');
    SelfCheck::print(QStringLiteral("  text-index: OCR probe → %1 (\"%2\"), languages=[%3]")
                         .arg(probeOk ? QStringLiteral("ok") : QStringLiteral("FAILED"),
                              QString(recognised).replace(u'\n', u' '), quoted.join(QStringLiteral(", "))));
    if (!guard)
        co_return false;

    // 2. A bounded pass. With indexing off, the user's index stays untouched:
    // the pass works on a temporary one.
    OCRTextIndex* index = &userIndex;
    std::unique_ptr<OCRTextIndex> temporary;
    PrivateFolder temporaryFolder(QDir::tempPath(), "selvane-textindex-");
    if (!index->isEnabled()) {
        temporary = std::make_unique<OCRTextIndex>(UserDefaults::standard(),
                                                   temporaryFolder.filePath(QStringLiteral("TextIndex")));
        index = temporary.get();
    }
    // Taken once here for the count and for the paths used in step 3, so that step does not need
    // the store.
    const QList<OCRTextIndex::Candidate> candidates = OCRTextIndex::candidates(store);
    const int n = int(candidates.size());
    QElapsedTimer clock;
    clock.start();
    // The user waits for the check: its files are read at normal priority.
    auto processing = index->process(OCRTextIndex::candidates(store), 8, true);
    const int m = co_await std::move(processing);
    // Awaited before the totals are read, so that they include the pass just made.
    auto refreshing = index->refreshStats();
    co_await std::move(refreshing);
    SelfCheck::print(
        QStringLiteral("  text-index: candidates=%1 newlyIndexed=%2 in %3s; total=%4 withText=%5 size=%6 fts5=%7")
            .arg(n)
            .arg(m)
            .arg(QString::asprintf("%.1f", double(clock.elapsed()) / 1000.0))
            .arg(index->indexedCount())
            .arg(index->withTextCount())
            .arg(Fmt::bytes(index->indexBytes()),
                 index->usesFTS5() ? QStringLiteral("true") : QStringLiteral("false")));

    // 3. A word read back from the index is found again.
    QString word;
    // Looks at no more than the first 200 candidates and stops at the first usable word; files
    // without text are passed over.
    for (qsizetype i = 0; i < std::min<qsizetype>(n, 200) && word.isEmpty(); ++i) {
        auto reading = index->record(FileItem::standardizedPath(candidates[i].path));
        const OCRTextIndex::Record r = co_await std::move(reading);
        if (!r.text)
            continue;
        // Split by the same function that search uses, so the chosen word reaches the query in one
        // piece. From "Rechnung 4711" it takes "rechnung"; the number is too short and not made of
        // letters.
        for (const QString& w : TextIndexDatabase::queryWords(*r.text)) {
            if (w.size() >= 5 && lettersOnly(w)) {
                word = w;
                break;
            }
        }
    }
    if (!word.isEmpty() && guard) {
        auto searching = index->hits(word, 50);
        const QList<TextHit> hits = co_await std::move(searching);
        SearchFilter filter;
        filter.text = word;
        QList<FileItem> merged;
        // Tested again because the search above was awaited; if the store has gone, the merged
        // list stays empty.
        if (guard) {
            auto libraryRun = guard->performSearch(filter, 50);
            merged = co_await std::move(libraryRun);
        }
        // A snippet with line breaks comes escaped (and quoted) on the one line.
        const QString snippet = hits.isEmpty() ? QString() : TextRecognizer::leftCharacters(hits.first().snippet, 60);
        const QString escaped = Fmt::escapedControls(snippet);
        const QString example = hits.isEmpty() ? QStringLiteral("-")
            : escaped == snippet               ? u'"' + snippet + u'"'
                                               : escaped;
        SelfCheck::print(
            QStringLiteral("  text-index: search '%1' → %2 text hits (e.g. %3); LibraryStore merged results=%4")
                .arg(word, QString::number(hits.size()), example, QString::number(merged.size())));
    } else {
        SelfCheck::print(QStringLiteral("  text-index: no indexed text yet to search"));
    }
    // Step 3 is only reported and does not decide the result. The total is tested, not the number
    // newly indexed, which may be 0 when the files were indexed earlier. A library with no
    // candidates passes on the probe alone.
    co_return probeOk && (n == 0 || index->indexedCount() > 0);
}

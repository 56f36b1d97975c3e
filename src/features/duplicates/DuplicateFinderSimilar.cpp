// DuplicateFinder's look-alike photos: their prints, made in the decoding
// helper, and their regrouping when the threshold changes.

#include "DuplicateFinder.h"

#include "features/duplicates/DupProgressCounter.h"
#include "features/duplicates/DuplicateReads.h"
#include "platform/quicklook/IsolatedDecoder.h"

#include <QPointer>

#include <algorithm>
#include <memory>

using Progress = DuplicateScanner::Progress;
using Identity = DuplicateScanner::Identity;

namespace {

using Decoded = DuplicateFinder::DecodedPhoto;
using Skip = DuplicateFinder::SkipReason;

// The file as a picture fitting side × side, decoded by a printing worker's
// helper, or why there is none.
QCoro::Task<Decoded> decodeInHelper(QPointer<ServingDecoder> helper, QString path, int side)
{
    // The pointer turns null once its helper is destroyed, as setPrintHelper does when it clears
    // the list, so a decoder kept from before counts its photo as decoderFailed.
    if (!helper)
        co_return Decoded{QImage(), Skip::decoderFailed};
    DecodeProtocol::Request request;
    request.mode = DecodeProtocol::Mode::image;
    request.path = std::move(path);
    request.box = QSize(side, side);
    // Tasks are made before they are awaited: GCC 12 destroys temporaries
    // inside a co_await operand twice.
    auto decoding = helper->request(std::move(request));
    ServingDecoder::Outcome outcome = co_await std::move(decoding);
    // Only a reply carries a picture status worth reading, so that case alone goes on to the
    // second switch.
    switch (outcome.end) {
    case ServingDecoder::End::replied: break;
    case ServingDecoder::End::unavailable: co_return Decoded{QImage(), Skip::noDecoder};
    case ServingDecoder::End::failed:
    case ServingDecoder::End::cancelled: co_return Decoded{QImage(), Skip::decoderFailed};
    }
    switch (outcome.picture.status) {
    // The reason beside the picture matters only if the image is null despite the ok status: the
    // photo then counts as notAPicture.
    case DecodeProtocol::Status::ok: co_return Decoded{std::move(outcome.picture.image), Skip::notAPicture};
    case DecodeProtocol::Status::refused: co_return Decoded{QImage(), Skip::tooLarge};
    case DecodeProtocol::Status::unreadable: break;
    }
    co_return Decoded{QImage(), Skip::notAPicture};
}

} // namespace

int DuplicateFinder::skippedPhotos() const
{
    int n = 0;
    for (int count : m_skippedPhotos)
        n += count;
    return n;
}

// Dropping the helpers makes the new path and limits take effect, because featurePrints sets both
// only on a helper it creates and reuses those already in the list.
void DuplicateFinder::setPrintHelper(QString helperPath, const ServingDecoder::Limits& limits)
{
    m_printHelperPath = std::move(helperPath);
    m_printLimits = limits;
    m_printHelpers.clear();
}

void DuplicateFinder::regroupSimilar()
{
    if (m_prints.isEmpty() || m_isScanning || m_stopped)
        return;
    // Each change starts the wait again: dragging regroups once, after the last.
    ++m_regroupGeneration;
    m_regroupTimer.start();
}

// Up to printingWidth workers draw photos from one shared State until it is used up or a stop is
// requested. A stopped run still returns the prints made so far, so the result may cover only part
// of the candidates.
QCoro::Task<QHash<QString, std::vector<float>>> DuplicateFinder::featurePrints(QList<FileItem> candidates,
                                                                               quint64 generation, std::stop_token stop)
{
    struct State {
        QList<FileItem> items;
        qsizetype next = 0;
        QHash<QString, std::vector<float>> prints;
        DupProgressCounter counter;
        QMap<Skip, int> skipped;
        int workers = 0;
    };
    auto state = std::make_shared<State>();
    state->items = std::move(candidates);
    if (state->items.isEmpty())
        co_return {};
    QPointer<DuplicateFinder> self(this);
    // Two candidates get two workers, 3000 get three.
    const int width = int(std::min<qsizetype>(printingWidth, state->items.size()));
    std::vector<PhotoDecoder> decoders;
    for (int w = 0; w < width; ++w) {
        if (m_decodePhoto) {
            decoders.push_back(m_decodePhoto);
            continue;
        }
        // Helpers are added only where missing: after a scan of one photo, a scan of ten keeps the
        // first helper and makes two more.
        if (qsizetype(m_printHelpers.size()) <= w) {
            const QString path = m_printHelperPath.isEmpty() ? IsolatedDecoder::defaultHelperPath() : m_printHelperPath;
            m_printHelpers.push_back(std::make_unique<ServingDecoder>(path, false));
            m_printHelpers.back()->setLimits(m_printLimits);
        }
        // The lambda is no coroutine itself: it copies the helper pointer into decodeInHelper's
        // own parameters, so the running task does not depend on the lambda's captures.
        decoders.push_back([helper = QPointer<ServingDecoder>(m_printHelpers[size_t(w)].get())](
                               QString path, int side) { return decodeInHelper(helper, std::move(path), side); });
    }

    // A few photos decoded at once; each worker takes the next.
    struct Worker {
        static QCoro::Task<> run(QPointer<DuplicateFinder> self, std::shared_ptr<State> s, PhotoDecoder decode,
                                 quint64 generation, std::stop_token stop)
        {
            while (self && !stop.stop_requested() && s->next < s->items.size()) {
                // Nothing is awaited between the bounds check and this increment, so no two
                // workers take the same photo.
                const FileItem item = s->items[s->next++];
                const std::optional<Identity> before = DuplicateScanner::identityOf(item.path);
                Decoded decoded{QImage(), Skip::gone};
                if (before) {
                    auto decoding = decode(item.path, DuplicateScanner::decodeSide);
                    decoded = co_await std::move(decoding);
                }
                // The finder may have been destroyed during the decoding, so no member may be
                // touched before this check.
                if (!self)
                    co_return;
                // A print belongs to the file as it was read.
                const std::optional<Identity> after = before ? DuplicateScanner::identityOf(item.path) : std::nullopt;
                std::optional<std::vector<float>> print;
                Skip why = decoded.failure;
                // A changed file is ruled out before any print is made, even if its picture
                // decoded well. With an unchanged file, a null image keeps the decoder's reason,
                // and an image that yields no print counts as plain.
                if (before && after != before)
                    why = after ? Skip::changed : Skip::gone;
                else if (before && !decoded.image.isNull() && !(print = DuplicateScanner::featurePrint(decoded.image)))
                    why = Skip::plain;
                if (print) {
                    s->prints.insert(item.path, std::move(*print));
                    // An identity already recorded is kept, since trashSelected moves a file only
                    // while it still matches that one.
                    if (!self->m_scannedFacts.contains(item.path))
                        self->m_scannedFacts.insert(item.path, *after);
                } else {
                    ++s->skipped[why];
                }
                const qint64 done = s->counter.add(1);
                // Skipped photos count as done too, but workers of a superseded scan no longer
                // report progress.
                if (generation == self->m_generation)
                    self->post(Progress{Progress::Phase::printing, done, s->items.size()}, false);
            }
        }
    };
    // A QCoro task starts running when it is created, so all workers are under way before the
    // first is awaited; the loop below only waits for their ends.
    std::vector<QCoro::Task<>> workers;
    for (int w = 0; w < width; ++w)
        workers.push_back(Worker::run(self, state, decoders[size_t(w)], generation, stop));
    for (QCoro::Task<>& w : workers)
        co_await std::move(w);
    // The helpers end with the printing; the next scan starts them again.
    if (self) {
        for (const std::unique_ptr<ServingDecoder>& helper : m_printHelpers)
            helper->stop();
    }
    if (self && generation == m_generation) {
        m_skippedPhotos = state->skipped;
        emit scanStateChanged();
    }
    co_return std::move(state->prints);
}

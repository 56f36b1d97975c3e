#include "DecodeHelper.h"

#include "platform/process/BackgroundPriority.h"
#include "platform/quicklook/FileStamp.h"
#include "platform/quicklook/FreedesktopThumbnailCache.h"
#include "platform/quicklook/ImageDecoder.h"

#include <QGuiApplication>
#include <QMimeDatabase>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// A sanitizer reserves terabytes of address space for its shadow memory at
// start: under one, the address-space limit would make every run fail.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SELVANE_DECODE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SELVANE_DECODE_SANITIZED 1
#endif
#endif

using namespace DecodeProtocol;

namespace {

// What reads documents in this process (none in the picture helper), and the
// arguments it was started with, for the hand-over to the documents helper.
const DecodeHelper::Documents* g_documents = nullptr;
char** g_arguments = nullptr;

// Goes on as the documents helper beside this program, with the same
// arguments: the process keeps its limits, its pipes and its parent. Returns
// only when that program cannot be started.
void handOverToDocuments()
{
    if (!g_arguments)
        return;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    QByteArray path(self, n);
    path.truncate(path.lastIndexOf('/') + 1);
    path += DecodeProtocol::documentsHelperName;
    // Only the standard streams (the request and reply pipes, and standard
    // error) go on into the documents helper.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(path.constData(), g_arguments);
    std::fprintf(stderr, "%s: %s cannot be started: %s\n", DecodeProtocol::pictureHelperName, path.constData(),
                 std::strerror(errno));
}

void limit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit l{soft, hard};
    ::setrlimit(resource, &l);
}

// Set on the helper itself, before any file is opened: the application that
// starts it keeps its own limits (and may run under a sanitizer).
void applyMemoryLimits(qint64 memoryBytes)
{
    // A decoder that dies writes no core file (nor hands one to a dump
    // collector).
    limit(RLIMIT_CORE, 0, 0);
    ::prctl(PR_SET_DUMPABLE, 0);
#if !defined(SELVANE_DECODE_SANITIZED)
    if (memoryBytes > 0)
        limit(RLIMIT_AS, rlim_t(memoryBytes), rlim_t(memoryBytes));
#else
    Q_UNUSED(memoryBytes);
#endif
#if defined(__GLIBC__)
    // Each thread's malloc arena reserves 64 MB of address space; two arenas
    // leave the limit to the pixels.
    ::mallopt(M_ARENA_MAX, 2);
#endif
}

rlim_t wholeSeconds(std::chrono::milliseconds time) { return rlim_t((time.count() + 999) / 1000); }

// `threads`: the threads that may recognise at once, each spending
// processor time during the same wall-clock time.
void applyLimits(const Request& request, int threads)
{
    applyMemoryLimits(request.memoryBytes);
    if (request.time.count() > 0) {
        // Processor time: a second more than the whole run may take (SIGXCPU),
        // then SIGKILL. The application kills the helper after the wall-clock
        // time in any case.
        const rlim_t seconds = wholeSeconds(request.time * threads) + 1;
        limit(RLIMIT_CPU, seconds, seconds + 2);
    }
}

// The processor time the helper may still use from now: `time` more than it
// has used (SIGXCPU ends it past that). Only the soft limit moves: a hard
// limit could never be raised again for the next file.
void allowProcessorTime(std::chrono::milliseconds time)
{
    if (time.count() <= 0)
        return;
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    rlimit current{};
    if (::getrlimit(RLIMIT_CPU, &current) != 0)
        return;
    const rlim_t spent = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
    rlim_t soft = spent + wholeSeconds(time);
    if (current.rlim_max != RLIM_INFINITY)
        soft = std::min(soft, current.rlim_max);
    limit(RLIMIT_CPU, soft, current.rlim_max);
}

// The recognition engine keeps to one processor core. Its thread pool reads
// OMP_THREAD_LIMIT when the library is loaded, before main(): a helper started
// without it starts itself again with it (once; when that fails it goes on).
void keepToOneCore(char** argv)
{
    const char* set = std::getenv("OMP_THREAD_LIMIT");
    if (set && std::strcmp(set, "1") == 0)
        return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
}

bool readAll(int fd, QByteArray& into, qsizetype wanted)
{
    while (into.size() < wanted) {
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, wanted - into.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into.append(buffer, n);
    }
    return true;
}

Reply fromImageResult(ImageDecoder::Result r)
{
    Reply reply;
    reply.sourceSize = r.sourceSize;
    switch (r.status) {
    case ImageDecoder::Status::ok:
        reply.status = Status::ok;
        reply.image = std::move(r.image);
        break;
    case ImageDecoder::Status::refused: reply.status = Status::refused; break;
    case ImageDecoder::Status::unreadable: reply.status = Status::unreadable; break;
    }
    return reply;
}

bool writeAll(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

Reply DecodeHelper::decode(const Request& request)
{
    Reply reply;
    const QString& path = request.path;
    const QSize box = request.box;
    const FileStamp stamp = FileStamp::of(path);
    // Pipes and devices are never opened: reading one could block for ever.
    if (!stamp.exists || !stamp.isRegularFile || box.width() < 1 || box.height() < 1)
        return reply;

    if (request.mode == Mode::image)
        return fromImageResult(ImageDecoder::decode(path, box));
    if (request.mode == Mode::thumbnail) {
        QImage cached = FreedesktopThumbnailCache::lookup(path, stamp, std::max(box.width(), box.height()), box);
        if (!cached.isNull()) {
            reply.status = Status::ok;
            reply.image = std::move(cached);
            return reply;
        }
    }

    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    if (ImageDecoder::canDecode(mime))
        return fromImageResult(ImageDecoder::decode(path, box));
    if (mime.inherits(QStringLiteral("application/pdf"))) {
        if (!g_documents) {
            handOverToDocuments();
            return reply;
        }
        // Rendering stops a little before the helper's processor time runs
        // out, so that a costly page ends as unreadable rather than killed.
        const int page = request.mode == Mode::thumbnail ? 0 : request.page;
        PdfRenderer::Page rendered = g_documents->renderPdf(path, page, box, request.time * 9 / 10);
        reply.pageCount = rendered.pageCount;
        if (!rendered.image.isNull()) {
            reply.status = Status::ok;
            reply.image = std::move(rendered.image);
        }
    }
    return reply;
}

int DecodeHelper::recognitionThreads(bool background)
{
    // The background index keeps to one core. What the user waits for reads
    // a scan's pages side by side, on up to four of the cores this process
    // may use (each engine itself keeps to one).
    return background ? 1 : std::clamp(QThread::idealThreadCount(), 1, 4);
}

TextReply DecodeHelper::recognize(const Request& request, int threads)
{
    TextReply reply;
    const FileStamp stamp = FileStamp::of(request.path);
    if (!stamp.exists || !stamp.isRegularFile || !g_documents)
        return reply;
    if (request.mode == Mode::text) {
        reply.status = Status::ok;
        reply.text = g_documents->extractText(request.path, threads);
        return reply;
    }
    if (request.mode == Mode::words) {
        const QImage image = g_documents->loadImage(request.path, std::max(request.box.width(), request.box.height()));
        if (image.isNull())
            return reply;
        QStringList lines;
        for (const TextRecognizer::Word& w : g_documents->words(image)) {
            lines.append(
                QStringLiteral("%1 %2 %3 %4\t").arg(w.box.x()).arg(w.box.y()).arg(w.box.width()).arg(w.box.height())
                + QString(w.text).replace(u'\n', u' '));
        }
        reply.status = Status::ok;
        reply.size = image.size();
        reply.text = lines.join(u'\n');
    }
    return reply;
}

int DecodeHelper::serve(const Serving& serving)
{
    for (;;) {
        QByteArray request;
        if (!readAll(STDIN_FILENO, request, requestHeaderBytes))
            return request.isEmpty() ? 0 : 2;
        const std::optional<qint64> size = expectedRequestBytes(request);
        if (!size || *size < 0 || !readAll(STDIN_FILENO, request, *size))
            return 2;
        std::optional<Request> decoded = decodeServingRequest(request);
        if (!decoded)
            return 2;
        // The picture helper whose hand-over failed: no file is read for its
        // text here, the run ends as a helper that could not start.
        if (decoded->mode != Mode::image && !g_documents)
            return DecodeProtocol::notStartedExitCode;
        decoded->time = serving.time;
        allowProcessorTime(serving.time * recognitionThreads(serving.background));
        const QByteArray reply = decoded->mode == Mode::image
            ? encodeReply(decode(*decoded))
            : encodeTextReply(recognize(*decoded, recognitionThreads(serving.background)));
        if (!writeAll(reply))
            return 1;
#if defined(__GLIBC__)
        // What one file needed goes back to the system before the next.
        ::malloc_trim(0);
#endif
    }
}

int DecodeHelper::main(int argc, char** argv, const Documents* documents)
{
    g_documents = documents;
    g_arguments = argv;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const std::optional<Serving> serving = parseServingArguments(arguments);
    const std::optional<Request> request = serving ? std::nullopt : parseArguments(arguments);
    if (!serving && !request) {
        // Each program's usage names that program.
        const char* const name = documents ? DecodeProtocol::documentsHelperName : DecodeProtocol::pictureHelperName;
        std::fprintf(stderr,
                     "usage: %s [--memory-mb=N] [--time-ms=N] -- thumbnail|preview|image|text|words PATH WxH PAGE\n"
                     "       %s [--memory-mb=N] [--time-ms=N] [--background] --serve\n"
                     "Decodes one file into a bounded picture on standard output, or answers the files\n"
                     "asked for on standard input (their text or bounded pictures), for Selvane.\n",
                     name, name);
        return 2;
    }
    const bool recognition = serving || request->mode == Mode::text || request->mode == Mode::words;
    if (recognition && !documents) {
        // The engine reads OMP_THREAD_LIMIT as it loads (see keepToOneCore).
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
        handOverToDocuments();
        // Nothing here recognises text: a request gets an empty answer; the
        // long-lived run still serves pictures and ends at the first text
        // asked for (see serve()).
        if (!serving)
            return writeAll(encodeTextReply(TextReply{})) ? 0 : 1;
    }
    if (recognition)
        keepToOneCore(argv);
    if (serving) {
        applyMemoryLimits(serving->memoryBytes);
        // Recognition for the index gives way to everything else.
        if (serving->background)
            BackgroundPriority::enter(BackgroundPriority::Level::idle);
    } else {
        applyLimits(*request, recognition ? recognitionThreads(false) : 1);
    }

    // A GUI application for the fonts of vector images, with no display: the
    // offscreen platform. Qt is given no arguments of ours to interpret.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    if (serving)
        return serve(*serving);
    const QByteArray reply =
        recognition ? encodeTextReply(recognize(*request, recognitionThreads(false))) : encodeReply(decode(*request));
    return writeAll(reply) ? 0 : 1;
}

/*
 * Shows one item at a time by switching a stack between a blank, a picture, a text and an
 * information page. showItem() puts up the information page at once and starts load(), which first
 * finds the file's type through probeContent() and then, for an image or a PDF, waits for a
 * picture from the helper before filling the matching page. Starting a load cancels the one before
 * and goes with a new m_token; load() compares its token after each wait, so a late result cannot
 * replace newer contents. Stepping and closing are only asked for by signal, while PDF paging and
 * text scrolling are handled here.
 */
#include "PreviewWindow.h"

#include "platform/files/OutsideFile.h"

#include "platform/quicklook/BoundedJob.h"
#include "platform/quicklook/FileStamp.h"
#include "platform/quicklook/ImageDecoder.h"
#include "platform/quicklook/IsolatedDecoder.h"
#include "platform/themes/FileIcon.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr auto kProbeTime = std::chrono::milliseconds(10'000);
constexpr auto kQueueTime = std::chrono::milliseconds(30'000);

// What the window shows of a file, as far as the pool thread finds it: the
// type, and a text file's text. Pictures come from the decoding helper.
struct Content {
    // Stays `other` for a text file that cannot be read or holds a zero byte, which leads load()
    // to the information page.
    PreviewWindow::Page page = PreviewWindow::Page::other;
    QString mimeName;
    QString text;
};

// Tries UTF-8 first and falls back to Latin-1, which has a character for every byte and so cannot
// fail.
QString decodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // A cut in the middle of a character at the end is not an error.
    if (!utf8.hasError())
        return text;
    // The whole text is decoded again, so one bad byte changes every non-ASCII character: an "é"
    // stored as C3 A9 then shows as "Ã©".
    return QString::fromLatin1(bytes);
}

// Runs on a pool thread. Images and PDFs are only recognised here (the page
// says which); nothing is decoded in this process.
Content probeContent(const QString& path)
{
    Content c;
    const FileStamp stamp = FileStamp::of(path);
    QMimeDatabase db;
    // Folders, pipes, devices and missing files are typed without reading their contents; reading
    // from a pipe could block the pool thread.
    if (!stamp.exists || !stamp.isRegularFile) {
        c.mimeName = stamp.isDirectory ? QStringLiteral("inode/directory")
                                       : db.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
        return c;
    }
    const QMimeType mime = db.mimeTypeForFile(path);
    c.mimeName = mime.name();
    // Tested before plain text because types can be both: SVG inherits from text/plain through
    // XML.
    if (ImageDecoder::canDecode(mime)) {
        c.page = PreviewWindow::Page::image;
    } else if (mime.inherits(QStringLiteral("application/pdf"))) {
        c.page = PreviewWindow::Page::pdf;
    } else if (mime.inherits(QStringLiteral("text/plain"))) {
        // Source files come here too, since types such as text/x-c++src inherit from text/plain.
        const OutsideFile::Result f =
            OutsideFile::read(path, PreviewWindow::maximumTextBytes, OutsideFile::OverCap::ReadStart);
        // A zero byte marks the file as binary. UTF-16 text is turned away as well: its "A" is the
        // bytes 41 and 00.
        if (f.ok() && !f.bytes.contains('\0')) {
            c.page = PreviewWindow::Page::text;
            c.text = decodeText(f.bytes);
        }
    }
    return c;
}

// The labels take neither focus nor text interaction, so that key presses stay with the window.
QLabel* makeLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignCenter);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

} // namespace

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    // Reading still under way when the application object goes is waited
    // for with the disk pool's work (the shared window is never released).
    setObjectName(QStringLiteral("previewWindow"));
    // The window itself holds the keyboard focus and its children refuse it; a focused text view
    // would use up the arrow and page keys before keyPressEvent() saw them.
    setFocusPolicy(Qt::StrongFocus);
    resize(720, 560);
    setMinimumSize(320, 240);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    m_stack = new QStackedWidget(this);
    m_stack->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_stack, 1);
    m_captionLabel = makeLabel(this, "caption");
    layout->addWidget(m_captionLabel);

    m_blankPage = new QWidget(m_stack);
    m_stack->addWidget(m_blankPage);

    m_pictureLabel = makeLabel(m_stack, "picture");
    // Together with the ignored size policy this keeps the pixmap from dictating the layout:
    // otherwise the window could not be made smaller than the picture it shows.
    m_pictureLabel->setMinimumSize(1, 1);
    m_pictureLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_stack->addWidget(m_pictureLabel);

    m_text = new QPlainTextEdit(m_stack);
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setReadOnly(true);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_stack->addWidget(m_text);

    m_infoPage = new QWidget(m_stack);
    auto* info = new QVBoxLayout(m_infoPage);
    info->addStretch(1);
    m_iconLabel = makeLabel(m_infoPage, "icon");
    m_nameLabel = makeLabel(m_infoPage, "name");
    QFont bold = m_nameLabel->font();
    bold.setBold(true);
    m_nameLabel->setFont(bold);
    m_nameLabel->setWordWrap(true);
    m_kindLabel = makeLabel(m_infoPage, "kind");
    m_sizeLabel = makeLabel(m_infoPage, "size");
    info->addWidget(m_iconLabel);
    info->addWidget(m_nameLabel);
    info->addWidget(m_kindLabel);
    info->addWidget(m_sizeLabel);
    info->addStretch(1);
    m_stack->addWidget(m_infoPage);
}

// A load() still suspended finds its QPointer null when it resumes and returns without touching
// the window.
PreviewWindow::~PreviewWindow()
{
    if (m_cancellation)
        m_cancellation->cancel();
}

QString PreviewWindow::caption() const { return m_captionLabel->text(); }

// The box comes from the screen in device pixels, not from the window, so enlarging the window
// needs no new decoding. A 1920 x 1080 screen at ratio 2 gives 3840 x 2160; a 5120 x 2880 one at
// ratio 1 is held to 4096 x 2880.
QSize PreviewWindow::contentPixelBox() const
{
    QSize box(2048, 2048);
    if (const QScreen* s = screen())
        box = (s->size() * s->devicePixelRatio()).expandedTo(QSize(256, 256));
    return box.boundedTo(QSize(4096, 4096));
}

void PreviewWindow::showItem(const std::optional<PreviewItem>& item)
{
    // Compared before m_item is replaced. Showing the same file again, as a reload does, keeps the
    // PDF page the user had turned to.
    const bool sameFile = item && m_item && item->url == m_item->url;
    // The helper still decoding the previous item is of no use any more.
    if (m_cancellation)
        m_cancellation->cancel();
    m_item = item;
    if (!sameFile)
        m_pdfPage = 0;
    // Raised even when there is no item, or a load still waiting could fill the emptied window.
    ++m_token;
    m_picture = QImage();
    m_captionLabel->clear();
    if (!item) {
        setWindowTitle(QString());
        m_page = Page::none;
        m_stack->setCurrentWidget(m_blankPage);
        emit contentShown();
        return;
    }
    setWindowTitle(item->title);
    // The file's name, kind and size show at once; the contents replace them
    // when they have been read.
    showInfoPage(FileIcon::mimeTypeFor(item->url.toLocalFile(), false).name());
    load(*item, m_token, m_pdfPage);
}

void PreviewWindow::setPdfPage(int index)
{
    if (m_page != Page::pdf || !m_item || index < 0 || index >= m_pdfPageCount || index == m_pdfPage)
        return;
    // Moves on before the new page has been drawn, so quick presses add up: two Page Downs from
    // index 3 ask for 5, and the load of 4 is dropped. The old picture stays up meanwhile.
    m_pdfPage = index;
    ++m_token;
    load(*m_item, m_token, m_pdfPage);
}

// Serves both as the placeholder during loading and as the final page for files without a preview.
// It reads the texts from m_item, which must be set first.
void PreviewWindow::showInfoPage(const QString& mimeName)
{
    m_page = Page::other;
    const int side = 128;
    const QIcon icon = FileIcon::forMimeType(QMimeDatabase().mimeTypeForName(mimeName));
    QPixmap pixmap = icon.isNull() ? QPixmap::fromImage(FileIcon::fallbackImage(side))
                                   : icon.pixmap(QSize(side, side), devicePixelRatioF());
    m_iconLabel->setPixmap(pixmap);
    m_nameLabel->setText(m_item ? m_item->title : QString());
    m_kindLabel->setText(m_item ? m_item->kind : QString());
    m_sizeLabel->setText(m_item ? m_item->sizeText : QString());
    m_captionLabel->clear();
    m_stack->setCurrentWidget(m_infoPage);
}

// A coroutine whose task the callers drop; it runs on by itself. The item is taken by value
// because m_item may be replaced during a wait.
QCoro::Task<> PreviewWindow::load(PreviewItem item, quint64 token, int pdfPage)
{
    QPointer<PreviewWindow> self(this);
    // The helper of a page no longer wanted (another PDF page) is killed.
    if (m_cancellation)
        m_cancellation->cancel();
    const auto cancellation = std::make_shared<ProcessCancellation>();
    m_cancellation = cancellation;
    const QString path = item.url.toLocalFile();
    const QSize box = contentPixelBox();
    // Tasks are made before they are awaited: GCC 12 destroys temporaries
    // inside a co_await operand twice.
    std::function<Content()> work = [path] { return probeContent(path); };
    // The work captures only a copy of the path, so it stays valid if the window goes first.
    auto probing = BoundedJob<Content>::run(m_work, Background::Pool::disk, std::move(work), kProbeTime, kQueueTime);
    std::optional<Content> probed = co_await std::move(probing);
    // `self` is tested first, as m_token may only be read while the window exists. If B is opened
    // during A's probe, A resumes with token 1 against 2 and ends without a signal.
    if (!self || token != m_token)
        co_return;
    // Without a probe result the type name is empty, so no branch below applies and the page
    // already showing stays.
    const Content c = probed.value_or(Content());

    IsolatedDecoder::Result picture;
    if (c.page == Page::image || c.page == Page::pdf) {
        IsolatedDecoder::Request request;
        request.mode = IsolatedDecoder::Mode::preview;
        request.path = path;
        request.box = box;
        request.page = pdfPage;
        auto decoding = IsolatedDecoder::shared().decode(request, IsolatedDecoder::Priority::interactive, cancellation);
        picture = co_await std::move(decoding);
        if (!self || token != m_token)
            co_return;
    }
    const bool hasPicture = picture.status == IsolatedDecoder::Status::ok && !picture.image.isNull();

    if (c.page == Page::image && hasPicture) {
        // The caption gives the file's own size, not that of the reduced picture. A photo stored
        // as 6000 x 4000 but decoded upright as 1440 x 2160 is captioned 4000 × 6000.
        QSize size = picture.sourceSize.isValid() ? picture.sourceSize : picture.image.size();
        const QImage& image = picture.image;
        // The header gives the stored size; a picture turned by its EXIF
        // orientation shows the other way round.
        if ((size.width() > size.height()) != (image.width() > image.height()) && image.width() != image.height()
            && size.width() != size.height())
            size.transpose();
        m_page = Page::image;
        m_picture = image;
        m_captionLabel->setText(QStringLiteral("%1 \u00d7 %2").arg(size.width()).arg(size.height()));
        m_stack->setCurrentWidget(m_pictureLabel);
        updatePicture();
    } else if (c.page == Page::pdf && hasPicture) {
        m_page = Page::pdf;
        m_picture = picture.image;
        // setPdfPage() checks its range against this count, which arrives with the picture.
        m_pdfPageCount = picture.pageCount;
        m_captionLabel->setText(QStringLiteral("Page %1 of %2").arg(pdfPage + 1).arg(picture.pageCount));
        m_stack->setCurrentWidget(m_pictureLabel);
        updatePicture();
    } else if (c.page == Page::text) {
        m_page = Page::text;
        m_text->setPlainText(c.text);
        m_stack->setCurrentWidget(m_text);
    } else if (!c.mimeName.isEmpty()) {
        // Images and PDFs that gave no picture end here too, now with the icon of the probed type.
        showInfoPage(c.mimeName);
    }
    emit contentShown();
}

// Scales from the full m_picture each time, so a window made small and then large again regains
// the detail.
void PreviewWindow::updatePicture()
{
    if (m_picture.isNull()) {
        m_pictureLabel->clear();
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize area = (m_pictureLabel->size() * dpr).expandedTo(QSize(1, 1));
    QImage shown = m_picture;
    // Pictures are only ever reduced. A label of 696 x 500 at ratio 2 offers 1392 x 1000 device
    // pixels, so a 3840 x 2160 picture becomes 1392 x 783.
    if (shown.width() > area.width() || shown.height() > area.height())
        shown = shown.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(shown);
    // Without the ratio that pixmap would be laid out 1392 units wide, twice the label's width.
    pixmap.setDevicePixelRatio(dpr);
    m_pictureLabel->setPixmap(pixmap);
}

void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: emit stepRequested(-1); break;
    case Qt::Key_Right:
    case Qt::Key_Down: emit stepRequested(1); break;
    case Qt::Key_Space:
    case Qt::Key_Escape: emit closeRequested(); break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int delta = event->key() == Qt::Key_PageDown ? 1 : -1;
        if (m_page == Page::pdf) {
            // Stepping past either end is refused by setPdfPage().
            setPdfPage(m_pdfPage + delta);
        } else if (m_page == Page::text) {
            QScrollBar* bar = m_text->verticalScrollBar();
            bar->setValue(bar->value() + delta * bar->pageStep());
        }
        break;
    }
    // Returns before accept(), so a key not handled here can travel on to the parent widget.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void PreviewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updatePicture();
}

void PreviewWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit visibilityChanged(true);
}

void PreviewWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit visibilityChanged(false);
}

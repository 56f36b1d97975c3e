/*
 * Shows the text found in the selected image or PDF, and lets the user have it recognised, copy it
 * or open the live text sheet. setItem takes the file; for a new path, load asks the index for its
 * record, while recognize has the file indexed now. Both wait in coroutines and store their answer
 * in the section's fields only if it still belongs to the file shown. showState then derives what
 * is visible from those fields, so it has to run after a change to them.
 */
#include "TextIndexInspectorSection.h"

#include "features/textindex/LiveTextSheet.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexDatabase.h"
#include "platform/recognition/TextRecognizer.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ProgressSpinner.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A button drawn as a link: its text alone, in the link colour, from its
// leading edge, so that it lines up with the text above it.
class LinkButton : public QPushButton {
public:
    LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
    }
    // The text's own size without the style's button padding, plus 2 pixels above and below for
    // the focus ring: text 14 pixels high gives 18.
    QSize sizeHint() const override
    {
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic | Qt::TextSingleLine, this->text());
        return {text.width(), text.height() + 2 * kFocusRoom};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Draws the whole button without the style. The colour is the palette's ButtonText, which is
    // where applyStyle puts the link colour.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, text());
        if (hasFocus()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(DesignColors::accent(palette()), DesignColors::kFocusRingWidth));
            // Moved inwards because the pen is centred on the outline, and half of its width would
            // otherwise fall outside the widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        }
    }

private:
    // Room for the focus ring above and below the text (across, it keeps to
    // the text's own width, which starts where the text above does).
    static constexpr int kFocusRoom = 2;
};

QPushButton* linkButton(const QString& text, QWidget* parent) { return new LinkButton(text, parent); }

// The recognised text: plain, selectable, on a faint rounded block.
class TextBlock : public QLabel {
public:
    explicit TextBlock(QWidget* parent) : QLabel(parent)
    {
        // Recognised text may contain something like <b>, which must appear as it is and not be
        // taken as markup.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setMargin(8);
        setObjectName(QStringLiteral("recognizedText"));
    }

protected:
    // The block is painted first and the label's text over it. The inner scope ends this painter
    // before QLabel opens its own, as a widget can have only one active painter at a time.
    void paintEvent(QPaintEvent* e) override
    {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(DesignColors::withOpacity(DesignColors::quaternary(palette()), 0.5));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        QLabel::paintEvent(e);
    }
};
} // namespace

TextIndexInspectorSection::TextIndexInspectorSection(OCRTextIndex& index, QWidget* parent)
    : InspectorSection(parent), m_index(index)
{
    setObjectName(QStringLiteral("textInDocument"));
    // Kept as a function so that it can be replaced; the button's handler tests that one is set.
    showLiveText = [](const FileItem& item, QWidget* parent) { LiveTextSheet::present(item, parent); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(m_divider);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    m_icon = new QLabel(this);
    m_title = Labels::plainLabel(QString(), this);
    m_spinner = new ProgressSpinner(this);
    m_spinner->setFixedSize(12, 12);
    header->addWidget(m_icon);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_spinner);
    layout->addLayout(header);

    m_textLabel = new TextBlock(this);
    layout->addWidget(m_textLabel);

    // The two links share a container, so that they are shown and hidden together.
    m_links = new QWidget(this);
    auto* links = new QHBoxLayout(m_links);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(12);
    m_more = linkButton(QStringLiteral("Show More"), m_links);
    m_copy = linkButton(QStringLiteral("Copy Text"), m_links);
    links->addWidget(m_more);
    links->addWidget(m_copy);
    links->addStretch(1);
    layout->addWidget(m_links);

    m_noText = Labels::plainLabel(QStringLiteral("No text found."), this);
    layout->addWidget(m_noText);

    m_recognize = new QPushButton(QStringLiteral("Recognize Text"), this);
    layout->addWidget(m_recognize, 0, Qt::AlignLeft);
    m_liveText = new QPushButton(QStringLiteral("Select Text in Image…"), this);
    layout->addWidget(m_liveText, 0, Qt::AlignLeft);

    connect(m_more, &QPushButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        showState();
    });
    connect(m_copy, &QPushButton::clicked, this, &TextIndexInspectorSection::copyText);
    connect(m_recognize, &QPushButton::clicked, this, &TextIndexInspectorSection::recognize);
    connect(m_liveText, &QPushButton::clicked, this, [this] {
        if (m_item && showLiveText)
            showLiveText(*m_item, this);
    });
    // With no item yet, the showState at the end of applyStyle returns at once; the section stays
    // hidden until setItem gets a file it can handle.
    applyStyle();
    setVisible(false);
}

// Sets fonts and colours from the current palette, both at construction and after a change of
// style. It ends with showState because the collapsed text's height is worked out from the font.
void TextIndexInspectorSection::applyStyle()
{
    const QPalette& pal = palette();
    const QFont caption = TextStyles::font(TextStyle::caption);
    const QFont caption2 = TextStyles::font(TextStyle::caption2);
    Labels::setForeground(m_divider, DesignColors::separator(pal));
    // The icon is as high as a caption line, so it grows with the font.
    const int iconSide = QFontMetrics(caption).height();
    m_icon->setPixmap(Symbols::icon(QStringLiteral("text.viewfinder")).pixmap(iconSide, iconSide));
    m_title->setFont(caption);
    Labels::setForeground(m_title, DesignColors::secondary(pal));
    m_textLabel->setFont(caption);
    m_noText->setFont(caption);
    Labels::setForeground(m_noText, Labels::Foreground::secondary);
    for (QPushButton* link : {m_more, m_copy}) {
        link->setFont(caption);
        QPalette lp = link->palette();
        lp.setColor(QPalette::ButtonText, DesignColors::accentText(pal));
        link->setPalette(lp);
    }
    // The small control size.
    for (QPushButton* button : {m_recognize, m_liveText})
        button->setFont(caption);
    m_liveText->setIcon(Symbols::icon(QStringLiteral("text.cursor")));
    showState();
}

void TextIndexInspectorSection::changeEvent(QEvent* e)
{
    InspectorSection::changeEvent(e);
    // Colours and fonts follow the palette and the application's font.
    m_restyle.changed(e, [this] { applyStyle(); });
}

QString TextIndexInspectorSection::title() const
{
    if (!m_item)
        return {};
    const auto kind = TextRecognizer::kind(m_item->path);
    if (!kind)
        return {};
    return *kind == TextRecognizer::Kind::pdf ? QStringLiteral("Text in document") : QStringLiteral("Text in image");
}

// Recognition is tracked by path, not by a single flag: when the user moves from file A to B while
// A is being read, the spinner goes, and it returns if A is selected again before the end.
bool TextIndexInspectorSection::isWorking() const
{
    return m_item && m_recognizing.contains(FileItem::standardizedPath(m_item->path));
}

void TextIndexInspectorSection::setItem(const std::optional<FileItem>& item)
{
    // Compared before m_item is overwritten. The same path again, perhaps with other details
    // changed, keeps the loaded text and the expanded state and only redraws.
    const bool samePath = item && m_item && item->path == m_item->path;
    m_item = item;
    if (!item || !TextRecognizer::kind(item->path)) {
        m_item.reset();
        // Makes an answer still on its way stale, so that it does not fill a section that has no
        // file.
        ++m_loadGeneration;
        setVisible(false);
        return;
    }
    setVisible(true);
    if (!samePath)
        load();
    else
        showState();
}

// Clears what the previous file left before asking the index, so that its text is not shown under
// the new title. m_item must be set.
void TextIndexInspectorSection::load()
{
    const quint64 generation = ++m_loadGeneration;
    m_text.reset();
    m_indexed = false;
    m_expanded = false;
    showState();
    const QString path = FileItem::standardizedPath(m_item->path);
    QPointer<TextIndexInspectorSection> self(this);
    // The lambda captures nothing and takes all it needs as parameters: those are copied into the
    // coroutine, while captures would vanish with the temporary lambda at the first wait. If A was
    // loaded as generation 1 and B as 2, A's answer finds 2 and is dropped.
    [](QPointer<TextIndexInspectorSection> self, OCRTextIndex* index, QString path,
       quint64 generation) -> QCoro::Task<> {
        auto reading = index->record(path);
        const OCRTextIndex::Record r = co_await std::move(reading);
        // A newer load (another file) took over: this answer is not for it.
        if (!self || self->m_loadGeneration != generation)
            co_return;
        self->m_indexed = r.indexed;
        self->m_text = r.text;
        self->showState();
        emit self->shown();
    }(self, &m_index, path, generation);
}

// Starts at most one recognition for a file at a time. It goes on when another file is selected,
// and its path is taken off the list at the end either way.
void TextIndexInspectorSection::recognize()
{
    if (!m_item)
        return;
    const QString path = FileItem::standardizedPath(m_item->path);
    if (m_recognizing.contains(path))
        return;
    m_recognizing.insert(path);
    showState();
    QPointer<TextIndexInspectorSection> self(this);
    [](QPointer<TextIndexInspectorSection> self, OCRTextIndex* index, QString path) -> QCoro::Task<> {
        auto running = index->indexNow(QUrl::fromLocalFile(path));
        const QString text = co_await std::move(running);
        if (!self)
            co_return;
        self->m_recognizing.remove(path);
        // Shown only when the section still shows that file.
        if (self->m_item && FileItem::standardizedPath(self->m_item->path) == path) {
            // A load still waiting may carry the record from before this recognition; the new
            // number keeps it from overwriting the fresh text.
            ++self->m_loadGeneration;
            // Empty text is stored as none, which together with m_indexed brings up "No text
            // found."
            self->m_text = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
            self->m_indexed = true;
        }
        self->showState();
        emit self->shown();
    }(self, &m_index, path);
}

void TextIndexInspectorSection::copyText()
{
    // Copies the whole text, also while the block is collapsed.
    if (m_text)
        QApplication::clipboard()->setText(*m_text);
}

// Can be called as often as needed, since it only reads the state and sets the widgets. Without an
// item it does nothing, the section being hidden then.
void TextIndexInspectorSection::showState()
{
    if (!m_item)
        return;
    m_title->setText(title());
    const bool working = isWorking();
    m_spinner->setVisible(working);
    const bool hasText = m_text && !m_text->isEmpty();
    m_textLabel->setVisible(hasText);
    m_links->setVisible(hasText);
    if (hasText) {
        // Counted in visible characters; a text of exactly collapsedCharacters still counts as
        // short and gets no "Show More".
        const bool longText = TextIndexDatabase::characterCount(*m_text) > collapsedCharacters;
        m_more->setVisible(longText);
        m_more->setText(m_expanded ? QStringLiteral("Show Less") : QStringLiteral("Show More"));
        m_textLabel->setText(*m_text);
        if (m_expanded || !longText) {
            m_textLabel->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            // The label always holds the full text and is merely cut off by its height. The margin
            // is added twice, for top and bottom: with 8 pixels, 16 on top of the lines.
            const int lines = m_textLabel->fontMetrics().lineSpacing() * collapsedLines;
            m_textLabel->setMaximumHeight(lines + 2 * m_textLabel->margin());
        }
    }
    // Without text there are three cases: an indexed file shows the "No text found." label, one
    // not indexed shows the button, and one being recognised for the first time shows only the
    // spinner.
    m_noText->setVisible(!hasText && m_indexed);
    m_recognize->setVisible(!hasText && !m_indexed && !working);
    // A PDF never gets this button, and images get it only where the sheet is supported.
    const bool image = TextRecognizer::kind(m_item->path) == TextRecognizer::Kind::image;
    m_liveText->setVisible(image && LiveTextSheet::isSupported());
}

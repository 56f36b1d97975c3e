#include "TextIndexInspectorSection.h"

#include "features/textindex/LiveTextSheet.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexDatabase.h"
#include "platform/recognition/TextRecognizer.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ProgressSpinner.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    b->setFont(f);
    b->setForegroundRole(QPalette::Link);
    return b;
}

QFont caption(QFont f)
{
    f.setPointSizeF(f.pointSizeF() * 0.85);
    return f;
}
} // namespace

TextIndexInspectorSection::TextIndexInspectorSection(OCRTextIndex& index, QWidget* parent)
    : InspectorSection(parent), m_index(index)
{
    openLiveText = [](const FileItem& item, QWidget* parent) { LiveTextSheet::present(item, parent); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* header = new QHBoxLayout;
    m_icon = new QLabel(this);
    m_icon->setPixmap(Symbols::icon(QStringLiteral("text.viewfinder")).pixmap(14, 14));
    m_title = Labels::plainLabel(QString(), caption(font()), this);
    m_title->setForegroundRole(QPalette::PlaceholderText);
    m_spinner = new ProgressSpinner(this);
    m_spinner->setFixedSize(14, 14);
    header->addWidget(m_icon);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_spinner);
    layout->addLayout(header);

    m_textLabel = Labels::plainLabel(QString(), caption(font()), this);
    m_textLabel->setWordWrap(true);
    m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_textLabel->setMargin(8);
    m_textLabel->setAutoFillBackground(true);
    m_textLabel->setBackgroundRole(QPalette::AlternateBase);
    layout->addWidget(m_textLabel);

    m_links = new QWidget(this);
    auto* links = new QHBoxLayout(m_links);
    links->setContentsMargins(0, 0, 0, 0);
    m_more = linkButton(QStringLiteral("Show More"), m_links);
    m_copy = linkButton(QStringLiteral("Copy Text"), m_links);
    links->addWidget(m_more);
    links->addWidget(m_copy);
    links->addStretch(1);
    layout->addWidget(m_links);

    m_noText = Labels::plainLabel(QStringLiteral("No text found."), caption(font()), this);
    m_noText->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_noText);

    m_recognize = new QPushButton(QStringLiteral("Recognize Text"), this);
    layout->addWidget(m_recognize, 0, Qt::AlignLeft);
    m_liveText = new QPushButton(Symbols::icon(QStringLiteral("text.cursor")), QStringLiteral("Select Text in Image…"), this);
    layout->addWidget(m_liveText, 0, Qt::AlignLeft);

    connect(m_more, &QPushButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        showState();
    });
    connect(m_copy, &QPushButton::clicked, this, &TextIndexInspectorSection::copyText);
    connect(m_recognize, &QPushButton::clicked, this, &TextIndexInspectorSection::recognize);
    connect(m_liveText, &QPushButton::clicked, this, [this] {
        if (m_item && openLiveText)
            openLiveText(*m_item, this);
    });
    setVisible(false);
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

bool TextIndexInspectorSection::isWorking() const
{
    return m_item && m_recognizing.contains(FileItem::standardizedPath(m_item->path));
}

void TextIndexInspectorSection::setItem(const std::optional<FileItem>& item)
{
    const bool samePath = item && m_item && item->path == m_item->path;
    m_item = item;
    if (!item || !TextRecognizer::kind(item->path)) {
        m_item.reset();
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

void TextIndexInspectorSection::load()
{
    const quint64 generation = ++m_loadGeneration;
    m_text.reset();
    m_indexed = false;
    m_expanded = false;
    showState();
    const QString path = FileItem::standardizedPath(m_item->path);
    QPointer<TextIndexInspectorSection> self(this);
    [](QPointer<TextIndexInspectorSection> self, OCRTextIndex* index, QString path, quint64 generation) -> QCoro::Task<> {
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
            ++self->m_loadGeneration;
            self->m_text = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
            self->m_indexed = true;
        }
        self->showState();
        emit self->shown();
    }(self, &m_index, path);
}

void TextIndexInspectorSection::copyText()
{
    if (m_text)
        QApplication::clipboard()->setText(*m_text);
}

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
        const bool longText = TextIndexDatabase::characterCount(*m_text) > collapsedCharacters;
        m_more->setVisible(longText);
        m_more->setText(m_expanded ? QStringLiteral("Show Less") : QStringLiteral("Show More"));
        m_textLabel->setText(*m_text);
        if (m_expanded || !longText) {
            m_textLabel->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            const int lines = m_textLabel->fontMetrics().lineSpacing() * collapsedLines;
            m_textLabel->setMaximumHeight(lines + 2 * m_textLabel->margin());
        }
    }
    m_noText->setVisible(!hasText && m_indexed);
    m_recognize->setVisible(!hasText && !m_indexed && !working);
    const bool image = TextRecognizer::kind(m_item->path) == TextRecognizer::Kind::image;
    m_liveText->setVisible(image && LiveTextSheet::isSupported());
}

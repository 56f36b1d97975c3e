#include "TextMatchesStrip.h"

#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "features/textindex/OCRTextIndex.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/quicklook/FileStamp.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/FileContextMenu.h"
#include "ui/widgets/FileOpener.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ThumbnailView.h"

#include <QCoroFuture>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

FileItem recordFor(const QString& path)
{
    FileItem item;
    item.path = FileItem::standardizedPath(path);
    item.name = QFileInfo(item.path).fileName();
    item.categories = FileCategory::classify(item.path, std::nullopt, false);
    return item;
}

// One hit: the whole frame takes clicks.
class HitCard : public QWidget {
public:
    HitCard(const TextHit& hit, AppState& appState, QWidget* parent)
        : QWidget(parent), m_item(recordFor(hit.path)), m_appState(appState)
    {
        setFixedWidth(260);
        setToolTip(hit.path);
        setObjectName(QStringLiteral("textHitCard"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(8);
        auto* thumb = new ThumbnailView(m_item, 44, ThumbnailView::ContentMode::fill, this);
        thumb->setCornerRadius(6);
        row->addWidget(thumb, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        QFont nameFont = font();
        nameFont.setPointSizeF(nameFont.pointSizeF() * 0.85);
        nameFont.setWeight(QFont::Medium);
        auto* name = Labels::plainLabel(QString(), nameFont, this);
        name->setText(QFontMetrics(nameFont).elidedText(m_item.name, Qt::ElideMiddle, 260 - 12 - 44 - 8));
        column->addWidget(name);
        QFont snippetFont = font();
        snippetFont.setPointSizeF(snippetFont.pointSizeF() * 0.75);
        auto* snippet = new QLabel(this);
        // Escaped runs with bold for the matches; the snippet is never markup.
        snippet->setTextFormat(Qt::RichText);
        snippet->setText(TextMatchesStrip::highlighted(hit.snippet));
        snippet->setFont(snippetFont);
        snippet->setWordWrap(true);
        snippet->setForegroundRole(QPalette::PlaceholderText);
        snippet->setMaximumHeight(QFontMetrics(snippetFont).lineSpacing() * 2);
        snippet->setTextInteractionFlags(Qt::NoTextInteraction);
        snippet->setObjectName(QStringLiteral("snippet"));
        column->addWidget(snippet);
        column->addStretch(1);
        row->addLayout(column, 1);
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    const FileItem& item() const { return m_item; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = m_appState.selectedFileIDs().contains(m_item.path);
        QColor fill = selected ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
        fill.setAlphaF(selected ? 0.18 : 0.08);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, fill);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            m_appState.setSelectedFileIDs({m_item.path});
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            FileOpener::open({m_item}, m_appState.browser(), this);
    }
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        auto* menu = new FileContextMenu({m_item}, m_appState.browser(), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
    }

private:
    FileItem m_item;
    AppState& m_appState;
};

} // namespace

TextMatchesStrip::TextMatchesStrip(OCRTextIndex& index, AppState& appState, QWidget* parent)
    : QWidget(parent), m_index(index), m_appState(appState)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 10);
    layout->setSpacing(6);
    auto* headerRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(Symbols::icon(QStringLiteral("text.viewfinder")).pixmap(14, 14));
    QFont headerFont = font();
    headerFont.setPointSizeF(headerFont.pointSizeF() * 0.85);
    headerFont.setWeight(QFont::DemiBold);
    m_header = Labels::plainLabel(QString(), headerFont, this);
    m_header->setForegroundRole(QPalette::PlaceholderText);
    headerRow->addWidget(icon);
    headerRow->addWidget(m_header);
    headerRow->addStretch(1);
    layout->addLayout(headerRow);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_row = new QWidget(m_scroll);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(10);
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_row);
    m_scroll->setFixedHeight(44 + 12 + 8);
    layout->addWidget(m_scroll);

    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    connect(&m_debounce, &QTimer::timeout, this, &TextMatchesStrip::query);
    connect(&m_appState, &AppState::searchFilterChanged, this, [this] { setText(m_appState.searchFilter().text); });
    connect(&m_appState, &AppState::selectedFileIDsChanged, this, &TextMatchesStrip::paintSelection);
    setVisible(false);
    setText(m_appState.searchFilter().text);
}

QString TextMatchesStrip::highlighted(const QString& snippet)
{
    QString out;
    QString rest = snippet;
    while (!rest.isEmpty()) {
        const qsizetype open = rest.indexOf(u'«');
        if (open < 0)
            break;
        out += rest.left(open).toHtmlEscaped();
        rest = rest.mid(open + 1);
        if (rest.isEmpty())
            break;
        const qsizetype close = rest.indexOf(u'»');
        if (close < 0)
            continue;
        out += QStringLiteral("<b>") + rest.left(close).toHtmlEscaped() + QStringLiteral("</b>");
        rest = rest.mid(close + 1);
    }
    out += rest.toHtmlEscaped();
    return out;
}

void TextMatchesStrip::setText(const QString& text)
{
    if (text == m_text && m_generation > 0)
        return;
    m_text = text;
    ++m_generation;
    QString trimmed = text;
    while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'
                                  || trimmed.front().category() == QChar::Separator_Space))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'
                                  || trimmed.back().category() == QChar::Separator_Space))
        trimmed.chop(1);
    if (trimmed.isEmpty()) {
        m_debounce.stop();
        show({});
        return;
    }
    m_debounce.start();
}

void TextMatchesStrip::query()
{
    const quint64 generation = m_generation;
    QPointer<TextMatchesStrip> self(this);
    [](QPointer<TextMatchesStrip> self, OCRTextIndex* index, QString text, quint64 generation) -> QCoro::Task<> {
        auto searching = index->hits(text, hitLimit);
        const QList<TextHit> found = co_await std::move(searching);
        if (!self || self->m_generation != generation)
            co_return;
        // Files gone since they were indexed are dropped (a stat each, off
        // the GUI thread).
        auto checking = self->m_work.run(Background::Pool::disk, [found] {
            QList<TextHit> present;
            for (const TextHit& h : found) {
                if (FileStamp::of(h.path).exists)
                    present.append(h);
            }
            return present;
        });
        const QList<TextHit> present = co_await std::move(checking);
        if (!self || self->m_generation != generation || self->m_work.isStopping())
            co_return;
        self->show(present);
    }(self, &m_index, m_text, generation);
}

QString TextMatchesStrip::headerText() const
{
    return QStringLiteral("Found in text · ") + Fmt::number(m_hits.size());
}

QList<QWidget*> TextMatchesStrip::cards() const
{
    QList<QWidget*> out;
    for (int i = 0; i < m_rowLayout->count(); ++i) {
        if (QWidget* w = m_rowLayout->itemAt(i)->widget())
            out.append(w);
    }
    return out;
}

void TextMatchesStrip::show(const QList<TextHit>& hits)
{
    m_hits = hits;
    while (m_rowLayout->count() > 1) {
        QLayoutItem* item = m_rowLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < hits.size(); ++i)
        m_rowLayout->insertWidget(int(i), card(hits[i]));
    m_header->setText(headerText());
    setVisible(!hits.isEmpty());
    emit hitsChanged();
}

QWidget* TextMatchesStrip::card(const TextHit& hit) { return new HitCard(hit, m_appState, m_row); }

void TextMatchesStrip::paintSelection()
{
    for (QWidget* c : cards())
        c->update();
}

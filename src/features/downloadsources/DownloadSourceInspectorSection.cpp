/*
 * Builds the part of the inspector that tells where the selected file was downloaded from. A new
 * item and a change reported by the service both lead to rebuild(), which throws away the old
 * content and makes it afresh from the service's current answers. The content sits in one child
 * widget, m_content, so it can be replaced as a whole. A click on the source chip goes back to the
 * service as the focused source and then calls the function that opens the page.
 */
#include "DownloadSourceInspectorSection.h"

#include "core/model/Fmt.h"
#include "features/downloadsources/BrowserCatalog.h"
#include "features/downloadsources/BrowserChip.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/downloadsources/SourceChip.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PlainText.h"
#include "ui/widgets/WrappingLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The source chip as a flat button.
class ChipButton : public QToolButton {
public:
    // Takes over the chip as its child, so the chip is destroyed with the button. The chip lets
    // mouse events through, otherwise it would swallow the clicks meant for the button beneath it.
    ChipButton(SourceChip* chip, QWidget* parent) : QToolButton(parent), m_chip(chip)
    {
        chip->setParent(this);
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    }
    // The button has no text or icon of its own to measure, so the chip decides its size.
    // resizeEvent() then stretches the chip over the whole button.
    QSize sizeHint() const override { return m_chip->sizeHint(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QToolButton::resizeEvent(e);
        m_chip->setGeometry(rect());
    }
    // Draws nothing, so that the button's own frame and background do not show behind the chip,
    // which paints itself as a child.
    void paintEvent(QPaintEvent*) override {}

private:
    SourceChip* m_chip;
};

} // namespace

DownloadSourceInspectorSection::DownloadSourceInspectorSection(SmartDownloadSources& sources,
                                                               std::function<void()> showSources, QWidget* parent)
    : InspectorSection(parent), m_sources(sources), m_showSources(std::move(showSources))
{
    setObjectName(QStringLiteral("downloadedFrom"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The service may learn a file's origin after the item was set, and this brings the section up
    // to date without a new setItem().
    connect(&m_sources.notifier(), &HookNotifier::changed, this, &DownloadSourceInspectorSection::rebuild);
    setVisible(false);
}

void DownloadSourceInspectorSection::setItem(const std::optional<FileItem>& item)
{
    m_item = item;
    rebuild();
}

void DownloadSourceInspectorSection::rebuild()
{
    // The old content leaves the layout at once but is destroyed later from the event loop. A
    // rebuild that starts while one of its buttons is still handling a click therefore does not
    // delete the sender under its own feet.
    if (m_content) {
        m_content->hide();
        m_content->setParent(nullptr); // out of the section at once
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (!m_item) {
        setVisible(false);
        return;
    }
    SmartDownloadSources& service = m_sources;
    const std::optional<DownloadSource> source = service.source(*m_item);
    const std::optional<DownloadOrigin> origin = service.origin(*m_item);
    // A date alone does not make the section appear. Returning early leaves m_content null, which
    // the next rebuild expects when there is nothing to remove.
    const bool shown = source || (origin && (!origin->whereFroms.isEmpty() || origin->agent));
    setVisible(shown);
    if (!shown)
        return;

    const QPalette& pal = palette();
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* title = Labels::plainLabel(QStringLiteral("Downloaded from"), TextStyles::font(TextStyle::caption), content);
    Labels::setForeground(title, DesignColors::secondary(pal));
    column->addWidget(title);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    if (source) {
        auto* button = new ChipButton(new SourceChip(*source, content), content);
        button->setObjectName(QStringLiteral("sourceChip"));
        PlainText::setToolTip(button, QStringLiteral("Show all downloads from ") + source->displayName);
        // The click handler outlives the local source, so it keeps its own copy of the id.
        const QString id = source->id;
        connect(button, &QToolButton::clicked, this, [this, id] {
            // The focus is set before the page is opened, so that the page can find it when it is
            // shown.
            m_sources.setFocusedSourceID(id);
            if (m_showSources)
                m_showSources();
        });
        chips->addWidget(button);
    }
    if (origin && origin->agent) {
        if (const std::optional<BrowserInfo> info = BrowserCatalog::lookup(*origin->agent)) {
            // Leaves out the second chip when it would repeat the first, for instance when source
            // and application are both shown as "AirDrop".
            if (!source || info->name != source->displayName) {
                auto* chip = new BrowserChip(*info, content);
                chip->setObjectName(QStringLiteral("browserChip"));
                chips->addWidget(chip);
            }
        }
    }
    chips->addStretch(1);
    // The stretch counts as one item, so more than one means at least one chip. An unused layout
    // has no parent yet and must be deleted here.
    if (chips->count() > 1)
        column->addLayout(chips);
    else
        delete chips;

    if (origin) {
        // The first recorded entry is labelled as the file's URL and the second as the page;
        // further entries are not shown. With a single entry the page row is absent.
        for (qsizetype i = 0; i < qMin<qsizetype>(2, origin->whereFroms.size()); ++i) {
            auto* entry = new QVBoxLayout;
            entry->setSpacing(0);
            auto* label = Labels::plainLabel(i == 0 ? QStringLiteral("File URL") : QStringLiteral("Page"),
                                             TextStyles::font(TextStyle::caption2), content);
            Labels::setForeground(label, Labels::Foreground::secondary);
            // Plain, selectable text, never a link: on at most two lines,
            // broken anywhere (a URL has no spaces), cut in its middle when longer.
            auto* url = new WrappingLabel(origin->whereFroms[i], 2, QTextOption::WrapAnywhere, content);
            url->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            url->setFont(TextStyles::font(TextStyle::caption));
            url->setObjectName(i == 0 ? QStringLiteral("fileURL") : QStringLiteral("pageURL"));
            entry->addWidget(label);
            entry->addWidget(url);
            column->addLayout(entry);
        }
        if (origin->quarantineDate) {
            auto* when = Labels::plainLabel(QStringLiteral("Downloaded ") + Fmt::date(origin->quarantineDate),
                                            TextStyles::font(TextStyle::caption2), content);
            when->setObjectName(QStringLiteral("downloadedAt"));
            Labels::setForeground(when, DesignColors::secondary(pal));
            column->addWidget(when);
        }
    }
    m_layout->addWidget(content);
    // Remembered so that the next rebuild can take this widget out again.
    m_content = content;
}

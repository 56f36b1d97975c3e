/*
 * Shows a notice with its own symbol, title, subtitle and folding instructions, all driven by the
 * health of the LibraryStore it holds by reference. The constructor builds the widgets, styles
 * them and then reads the health once; after that each healthChanged signal runs followHealth,
 * which rewrites the texts, shows or hides the banner and refreshes the instructions. The two
 * buttons go separate ways: one flips the expanded state kept here, the other asks the store to
 * reload and leaves the banner as it is until the health changes. The store must outlive the
 * banner.
 */
#include "SpotlightBanner.h"

#include "ThemedCardModifier.h"
#include "core/library/LibraryStore.h"
#include "platform/metadata/MetadataIndex.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kSpacing = 8;
constexpr int kTitleSpacing = 2;
constexpr int kInstructionsPadding = 10;
constexpr double kInstructionsRadius = 8;
constexpr double kInstructionsFillOpacity = 0.6;
constexpr int kSymbolSide = 16;
constexpr int kToggleMs = 200;
// The orange wash and border: fainter fill and stronger border without colour.
constexpr double kColorFill = 0.12, kMonochromeFill = 0.06;
constexpr double kColorBorder = 0.3, kMonochromeBorder = 0.45;

QColor orange() { return DesignColors::named(DesignColors::Named::orange); }
} // namespace

SpotlightBanner::SpotlightBanner(LibraryStore& store, QWidget* parent) : ThemedWidget(parent), m_store(store)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(kSpacing);

    auto* header = new QHBoxLayout;
    m_symbol = new QLabel;
    m_symbol->setTextFormat(Qt::PlainText);
    m_symbol->setAlignment(Qt::AlignTop);
    header->addWidget(m_symbol, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(kTitleSpacing);
    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TextStyles::font(TextStyle::headline));
    m_subtitle = new QLabel(subtitleText());
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(TextStyles::font(TextStyle::callout));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_toggle = new QPushButton(tr("How to fix"));
    m_retry = new QPushButton(tr("Retry"));
    header->addWidget(m_toggle, 0, Qt::AlignTop);
    header->addWidget(m_retry, 0, Qt::AlignTop);
    column->addLayout(header);

    m_instructions = new QLabel;
    m_instructions->setTextFormat(Qt::PlainText);
    m_instructions->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_instructions->setWordWrap(true);
    m_instructions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_instructions->setContentsMargins(kInstructionsPadding, kInstructionsPadding, kInstructionsPadding,
                                       kInstructionsPadding);
    // The system's fixed-width font marks the shell commands as text to copy, at the callout size
    // so that it matches the subtitle.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(TextStyles::font(TextStyle::callout).pointSizeF());
    m_instructions->setFont(mono);
    m_instructions->hide();
    column->addWidget(m_instructions);

    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // Retry hands the recovery to the library; the banner follows its health.
    connect(m_retry, &QPushButton::clicked, this, [this] { m_store.reload(); });
    connect(&m_store, &LibraryStore::healthChanged, this, &SpotlightBanner::followHealth);

    // Needs the layout, m_symbol and m_subtitle, which applyDesign uses without a check, so it
    // comes after they are built.
    applyDesign();
    // The signal connected above tells only of later changes, so the present health is read here
    // once.
    followHealth();
}

QString SpotlightBanner::titleText() const
{
    switch (m_store.health()) {
    case SpotlightHealth::disabled: return tr("File indexing is turned off");
    case SpotlightHealth::limited: return tr("Some folders can\u2019t be watched for changes");
    // Serves `empty`, and also the healths that hide the banner, since followHealth sets the title
    // in every case.
    default: return tr("The file index returned no files");
    }
}

QString SpotlightBanner::subtitleText() const
{
    if (m_store.health() == SpotlightHealth::limited)
        return tr("The inotify watch limit is reached. Changes in some folders show up only after a while.");
    return tr("Showing results from a direct folder scan. Search and live updates are limited.");
}

// Puts an opening that depends on the health before one of two endings. The commands for the watch
// limit are given when either the flag or the health points to it: `disabled` with false ends in
// the short settings hint, `disabled` with true gets the commands, and `limited` gets them
// whatever the flag says.
QString SpotlightBanner::instructionsText(SpotlightHealth health, bool watchLimitReached)
{
    const QString first = health == SpotlightHealth::limited
        ? QStringLiteral("Some of your folders cannot be watched for changes, so ") + QStringLiteral("Selvane")
            + QStringLiteral(" re-checks them every 30 seconds instead.\n")
        : QStringLiteral("The file index appears to be off or empty, so ") + QStringLiteral("Selvane")
            + QStringLiteral(" is showing a slower folder scan instead.\n");
    if (!watchLimitReached && health != SpotlightHealth::limited)
        return first + QStringLiteral("\nCheck Settings \u25B8 Folders and turn your folders back on.");
    return first
        + QStringLiteral("If your folders cannot be watched because the inotify watch limit is reached, open a "
                         "terminal and run:\n"
                         "\n"
                         "    sudo sysctl fs.inotify.max_user_watches=524288\n"
                         "    echo fs.inotify.max_user_watches=524288 | sudo tee /etc/sysctl.d/90-inotify.conf"
                         "        (optional: keep it after a restart)\n"
                         "\n"
                         "You can also check Settings \u25B8 Folders and turn your folders back on.");
}

// Replaces the question put to the shared MetadataIndex; an empty function brings that one back.
// The constructor has already run followHealth by now, so the text is worked out again with the
// new check.
void SpotlightBanner::setWatchLimitCheck(std::function<bool()> check)
{
    m_watchLimitReached = std::move(check);
    updateInstructions();
}

// Skipped only when the banner is hidden and the instructions are closed; open instructions stay
// current even while the health hides the banner. isHidden() looks at this widget's own flag, so a
// banner on a page that is not on screen yet still gets its text.
void SpotlightBanner::updateInstructions()
{
    // Asked only while the banner shows: the index is in use then.
    if (isHidden() && !m_expanded)
        return;
    const bool limit = m_watchLimitReached ? m_watchLimitReached() : MetadataIndex::shared().watchLimitReached();
    m_instructions->setText(instructionsText(m_store.health(), limit));
}

void SpotlightBanner::followHealth()
{
    const SpotlightHealth h = m_store.health();
    const bool shown = h == SpotlightHealth::disabled || h == SpotlightHealth::empty || h == SpotlightHealth::limited;
    m_title->setText(titleText());
    m_subtitle->setText(subtitleText());
    // Has to come before updateInstructions, which tests isHidden(): in the other order a banner
    // about to appear would still count as hidden and keep its old or empty instructions.
    setVisible(shown);
    updateInstructions();
}

void SpotlightBanner::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    // m_expanded is already set, so opening gets past the check in updateInstructions even on a
    // hidden banner, and the text is in place before its height is measured below.
    updateInstructions();
    m_toggle->setText(expanded ? tr("Hide") : tr("How to fix"));
    // The instructions open and close by their height.
    auto* anim = new QPropertyAnimation(m_instructions, "maximumHeight", this);
    anim->setDuration(kToggleMs);
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    // A label that has not been laid out may have no width, so the banner's width stands in, and 1
    // is the least width asked for.
    const int full =
        m_instructions->heightForWidth(std::max(1, m_instructions->width() > 0 ? m_instructions->width() : width()));
    const int target = std::max(full, m_instructions->sizeHint().height());
    if (expanded) {
        // Starts at height 0 before being shown, so the text doesn't flash at full height before
        // the first step.
        m_instructions->setMaximumHeight(0);
        m_instructions->show();
        anim->setStartValue(0);
        anim->setEndValue(target);
        connect(anim, &QPropertyAnimation::finished, m_instructions,
                [label = m_instructions] { label->setMaximumHeight(QWIDGETSIZE_MAX); });
    } else {
        anim->setStartValue(m_instructions->height());
        anim->setEndValue(0);
        // The banner may have been opened again during the 200 ms, so the label is hidden only if
        // it is still meant to be closed. Lifting the height limit afterwards lets the text take
        // the height it needs at any later width.
        connect(anim, &QPropertyAnimation::finished, m_instructions, [label = m_instructions, this] {
            if (!m_expanded)
                label->hide();
            label->setMaximumHeight(QWIDGETSIZE_MAX);
        });
    }
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

void SpotlightBanner::applyDesign()
{
    const int pad = int(design().spacing.card);
    layout()->setContentsMargins(pad, pad, pad, pad);
    m_symbol->setPixmap(
        Symbols::tinted(QStringLiteral("exclamationmark.magnifyingglass"), kSymbolSide, orange(), devicePixelRatioF()));
    Labels::setForeground(m_subtitle, Labels::Foreground::secondary);
}

void SpotlightBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesignTokens& d = design();
    // A 1 pixel pen is centred on its path, so half a pixel of inset keeps the border inside the
    // widget: a width of 300 gives a path from 0.5 to 299.5. The radius shrinks by the same half
    // pixel to stay parallel to the wash.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = d.radius.card;
    p.fillPath(Surfaces::roundedRect(QRectF(rect()), radius),
               DesignColors::withOpacity(orange(), d.usesColor ? kColorFill : kMonochromeFill));
    p.setPen(QPen(DesignColors::withOpacity(orange(), d.usesColor ? kColorBorder : kMonochromeBorder), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Surfaces::roundedRect(r, std::max(0.0, radius - 0.5)));
    // The panel behind the instructions is painted here, under the child label, and so follows the
    // label's geometry while it opens and closes.
    if (m_instructions->isVisible()) {
        p.fillPath(Surfaces::roundedRect(QRectF(m_instructions->geometry()), kInstructionsRadius),
                   DesignColors::withOpacity(palette().color(QPalette::Window), kInstructionsFillOpacity));
    }
}

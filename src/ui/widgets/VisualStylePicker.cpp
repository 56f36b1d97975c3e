/*
 * Offers the styles of VisualStyles::allCases as segments and keeps the choice in step with a
 * UserDefaults store. The constructor builds the row, connects both directions and then loads the
 * stored style, so the checked segment and the caption agree from the start. A click goes through
 * choose, which shows the style and stores it; a change of the stored key sets m_selection and
 * goes through showSelection too. The store is held by reference and must stay alive while the
 * picker is in use.
 */
#include "VisualStylePicker.h"

#include "platform/defaults/UserDefaults.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/SegmentedButton.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The gap between the title and the caption.
constexpr int kLabelSpacing = 2;
} // namespace

VisualStylePicker::VisualStylePicker(QWidget* parent) : VisualStylePicker(UserDefaults::standard(), parent) {}

VisualStylePicker::VisualStylePicker(UserDefaults& defaults, QWidget* parent) : QWidget(parent), m_defaults(defaults)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    auto* labels = new QVBoxLayout;
    labels->setSpacing(kLabelSpacing);
    auto* title = new QLabel(QStringLiteral("Style"), this);
    title->setTextFormat(Qt::PlainText);
    m_caption = new QLabel(this);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(TextStyles::font(TextStyle::caption, font()));
    colourCaption();
    labels->addWidget(title);
    labels->addWidget(m_caption);
    row->addLayout(labels);
    row->addStretch(1);

    // One segment per style, side by side and exclusive.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    const QList<VisualStyle> styles = VisualStyles::allCases();
    for (VisualStyle s : styles) {
        auto* b = new SegmentedButton(this);
        b->setText(VisualStyles::label(s));
        // The count is tested first because a lone style equals both first() and last(). With two
        // styles the segments are first and last, and middle appears from three on.
        b->setPosition(styles.size() == 1        ? SegmentedButton::Position::only
                           : s == styles.first() ? SegmentedButton::Position::first
                           : s == styles.last()  ? SegmentedButton::Position::last
                                                 : SegmentedButton::Position::middle);
        // The style's number is the button's id: idClicked turns it back into a style, and
        // showSelection finds the button by it.
        m_segments->addButton(b, int(s));
        segments->addWidget(b);
    }
    row->addLayout(segments);

    // idClicked follows clicks, not setChecked, so showSelection can check a segment without
    // coming back into choose.
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) { choose(VisualStyle(id)); });
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key != VisualStyles::settingsKey)
            return;
        m_selection = VisualStyles::fromStored(m_defaults.value(key));
        showSelection();
    });
    m_selection = VisualStyles::stored(m_defaults);
    showSelection();
}

void VisualStylePicker::colourCaption() { Labels::setForeground(m_caption, Labels::Foreground::secondary); }

// m_caption is null until the constructor makes the label; a palette change before that is only
// passed on.
void VisualStylePicker::changeEvent(QEvent* e)
{
    // The caption stays secondary in a light or a dark palette.
    if (e->type() == QEvent::PaletteChange && m_caption)
        colourCaption();
    QWidget::changeEvent(e);
}

QString VisualStylePicker::captionText() const { return m_caption->text(); }

void VisualStylePicker::choose(VisualStyle style)
{
    // Shown before it is stored, so a valueChanged set off by the write finds the picker already
    // on the new style.
    m_selection = style;
    showSelection();
    m_defaults.setString(VisualStyles::settingsKey, VisualStyles::rawValue(style));
}

void VisualStylePicker::showSelection()
{
    // The group is exclusive, so checking one segment releases the other. For a style without a
    // button the checked segment stays, and only the caption follows.
    if (QAbstractButton* b = m_segments->button(int(m_selection)))
        b->setChecked(true);
    m_caption->setText(VisualStyles::caption(m_selection));
}

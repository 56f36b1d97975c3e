/*
 * Builds a form whose controls write to UserDefaults as they change and are filled from it again
 * whenever it reports a change. showSettings does the filling with the controls' signals blocked,
 * which keeps the two directions from feeding each other. The activity log stands apart from this
 * and is read by reloadLog when the pane is shown. The preview runs as a coroutine that may finish
 * after the pane is gone, so it checks for that before touching a widget.
 */
#include "CleanUpSettingsView.h"

#include "core/model/Fmt.h"
#include "features/cleanup/AutoCleanup.h"
#include "features/cleanup/CleanupThresholds.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Labels.h"

#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

// The order matters twice: it is the order of the rows, and showSettings pairs entry i with
// m_steppers[i]. The numbers are default, minimum, maximum and step. A step counts from the
// present value, so the downloads age goes from 90 to 97 or 83, and it stops at the ends of the
// range.
const QList<CleanUpSettingsView::Stepper>& CleanUpSettingsView::steppers()
{
    static const QList<Stepper> list{
        {QStringLiteral("Installers older than"), QStringLiteral(" days"), CleanupThresholds::installerDaysKey, 30, 1,
         365, 1},
        {QStringLiteral("Screenshots older than"), QStringLiteral(" days"), CleanupThresholds::screenshotDaysKey, 30, 1,
         365, 1},
        {QStringLiteral("Big videos over"), QStringLiteral(" MB"), CleanupThresholds::bigVideoMBKey, 500, 100, 20000,
         100},
        {QStringLiteral("Downloads older than"), QStringLiteral(" days"), CleanupThresholds::oldDownloadDaysKey, 90, 7,
         730, 7},
        {QStringLiteral("Apps unused for"), QStringLiteral(" days"), CleanupThresholds::unusedAppDaysKey, 180, 30, 1095,
         30},
    };
    return list;
}

CleanUpSettingsView::CleanUpSettingsView(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_defaults(defaults)
{
    // No scrolling: the settings window is sized for the whole pane.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(this);
    outer->addWidget(content);
    auto* column = new QVBoxLayout(content);

    auto* thresholds = new QGroupBox(QStringLiteral("Suggestion thresholds"), content);
    auto* form = new QFormLayout(thresholds);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    for (const Stepper& s : steppers()) {
        auto* box = new QSpinBox(thresholds);
        box->setRange(s.minimum, s.maximum);
        box->setSingleStep(s.step);
        box->setSuffix(s.unit);
        // Without this a value would be stored at each keystroke: typing 120 would write 1, then
        // 12, then 120. Now only the finished entry is written.
        box->setKeyboardTracking(false);
        box->setAccessibleName(s.label);
        auto* label = Labels::plainLabel(s.label, thresholds);
        label->setBuddy(box);
        form->addRow(label, box);
        m_steppers << box;
        const QString key = s.key;
        // The handler only writes. If the write brings a changed signal, showSettings sets the
        // same value back with the box's signals blocked, so no second write follows.
        connect(box, &QSpinBox::valueChanged, this, [this, key](int v) { m_defaults.setInteger(key, v); });
    }
    column->addWidget(thresholds);

    auto* automatic = new QGroupBox(QStringLiteral("Automatic clean-up"), content);
    auto* rows = new QVBoxLayout(automatic);
    autoInstallers = new QCheckBox(QStringLiteral("Move old installers in Downloads to the Trash"), automatic);
    autoScreenshots =
        new QCheckBox(QStringLiteral("Move old screenshots (Desktop, Downloads) to the Trash"), automatic);
    m_notify = new QCheckBox(QStringLiteral("Notify me after each clean-up"), automatic);
    rows->addWidget(autoInstallers);
    rows->addWidget(autoScreenshots);
    rows->addWidget(m_notify);
    auto* previewRow = new QHBoxLayout;
    m_previewButton = new QPushButton(QStringLiteral("Preview"), automatic);
    m_previewLabel = Labels::plainLabel({}, TextStyles::font(TextStyle::caption), automatic);
    m_previewLabel->setWordWrap(true);
    // Hidden until the first preview has a sentence to show.
    m_previewLabel->hide();
    previewRow->addWidget(m_previewButton, 0, Qt::AlignVCenter);
    previewRow->addWidget(m_previewLabel, 1, Qt::AlignVCenter);
    previewRow->addStretch(0); // keeps the button at its size while there is no text
    rows->addLayout(previewRow);
    m_footer =
        Labels::plainLabel(QStringLiteral("Off by default. Runs every 6 hours using the thresholds above. Files go "
                                          "to the Trash, never deleted, so you can put them back from your file "
                                          "manager."),
                           TextStyles::font(TextStyle::caption), automatic);
    m_footer->setWordWrap(true);
    rows->addWidget(m_footer);
    column->addWidget(automatic);

    m_activity = new QGroupBox(QStringLiteral("Recent activity"), content);
    m_activityRows = new QVBoxLayout(m_activity);
    // The rows are made once and empty; reloadLog later fills, shows or hides them, relying on
    // there being exactly logLinesShown labels. Their height limit is rounded up: a line spacing
    // of 14.3 gives 28.6 for two lines, hence 29.
    for (int i = 0; i < logLinesShown; ++i) {
        auto* line = Labels::plainLabel({}, TextStyles::font(TextStyle::caption), m_activity);
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // At most two lines: a longer line is cut.
        line->setMaximumHeight(int(std::ceil(QFontMetricsF(line->font()).lineSpacing() * 2)));
        m_activityRows->addWidget(line);
        m_activityLabels << line;
    }
    m_activity->hide();
    column->addWidget(m_activity);
    column->addStretch(1);

    // The switches only write their settings. Whether "Preview" is enabled is decided in
    // showSettings, which the changed signal below leads to.
    connect(autoInstallers, &QCheckBox::toggled, this,
            [this](bool on) { m_defaults.setBool(AutoCleanup::installersKey, on); });
    connect(autoScreenshots, &QCheckBox::toggled, this,
            [this](bool on) { m_defaults.setBool(AutoCleanup::screenshotsKey, on); });
    connect(m_notify, &QCheckBox::toggled, this, [this](bool on) { m_defaults.setBool(AutoCleanup::notifyKey, on); });
    connect(m_previewButton, &QPushButton::clicked, this, &CleanUpSettingsView::runPreview);
    connect(&m_defaults, &UserDefaults::changed, this, &CleanUpSettingsView::showSettings);
    // Gives the controls their first values. The handlers are already connected by now, but the
    // blocked signals keep this from writing the defaults into the store.
    showSettings();
    applyColors();
}

// The bytes are left out when the count is 0, and the singular is used for exactly 1: the sentence
// then begins "1 file (", and for 2 it begins "2 files (".
QString CleanUpSettingsView::previewText(qint64 count, qint64 bytes)
{
    if (count == 0)
        return QStringLiteral("Nothing would be moved right now.");
    return Fmt::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + QStringLiteral(" (")
        + Fmt::bytes(bytes) + QStringLiteral(") would be moved to the Trash.");
}

void CleanUpSettingsView::showSettings()
{
    // A stored value outside a stepper's range shows at the nearest end and is
    // left as it is until the stepper is changed.
    for (qsizetype i = 0; i < m_steppers.size(); ++i) {
        // The clamp is done in 64 bits before the value becomes an int, so a stored 5000000000 for
        // the big videos shows as 20000 and doesn't wrap round. A missing value takes the
        // stepper's default.
        const Stepper& s = steppers()[i];
        // Without the block, setValue would emit valueChanged and the clamped number would
        // overwrite the stored one.
        const QSignalBlocker block(m_steppers[i]);
        m_steppers[i]->setValue(
            int(std::clamp<qint64>(m_defaults.integer(s.key).value_or(s.defaultValue), s.minimum, s.maximum)));
    }
    const bool installers = m_defaults.boolValue(AutoCleanup::installersKey).value_or(false);
    const bool screenshots = m_defaults.boolValue(AutoCleanup::screenshotsKey).value_or(false);
    // The two switches that move files are off when nothing is stored, while the notification is
    // on.
    for (const auto& [box, on] : {std::pair{autoInstallers, installers}, std::pair{autoScreenshots, screenshots},
                                  std::pair{m_notify, m_defaults.boolValue(AutoCleanup::notifyKey).value_or(true)}}) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    // With both switches off there is nothing to look for.
    m_previewButton->setEnabled(installers || screenshots);
}

// m_log keeps the whole stored list, but only its first logLinesShown entries get a row, in stored
// order. With three entries, rows 0 to 2 are filled and the others are hidden and emptied, so no
// text of an earlier reading remains.
void CleanUpSettingsView::reloadLog()
{
    m_log = m_defaults.stringArray(AutoCleanup::logKey).value_or(QStringList{});
    for (int i = 0; i < logLinesShown; ++i) {
        QLabel* line = m_activityLabels[i];
        line->setVisible(i < m_log.size());
        line->setText(i < m_log.size() ? m_log[i] : QString());
    }
    m_activity->setVisible(!m_log.isEmpty());
}

QStringList CleanUpSettingsView::activityLines() const
{
    QStringList out;
    // isHidden tells whether the widget itself was hidden, whatever its parents' state, so the
    // answer is the same while the settings window is closed.
    if (m_activity->isHidden())
        return out;
    for (QLabel* line : m_activityLabels)
        if (!line->isHidden())
            out << line->text();
    return out;
}

void CleanUpSettingsView::runPreview()
{
    const CleanupThresholds thresholds = CleanupThresholds::current(m_defaults);
    // The switches are read when the preview starts; changing them during the search doesn't alter
    // the result that is then shown.
    const bool installers = autoInstallers->isChecked();
    const bool screenshots = autoScreenshots->isChecked();
    QPointer<CleanUpSettingsView> self(this);
    // The lambda captures nothing and gets all it needs as parameters, which are copied into the
    // coroutine. Captures would live in the lambda object, which is gone after this statement,
    // while the coroutine may still be waiting.
    [](QPointer<CleanUpSettingsView> self, CleanupThresholds t, bool installers, bool screenshots) -> QCoro::Task<> {
        auto finding = AutoCleanup::candidates(t, installers, screenshots);
        const QList<CleanupTrash::Candidate> found = co_await std::move(finding);
        if (!self)
            co_return; // the pane went away: no effect
        qint64 bytes = 0;
        for (const CleanupTrash::Candidate& c : found)
            bytes += c.item.size;
        // Value, label and visibility are set before the signal, so a listener finds them all up
        // to date.
        self->m_preview = previewText(found.size(), bytes);
        self->m_previewLabel->setText(*self->m_preview);
        self->m_previewLabel->show();
        emit self->previewChanged();
    }(self, thresholds, installers, screenshots);
}

void CleanUpSettingsView::showEvent(QShowEvent* e)
{
    // The log is read each time the pane is shown, not while it stays open.
    reloadLog();
    QWidget::showEvent(e);
}

void CleanUpSettingsView::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // The colours are worked out from the palette and stored on the labels, so they must be set
    // again when it changes, for instance between light and dark.
    if (e->type() == QEvent::PaletteChange)
        applyColors();
}

void CleanUpSettingsView::applyColors()
{
    for (QLabel* l : {m_previewLabel, m_footer})
        Labels::setForeground(l, DesignColors::secondary(palette()));
}

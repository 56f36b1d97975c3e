#include "QuickSearchShortcutSettings.h"

#include "features/quicksearch/HotKeyRecorder.h"
#include "features/quicksearch/QuickSearchService.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/Labels.h"

#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QuickSearchShortcutSettings::QuickSearchShortcutSettings(UserDefaults& defaults, QuickSearchService& service,
                                                         QWidget* parent)
    : QWidget(parent), m_defaults(defaults), m_service(&service)
{
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_enabled = new QCheckBox(QStringLiteral("Enable Quick Search from anywhere"), this);
    form->addRow(m_enabled);

    m_row = new QWidget(this);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_recorder = new HotKeyRecorder(service, m_row);
    m_reset = new QPushButton(QStringLiteral("Reset"), m_row);
    m_reset->setFlat(true);
    m_reset->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_recorder);
    row->addWidget(m_reset, 0, Qt::AlignVCenter);
    row->addStretch();
    form->addRow(QStringLiteral("Quick Search shortcut"), m_row);
    column->addLayout(form);

    auto* statusRow = new QHBoxLayout;
    m_statusIcon = new QLabel(this);
    m_status = Labels::plainLabel(QString(), this);
    m_status->setWordWrap(true);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusRow->addWidget(m_status, 1);
    column->addLayout(statusRow);

    m_commandHint = new QWidget(this);
    auto* hint = new QVBoxLayout(m_commandHint);
    hint->setContentsMargins(0, 0, 0, 0);
    auto* sentence = Labels::plainLabel(
        QStringLiteral("This desktop gives apps no global shortcuts, so to open Quick Search from anywhere, add a "
                       "shortcut in the desktop’s keyboard settings that runs this command:"),
        m_commandHint);
    sentence->setWordWrap(true);
    hint->addWidget(sentence);
    auto* commandRow = new QHBoxLayout;
    m_commandField = new QLineEdit(quickSearchCommand, m_commandHint);
    m_commandField->setReadOnly(true);
    m_commandField->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_copyCommand = new QPushButton(QStringLiteral("Copy"), m_commandHint);
    commandRow->addWidget(m_commandField, 1);
    commandRow->addWidget(m_copyCommand);
    hint->addLayout(commandRow);
    column->addWidget(m_commandHint);
    connect(m_copyCommand, &QPushButton::clicked, this, [] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(quickSearchCommand);
    });

    auto* explanation = Labels::plainLabel(
        QStringLiteral("Click the shortcut, then press the keys you want. Esc cancels, Delete clears. Ctrl+K also "
                       "opens Quick Search while Selvane is in front."),
        this);
    explanation->setWordWrap(true);
    QFont caption = explanation->font();
    caption.setPointSizeF(std::max(7.0, caption.pointSizeF() - 1.5));
    explanation->setFont(caption);
    Labels::setForeground(explanation, Labels::Foreground::secondary);
    column->addWidget(explanation);
    column->addStretch();

    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        m_defaults.setBool(QuickSearchService::enabledKey, on);
        if (m_service)
            m_service->applyStoredHotKey();
        refresh();
    });
    connect(m_recorder, &HotKeyRecorder::comboChanged, this,
            [this](const std::optional<HotKeyCombo>& combo) { setComboRaw(combo ? combo->rawValue() : QString()); });
    connect(m_reset, &QPushButton::clicked, this, [this] { setComboRaw(HotKeyCombo::defaultCombo().rawValue()); });
    connect(&service, &QuickSearchService::statusChanged, this, &QuickSearchShortcutSettings::refresh);
    connect(&service, &QuickSearchService::isSuspendedChanged, this, &QuickSearchShortcutSettings::refresh);

    m_enabled->setChecked(service.isEnabled());
    refresh();
}

QuickSearchShortcutSettings::~QuickSearchShortcutSettings()
{
    m_recorder->stop();
    if (m_service)
        disconnect(m_service, nullptr, this, nullptr);
}

bool QuickSearchShortcutSettings::noGlobalShortcutPossible(const HotKeyStatus& status)
{
    if (status.kind() == HotKeyStatus::Kind::unavailable)
        return true;
    // No X server to grab on, or a portal that never answered.
    return status.kind() == HotKeyStatus::Kind::failed
        && (status.code() == HotKeyStatus::noDisplayCode || status.code() == HotKeyStatus::portalNoAnswerCode);
}

QString QuickSearchShortcutSettings::comboRaw() const
{
    return m_defaults.string(QuickSearchService::hotkeyComboKey).value_or(HotKeyCombo::defaultCombo().rawValue());
}

void QuickSearchShortcutSettings::setComboRaw(const QString& raw)
{
    const bool changed = comboRaw() != raw || !m_defaults.string(QuickSearchService::hotkeyComboKey);
    m_defaults.setString(QuickSearchService::hotkeyComboKey, raw);
    if (changed && m_service)
        m_service->applyStoredHotKey();
    refresh();
}

void QuickSearchShortcutSettings::refresh()
{
    const QString raw = comboRaw();
    if (!m_recorder->isRecording())
        m_recorder->setCombo(raw.isEmpty() ? std::nullopt : HotKeyCombo::fromRawValue(raw));
    m_reset->setVisible(raw != HotKeyCombo::defaultCombo().rawValue());
    m_row->setEnabled(m_enabled->isChecked());

    const bool suspended = !m_service || m_service->isSuspended();
    m_status->setVisible(!suspended);
    m_statusIcon->setVisible(!suspended);
    m_commandHint->setVisible(m_service && noGlobalShortcutPossible(m_service->status()));
    if (suspended)
        return;
    const HotKeyStatus& status = m_service->status();
    QString symbol = QStringLiteral("exclamationmark.triangle.fill");
    QColor colour(0xd9, 0x73, 0x06);
    if (status.kind() == HotKeyStatus::Kind::registered) {
        symbol = QStringLiteral("checkmark.circle.fill");
        colour = QColor(0x2e, 0xa0, 0x43);
    } else if (status.kind() == HotKeyStatus::Kind::notRegistered || status.kind() == HotKeyStatus::Kind::disabled
               || status.kind() == HotKeyStatus::Kind::pending) {
        symbol = QStringLiteral("minus.circle");
        colour = QColor();
    }
    m_statusIcon->setPixmap(Symbols::icon(symbol).pixmap(16, 16));
    m_statusIcon->setProperty("symbol", symbol);
    m_status->setText(status.message());
    // Green and orange in a shade that reads on the pane (taken again when
    // the appearance changes).
    if (colour.isValid())
        Labels::setForeground(m_status, DesignColors::readable(colour, DesignColors::grounds(palette())));
    else
        Labels::setForeground(m_status, Labels::Foreground::secondary);
}

void QuickSearchShortcutSettings::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange)
        refresh();
}

#pragma once

#include "features/quicksearch/HotKeyStatus.h"

#include <QPointer>
#include <QWidget>

class HotKeyRecorder;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QuickSearchService;
class UserDefaults;

// The Shortcuts settings pane: the switch for quick search from anywhere, the
// shortcut's recorder with a Reset to the default, the line that tells whether
// the shortcut works, and a short explanation. Every change is stored and then
// applied through the service. Where the desktop can give no global shortcut
// (no X server to grab keys on, no portal for them), it says so and shows the
// command that opens Quick Search, to bind in the desktop's keyboard settings.
class QuickSearchShortcutSettings : public QWidget {
    Q_OBJECT
public:
    QuickSearchShortcutSettings(UserDefaults& defaults, QuickSearchService& service, QWidget* parent = nullptr);
    // Ends a recording still under way while the pane can still follow it.
    ~QuickSearchShortcutSettings() override;

    HotKeyRecorder* recorder() const { return m_recorder; }
    QCheckBox* enabledSwitch() const { return m_enabled; }
    QPushButton* resetButton() const { return m_reset; }
    QLabel* statusLine() const { return m_status; }
    // The sentence with the command and its Copy button (shown only where no
    // global shortcut can be had).
    QWidget* commandHint() const { return m_commandHint; }
    QPushButton* copyCommandButton() const { return m_copyCommand; }

    // The command that opens (or closes) Quick Search in the running instance.
    inline static const QString quickSearchCommand = QStringLiteral("selvane quick-search");
    // Whether `status` means no global shortcut can be registered here at all.
    static bool noGlobalShortcutPossible(const HotKeyStatus& status);

    // The stored shortcut text: "11|4352|B" when nothing is stored.
    QString comboRaw() const;

protected:
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    void setComboRaw(const QString& raw);

    UserDefaults& m_defaults;
    QPointer<QuickSearchService> m_service;
    QCheckBox* m_enabled = nullptr;
    QWidget* m_row = nullptr;
    HotKeyRecorder* m_recorder = nullptr;
    QPushButton* m_reset = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_commandHint = nullptr;
    QLineEdit* m_commandField = nullptr;
    QPushButton* m_copyCommand = nullptr;
};

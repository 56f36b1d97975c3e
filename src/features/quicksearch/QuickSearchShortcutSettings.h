#pragma once

#include <QPointer>
#include <QWidget>

class HotKeyRecorder;
class QCheckBox;
class QLabel;
class QPushButton;
class QuickSearchService;
class UserDefaults;

// The Shortcuts settings pane: the switch for quick search from anywhere, the
// shortcut's recorder with a Reset to the default, the line that tells whether
// the shortcut works, and a short explanation. Every change is stored and then
// applied through the service.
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

    // The stored shortcut text: "11|4352|B" when nothing is stored.
    QString comboRaw() const;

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
};

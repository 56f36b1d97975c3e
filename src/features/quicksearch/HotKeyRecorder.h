#pragma once

#include "features/quicksearch/HotKeyCombo.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QuickSearchService;

// A key cap that records a shortcut: a click starts recording (the global
// shortcut is suspended meanwhile), the next acceptable combination typed in
// the application becomes the shortcut, Esc cancels, Delete or Fwd Delete
// without modifiers clears it. While recording, every key of the application
// is swallowed; the filter that does so is removed when recording stops, when
// the recorder is hidden or closed and when it is destroyed.
class HotKeyRecorder : public QWidget {
    Q_OBJECT
public:
    HotKeyRecorder(QuickSearchService& service, QWidget* parent = nullptr);
    ~HotKeyRecorder() override;

    const std::optional<HotKeyCombo>& combo() const { return m_combo; }
    // Shows another combination; sends no signal.
    void setCombo(const std::optional<HotKeyCombo>& combo);

    bool isRecording() const { return m_recording; }
    QString label() const;
    const std::optional<QString>& rejection() const { return m_rejection; }
    QPushButton* keyCap() const { return m_cap; }

    void start();
    void stop();

signals:
    // The user recorded a combination, or cleared it (none).
    void comboChanged(const std::optional<HotKeyCombo>& combo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void handle(QKeyEvent* event);
    void refresh();
    void setFiltering(bool on);

    QPointer<QuickSearchService> m_service;
    QPushButton* m_cap = nullptr;
    QLabel* m_rejectionLabel = nullptr;
    std::optional<HotKeyCombo> m_combo;
    bool m_recording = false;
    bool m_filtering = false;
    QString liveModifiers;
    std::optional<QString> m_rejection;
};

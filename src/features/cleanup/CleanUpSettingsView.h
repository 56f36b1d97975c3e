#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class UserDefaults;

// The settings window's Clean Up pane: the five ages and sizes of the
// clean-up suggestions, the automatic clean-up's switches, a preview of what
// an automatic pass would move now, and the latest lines of its activity
// log. Each control writes its setting at once and follows changes made
// elsewhere; nothing here moves a file.
class CleanUpSettingsView : public QWidget {
    Q_OBJECT
public:
    // One threshold stepper: the text before the value, the unit, the key,
    // its default, range and step.
    struct Stepper {
        QString label;
        QString unit;
        QString key;
        int defaultValue;
        int minimum;
        int maximum;
        int step;
    };
    static const QList<Stepper>& steppers();
    static constexpr int logLinesShown = 8;

    explicit CleanUpSettingsView(UserDefaults& defaults, QWidget* parent = nullptr);

    // The preview sentence for a number of files and their bytes.
    static QString previewText(qint64 count, qint64 bytes);

    const QStringList& log() const { return m_log; }
    const std::optional<QString>& preview() const { return m_preview; }

    QSpinBox* stepper(int index) const { return m_steppers.value(index); }
    QCheckBox* installersSwitch() const { return autoInstallers; }
    QCheckBox* screenshotsSwitch() const { return autoScreenshots; }
    QCheckBox* notifySwitch() const { return m_notify; }
    QPushButton* previewButton() const { return m_previewButton; }
    QLabel* previewLabel() const { return m_previewLabel; }
    QGroupBox* activitySection() const { return m_activity; }
    // The activity rows shown, newest first.
    QStringList activityLines() const;

    // "Preview": what a pass would move now, said in the preview line.
    void runPreview();

signals:
    // The preview line was set.
    void previewChanged();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void showSettings();
    void reloadLog();
    void applyColors();

    UserDefaults& m_defaults;
    QList<QSpinBox*> m_steppers;
    QCheckBox* autoInstallers = nullptr;
    QCheckBox* autoScreenshots = nullptr;
    QCheckBox* m_notify = nullptr;
    QPushButton* m_previewButton = nullptr;
    QLabel* m_previewLabel = nullptr;
    QLabel* m_footer = nullptr;
    QGroupBox* m_activity = nullptr;
    QVBoxLayout* m_activityRows = nullptr;
    QList<QLabel*> m_activityLabels;
    QStringList m_log;
    std::optional<QString> m_preview;
};

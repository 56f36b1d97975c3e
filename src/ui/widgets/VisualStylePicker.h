#pragma once

#include "ui/theme/VisualStyle.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class UserDefaults;

// The visual style choice: a segmented picker, "Playful" and "Minimal", bound
// to "appearance.visualStyle", titled "Style" with a caption describing the
// chosen style. Choosing a segment stores it at once; a change stored
// elsewhere moves the selection.
class VisualStylePicker : public QWidget {
    Q_OBJECT
public:
    explicit VisualStylePicker(UserDefaults& defaults, QWidget* parent = nullptr);
    explicit VisualStylePicker(QWidget* parent = nullptr);

    // The selection: the stored style, playful for anything unrecognised.
    VisualStyle selection() const { return m_selection; }
    QString captionText() const;
    // Chooses a segment, as a click does.
    void choose(VisualStyle style);

protected:
    void changeEvent(QEvent* e) override;

private:
    void showSelection();
    void colourCaption();

    UserDefaults& m_defaults;
    VisualStyle m_selection = VisualStyle::playful;
    QButtonGroup* m_segments = nullptr;
    QLabel* m_caption = nullptr;
};

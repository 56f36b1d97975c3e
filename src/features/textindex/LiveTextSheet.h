#pragma once

#include "core/model/FileItem.h"

#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/RestyleGuard.h"

#include <QDialog>

class LiveTextImageView;
class QFrame;
class QPushButton;

// The sheet that shows one image file large so that its text can be selected
// on the picture and copied: a bar with the file's name, a hint and "Done",
// and the image view. It stores nothing and does not touch the text index.
class LiveTextSheet : public QDialog {
    Q_OBJECT
public:
    explicit LiveTextSheet(const FileItem& item, QWidget* parent = nullptr);

    // Opens the sheet, window-modal, deleted when closed.
    static LiveTextSheet* present(const FileItem& item, QWidget* parent);
    // Whether text can be recognised on a picture here (the helper is there).
    static bool isSupported();

    LiveTextImageView* imageView() const { return m_view; }
    QPushButton* doneButton() const { return m_done; }
    QLabel* nameLabel() const { return m_name; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void applyStyle();

    LiveTextImageView* m_view = nullptr;
    QPushButton* m_done = nullptr;
    ElidingLabel* m_name = nullptr;
    QFrame* m_divider = nullptr;
    ElidingLabel* m_hint = nullptr;
    RestyleGuard m_restyle;
};

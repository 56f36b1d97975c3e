#pragma once

#include "core/model/AppState.h"

#include <QLabel>

#include <optional>

// A short message over the window's content, centred, on the floating
// surface of the window's design tokens (a capsule where chips are capsules),
// as plain text; hidden while there is no toast.
class ToastView : public QLabel {
    Q_OBJECT
public:
    explicit ToastView(QWidget* parent = nullptr);

    // Shows the toast's message, or hides the view when there is none.
    void showToast(const std::optional<AppState::Toast>& toast);
    // Where the surface is drawn: the view less the shadow's room.
    QRectF surfaceRect() const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void applyDesign();
};

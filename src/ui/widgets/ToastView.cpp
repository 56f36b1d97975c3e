#include "ToastView.h"

ToastView::ToastView(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    setMargin(8);
    hide();
}

void ToastView::showToast(const std::optional<AppState::Toast>& toast)
{
    if (!toast) {
        hide();
        return;
    }
    setText(toast->message);
    show();
}

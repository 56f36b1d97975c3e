#pragma once

#include <QObject>

class QTimer;

// Stops the text caret blinking after a spell without input, as the GNOME
// desktop does (its "cursor-blink-timeout", 10 seconds): a focused text field
// would otherwise wake the application twice a second for as long as it is
// open. The caret then stays shown; the next key press, click or focus change
// brings the blinking back with the flash time the application had.
//
// One per application, made on the GUI thread after the QApplication.
class CaretBlinkTimeout : public QObject {
public:
    explicit CaretBlinkTimeout(int timeoutMs = 10000, QObject* parent = nullptr);
    ~CaretBlinkTimeout() override;

    // Whether blinking is stopped right now.
    bool isStopped() const { return m_stopped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stop();
    void resume();

    QTimer* m_timer;
    int m_flashTime = 0; // the application's own flash time
    bool m_stopped = false;
};

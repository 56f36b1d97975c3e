#pragma once

#include "platform/hooks/StaticHook.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

// Opens a link or a file for the user with the desktop's opener (xdg-open),
// in the environment the user gave (UserEnvironment): the application it
// starts is the user's, finds the user's session bus (for its single-instance
// hand-over, portals and notifications), and stays after Selvane ends. Qt's
// own opener would start it in Selvane's environment, with the session bus
// Selvane fell back on, and say it opened whatever xdg-open then does.
//
// xdg-open runs as a child of this process, in its process group, and its
// exit status is read on the thread that asked: 0 is opened, anything else a
// failure. One still running at the deadline is taken as opened (on a desktop
// xdg-open knows no helper for, it runs the application in its place until
// the application ends) and is left to end by itself; one still running when
// the opener goes is ended then, so none outlives the program. What it and
// the application print goes nowhere: the command line prints its own lines.
//
// The program makes one opener for its run; while it lives the desktop's
// workspace opens through it.
class UserOpener : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        opened,  // xdg-open exited with status 0, or still ran at the deadline
        failed,  // it did not start, was killed, or exited with another status
        missing, // no xdg-open on the user's PATH
    };

    explicit UserOpener(QObject* parent = nullptr);
    ~UserOpener() override;

    // The opener that lives now; null before it is made and after it goes.
    static UserOpener* installed();

    // Starts xdg-open for `url`; `done` gets the outcome on this thread,
    // never once `context` is gone (a null context: always): at once when
    // xdg-open is not installed or `url` is not valid.
    void open(const QUrl& url, QObject* context, std::function<void(Outcome)> done);

    // How long an xdg-open run is waited for.
    static StaticHook<std::chrono::milliseconds> deadline;
};

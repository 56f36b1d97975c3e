#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Opens a link or a file for the user with the desktop's opener (xdg-open),
// started detached in the environment the user gave (UserEnvironment): the
// application it starts is the user's, finds the user's session bus (for its
// single-instance hand-over, portals and notifications), and stays after
// Selvane ends. Qt's own opener would start it in Selvane's environment, with
// the session bus Selvane fell back on.
class UserOpener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The schemes it opens.
    static QStringList schemes();

    // From now on QDesktopServices::openUrl opens links of those schemes
    // through open(); a handler a test sets later takes the place of this one.
    // Nothing when xdg-open is not installed: Qt's opener then says whether it
    // opened anything. Call on the GUI thread, with the application object.
    static void install();

    // Starts xdg-open for `url`; false when it is not installed or did not
    // start.
    static bool open(const QUrl& url);

public Q_SLOTS:
    // QDesktopServices's handler.
    void openUrl(const QUrl& url);
};

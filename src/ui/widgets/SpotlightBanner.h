#pragma once

#include "ThemedWidget.h"
#include "core/spotlight/SpotlightHealth.h"

#include <QString>

#include <functional>

class LibraryStore;
class QLabel;
class QPushButton;

// Tells the user on the Home page when the library fell back to a folder
// scan because the file index is off or found nothing, or that some folders
// cannot be watched for changes (the inotify watch limit is reached), offers
// instructions to fix it, and lets them ask the library to try again. It is
// shown only while the library's health is `disabled`, `empty` or `limited`,
// and takes no space otherwise. The remedy it offers (raising the desktop's
// inotify watch limit) is shown only when the index did run out of watches;
// folders that are merely empty are pointed to the folder settings.
class SpotlightBanner : public ThemedWidget {
    Q_OBJECT
public:
    explicit SpotlightBanner(LibraryStore& store, QWidget* parent = nullptr);

    // Whether the instructions are open (kept while the banner lives, also
    // while the health hides it).
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    QString titleText() const;
    QString subtitleText() const;
    // The instructions for a health; the commands that raise the watch limit
    // only when the index really ran out of watches (that is what they fix).
    static QString instructionsText(SpotlightHealth health, bool watchLimitReached);
    // Whether the index ran out of watches; the shared index's answer unless
    // replaced (tests).
    void setWatchLimitCheck(std::function<bool()> check);

    QPushButton* toggleButton() const { return m_toggle; }
    QPushButton* retryButton() const { return m_retry; }
    QLabel* instructionsLabel() const { return m_instructions; }

protected:
    void applyDesign() override;
    void paintEvent(QPaintEvent*) override;

private:
    void followHealth();
    void updateInstructions();

    LibraryStore& m_store;
    bool m_expanded = false;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_toggle = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_instructions = nullptr;
    std::function<bool()> m_watchLimitReached;
};

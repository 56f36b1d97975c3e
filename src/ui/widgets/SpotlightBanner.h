#pragma once

#include "ThemedWidget.h"
#include "core/spotlight/SpotlightHealth.h"

#include <QString>

class LibraryStore;
class QLabel;
class QPushButton;

// Tells the user on the Home page when the library fell back to a folder
// scan because the file index is off or found nothing, or that some folders
// cannot be watched for changes (the inotify watch limit is reached), offers
// instructions to fix it, and lets them ask the library to try again. It is
// shown only while the library's health is `disabled`, `empty` or `limited`,
// and takes no space otherwise.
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
    static QString instructionsText(SpotlightHealth health = SpotlightHealth::unknown);

    QPushButton* toggleButton() const { return m_toggle; }
    QPushButton* retryButton() const { return m_retry; }
    QLabel* instructionsLabel() const { return m_instructions; }

protected:
    void applyDesign() override;
    void paintEvent(QPaintEvent*) override;

private:
    void followHealth();

    LibraryStore& m_store;
    bool m_expanded = false;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_toggle = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_instructions = nullptr;
};

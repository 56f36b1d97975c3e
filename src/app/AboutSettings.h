#pragma once

#include <QWidget>

class QLabel;

// The settings window's About pane: the application's icon, name and
// tagline, its version and build, and a link to the maker's web site.
class AboutSettings : public QWidget {
    Q_OBJECT
public:
    explicit AboutSettings(QWidget* parent = nullptr);

    QLabel* versionLabel() const { return m_version; }
    QLabel* websiteLink() const { return m_website; }
    // Under the link: why the website did not open, with its address to copy
    // (hidden until then).
    QLabel* linkFailure() const { return m_linkFailure; }
    // Hands the website to the desktop's browser, or says there is none
    // once the desktop answered that nothing opened it.
    void openWebsite();

    static QString versionText();
    // "Version 1.2", with " (417)" when the build has a number.
    static QString versionText(const QString& version, const QString& build);

protected:
    void changeEvent(QEvent* e) override;

private:
    void setWebsiteText();

    QLabel* m_version = nullptr;
    QLabel* m_website = nullptr;
    QLabel* m_linkFailure = nullptr;
};

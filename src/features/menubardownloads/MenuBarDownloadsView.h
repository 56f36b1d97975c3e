#pragma once

#include "core/model/FileItem.h"
#include "ui/widgets/ThemedWidget.h"

#include <QList>
#include <QPointer>

#include <functional>

class LibraryStore;
class MenuBarActionRow;
class MenuBarDownloadRow;
class QLabel;
class QToolButton;
class QVBoxLayout;
class StyledIcon;
class Workspace;

// The tray icon's popover: the ten newest downloads of the library with open,
// show in the file manager and drag, a button for the Downloads folder,
// "Open Selvane" and "Quit Selvane". A frameless popup 340 pixels wide that
// closes when clicked outside; each showing lists the Downloads folder again
// (it shows the last list at once). It follows the library's Downloads list
// and the sources the download-source service learns while it is open.
class MenuBarDownloadsView : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 10;
    static constexpr int kWidth = 340;

    // `openMainWindow` brings the main window forward; `workspace` opens and
    // reveals (it must outlive the view).
    MenuBarDownloadsView(LibraryStore& store, std::function<void()> openMainWindow, Workspace& workspace,
                         QWidget* parent = nullptr);
    MenuBarDownloadsView(LibraryStore& store, std::function<void()> openMainWindow, QWidget* parent = nullptr);

    // The first ten of the library's downloads (newest first).
    static QList<FileItem> rowsOf(const LibraryStore& store);

    QList<MenuBarDownloadRow*> rows() const { return m_rows; }
    QList<MenuBarActionRow*> actionRows() const { return m_actions; }
    QToolButton* folderButton() const { return m_folderButton; }
    // The "No recent downloads" line (hidden while there are rows).
    QLabel* emptyLabel() const { return m_empty; }
    QString hintText() const;
    // The line under the rows: the hint, or what failed last in this showing.
    QLabel* hintLabel() const { return m_hint; }

    // Shows the popover with its top edge near `anchor` (the pointer or the
    // tray icon), kept on that screen.
    void popUp(const QPoint& anchor);

    // The actions, as the rows and buttons run them.
    void openItem(const FileItem& item, bool reveal);
    void showDownloadsFolder();
    void openMainWindow();

protected:
    void applyDesign() override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void rebuildRows();
    void closeStep();
    // Shows `failure` in place of the hint (the hint again when empty).
    void showFailure(const QString& failure);

    QPointer<LibraryStore> m_store;
    std::function<void()> m_openMainWindow;
    Workspace& m_workspace;
    QVBoxLayout* m_layout;
    QWidget* m_header;
    StyledIcon* m_headerIcon;
    QLabel* m_title;
    QToolButton* m_folderButton;
    QWidget* m_divider;
    QWidget* m_rowsBox;
    QVBoxLayout* m_rowsLayout;
    QLabel* m_empty;
    QLabel* m_hint;
    QString m_failure;
    QList<MenuBarDownloadRow*> m_rows;
    QList<MenuBarActionRow*> m_actions;
};

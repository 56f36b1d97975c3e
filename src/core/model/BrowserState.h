#pragma once

#include "core/model/FileItem.h"
#include "core/model/SortKey.h"
#include "core/model/ViewMode.h"

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QSet>
#include <QString>

// What one file browser shows and how: the selected files, the sort key and
// order, grid or list, and the grid's thumbnail size. The main window's
// browsers share the window's instance (AppState::browser(), kept in the
// settings); a screen that hosts a browser of its own (a group of duplicates,
// a review sheet, a floating panel) makes its own, which keeps nothing.
//
// A browser also asks its host for three things it cannot do itself: moving
// files to the Trash (after whatever confirmation the host shows), a short
// message, and showing the files' details. A host that does not listen simply
// does not offer them.
//
// Every setter stores the value and tells observers only when it differs.
class BrowserState : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QSet<QString> selectedFileIDs READ selectedFileIDs WRITE setSelectedFileIDs NOTIFY selectedFileIDsChanged)
    Q_PROPERTY(ViewMode viewMode READ viewMode WRITE setViewMode NOTIFY viewModeChanged)
    Q_PROPERTY(SortKey sortKey READ sortKey WRITE setSortKey NOTIFY sortKeyChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending WRITE setSortAscending NOTIFY sortAscendingChanged)
    Q_PROPERTY(double gridSize READ gridSize WRITE setGridSize NOTIFY gridSizeChanged)
public:
    static constexpr double defaultGridSize = 150;

    explicit BrowserState(QObject* parent = nullptr);

    const QSet<QString>& selectedFileIDs() const { return m_selectedFileIDs; }
    void setSelectedFileIDs(const QSet<QString>& v);
    ViewMode viewMode() const { return m_viewMode; }
    void setViewMode(ViewMode v);
    SortKey sortKey() const { return m_sortKey; }
    void setSortKey(SortKey v);
    bool sortAscending() const { return m_sortAscending; }
    void setSortAscending(bool v);
    double gridSize() const { return m_gridSize; }
    void setGridSize(double v);

    // Requests to the host (see above); each is passed on as its signal.
    void requestTrash(const QList<FileItem>& items) { emit trashRequested(items); }
    void requestToast(const QString& message, const QString& symbol, double seconds)
    {
        emit toastRequested(message, symbol, seconds);
    }
    void requestInfo(const QList<FileItem>& items) { emit infoRequested(items); }
    // Whether a host listens for the requests of that kind.
    bool offersTrash() const { return isSignalConnected(QMetaMethod::fromSignal(&BrowserState::trashRequested)); }
    bool offersInfo() const { return isSignalConnected(QMetaMethod::fromSignal(&BrowserState::infoRequested)); }

signals:
    void selectedFileIDsChanged();
    void viewModeChanged();
    void sortKeyChanged();
    void sortAscendingChanged();
    void gridSizeChanged();

    void trashRequested(const QList<FileItem>& items);
    void toastRequested(const QString& message, const QString& symbol, double seconds);
    void infoRequested(const QList<FileItem>& items);

private:
    QSet<QString> m_selectedFileIDs;
    ViewMode m_viewMode = ViewMode::grid;
    SortKey m_sortKey = SortKey::date;
    bool m_sortAscending = false;
    double m_gridSize = defaultGridSize;
};

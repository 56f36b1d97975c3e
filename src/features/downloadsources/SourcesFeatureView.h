#pragma once

#include "core/model/FileItem.h"
#include "ui/feature/DownloadSource.h"
#include "ui/feature/PageContext.h"
#include "ui/widgets/ThemedWidget.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class FileBrowserView;
class QAbstractButton;
class QLabel;
class QListWidget;
class QHBoxLayout;
class QStackedLayout;
class QToolButton;
class SmartDownloadSources;

// The Sources page: the user's downloads grouped by where they came from. On
// the left, the choice of files (the Downloads folder, or every indexed file
// with recorded download URLs or inside Downloads) and the list of sources,
// each with its count, size and a bar; a last row holds the files whose
// source is unknown. On the right, the chosen source's files.
class SourcesFeatureView : public ThemedWidget {
    Q_OBJECT
public:
    enum class Scope { downloads, everywhere };
    static QString rawValue(Scope s);
    static std::optional<Scope> scopeFromRawValue(const QString& raw);

    struct SourceGroup {
        DownloadSource source;
        QList<FileItem> items;
    };

    // The selection value of the unknown-source row.
    static constexpr const char* unknownTag = "__unknown";

    // The page over the library of `context` and the download-source service.
    SourcesFeatureView(const PageContext& context, SmartDownloadSources& sources, QWidget* parent = nullptr);

    Scope scope() const { return m_scope; }
    void setScope(Scope scope);
    const std::optional<QString>& selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString>& id);
    const QList<SourceGroup>& groups() const { return m_groups; }
    const QList<FileItem>& unknown() const { return m_unknown; }
    bool isLoading() const { return m_isLoading; }

    // The files the scope groups: each path once, in first-seen order.
    static QList<FileItem> pool(Scope scope, const QList<FileItem>& downloads, const QList<FileItem>& recents,
                                const QList<FileItem>& allItems, const QString& downloadsFolder);
    // The file pane's list, title and subtitle for the current state.
    QList<FileItem> listedFiles() const;
    QString title() const;
    QString subtitle() const;
    // "Search all files": the search page with the selected source as its only facet.
    void searchAllFiles();
    // The same for a source key: empties the search text without letting
    // that clear the filter, sets the filter, and shows the search page.
    static void searchAllFiles(const QString& sourceID, SearchController& search, AppState& appState);

    FileBrowserView* browser() const { return m_browser; }
    QListWidget* sourceList() const { return m_list; }

signals:
    // A rebuild stored its lists.
    void rebuilt();

protected:
    void applyDesign() override;
    void showEvent(QShowEvent* e) override;

private:
    QCoro::Task<void> rebuild(bool prefetch);
    void takeFocusedSource();
    void fillList();
    void updateDetail();
    const SourceGroup* selectedGroup() const;

    PageContext m_context;
    SmartDownloadSources& m_sources;
    QList<SourceGroup> m_groups;
    QList<FileItem> m_unknown;
    std::optional<QString> m_selectedID;
    Scope m_scope = Scope::downloads;
    bool m_isLoading = true;
    quint64 m_generation = 0; // the newest rebuild; older ones drop their result
    bool m_filling = false;

    QAbstractButton* m_scopeButtons[2] = {nullptr, nullptr};
    QListWidget* m_list = nullptr;
    QStackedLayout* m_overlay = nullptr;
    QWidget* m_listOverlay = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_header = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QWidget* m_headerIcon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_searchAll = nullptr;
    QToolButton* m_showAll = nullptr;
    FileBrowserView* m_browser = nullptr;
};

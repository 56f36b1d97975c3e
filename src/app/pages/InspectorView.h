#pragma once

#include "core/model/FileItem.h"
#include "ui/widgets/ThemedWidget.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class AppState;
class LibraryStore;
class SearchController;
struct PageContext;
class QTimer;
class QVBoxLayout;

// The inspector column: the details of the current browser selection. With
// nothing selected it shows an empty state, with one file its preview, name,
// actions, facts and folder, with several a fan of thumbnails, their count,
// total size and actions. It keeps nothing between drawings: every change of
// the selection, of the library's lists, of the window's search results or of
// the design tokens resolves the selection afresh, so a file that left the
// library leaves the inspector too.
// It never changes the selection; its Trash buttons only propose files
// (AppState::trashCandidates) for the window's confirmation.
class InspectorView : public ThemedWidget {
    Q_OBJECT
public:
    // The store, state and search must outlive the view.
    explicit InspectorView(const PageContext& context, QWidget* parent = nullptr);

    enum class Content { noSelection, oneFile, severalFiles };
    Content content() const { return m_content; }
    // The selected files that the window still shows, in the order shown
    // (by path, so that the fan and "Open All" keep one order).
    const QList<FileItem>& items() const { return m_items; }

    // The facts grid of one file: label and value, in display order.
    static QList<QPair<QString, QString>> facts(const FileItem& item);
    // A fact with the shorter form it shows when its column is narrow (a
    // date without its time; empty when it has none).
    struct Fact {
        QString label;
        QString value;
        QString shorter;
    };
    static QList<Fact> factRows(const FileItem& item);
    // "m:ss", or "h:mm:ss" from an hour up; nothing for a missing, zero,
    // negative or non-finite duration.
    static std::optional<QString> durationText(std::optional<double> seconds);
    // The folder that holds the file, the home folder shown as "~".
    static QString folderText(const FileItem& item);
    // "1 item", "3 items".
    static QString countText(qsizetype count);

protected:
    void designChanged() override;

private:
    void resolve();
    void rebuild();
    QWidget* makeItemDetails(const FileItem& item);
    QWidget* makeMultiDetails(const QList<FileItem>& items);

    LibraryStore& m_store;
    AppState& m_appState;
    SearchController& m_search;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_current = nullptr;
    QTimer* m_resolve = nullptr;
    Content m_content = Content::noSelection;
    QList<FileItem> m_items;
    bool m_built = false;
};

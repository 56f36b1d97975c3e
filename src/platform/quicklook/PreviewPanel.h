#pragma once

#include <QObject>
#include <QPointer>

class PreviewPanelDataSource;
class PreviewWindow;
class QWidget;

// The application's one preview panel: a floating window that shows the
// files of its data source one at a time (images, PDF pages, text and source
// files; any other file as its icon, name, kind and size). The arrow keys step
// through the files, Space and Escape close it.
//
// This header needs no widget module: the window behind it is private to the
// platform layer, so services below the UI can drive the panel.
class PreviewPanel : public QObject {
    Q_OBJECT
public:
    // The shared panel, created on first use; nothing when the process runs
    // without a widget application (the panel needs windows).
    static PreviewPanel* shared();
    static bool sharedPreviewPanelExists();

    // The source is not owned and must outlive its use by the panel.
    void setDataSource(PreviewPanelDataSource* source);
    PreviewPanelDataSource* dataSource() const { return m_dataSource; }

    // Asks the source again for its items and shows the current one anew.
    void reloadData();
    int numberOfPreviewItems() const;
    // The position shown; -1 when the source is empty.
    int currentPreviewItemIndex() const { return m_index; }
    // Shows the item at `index` (held within the list).
    void setCurrentPreviewItemIndex(int index);

    // Shows the panel in front and gives it the keyboard. It opens over the
    // active window (the one it is opened from) and is kept above it, on top
    // of other windows when that one is.
    void makeKeyAndOrderFront();
    // Hides the panel.
    void orderOut();
    bool isVisible() const;

    // The panel's window (for placing it and for tests).
    QWidget* window() const;

Q_SIGNALS:
    void currentPreviewItemIndexChanged(int index);
    void visibilityChanged(bool visible);

private:
    explicit PreviewPanel(QObject* parent = nullptr);
    void showCurrent();
    void standOver(QWidget* opener);
    void step(int delta);

    PreviewPanelDataSource* m_dataSource = nullptr;
    QPointer<PreviewWindow> m_window;
    int m_index = -1;
    int m_count = 0;
};

#pragma once

#include "platform/concurrency/BackgroundWork.h"
#include "platform/quicklook/PreviewItem.h"

#include <QCoroTask>
#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

class ProcessCancellation;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

// The preview panel's window. It shows one file: an image scaled to the window
// with its pixel size, a PDF one page at a time (Page Up and Page Down turn
// pages), the start of a plain text or source file, or for anything else the
// file's icon, name, kind and size. Contents are read off the GUI thread
// (pictures by the decoding helper, within its memory and time limits, the
// helper of an item no longer shown being killed); while they load, and when
// they cannot be read, the icon page shows. Keys: Left/Up and Right/Down ask for the previous and next
// file, Space and Escape ask to close.
class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    enum class Page { none, image, pdf, text, other };

    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Shows an item (nothing: an empty window).
    void showItem(const std::optional<PreviewItem>& item);
    const std::optional<PreviewItem>& item() const { return m_item; }

    Page page() const { return m_page; }
    // The line under the contents: an image's pixel size, a PDF's page.
    QString caption() const;
    int pdfPageIndex() const { return m_pdfPage; }
    int pdfPageCount() const { return m_pdfPageCount; }
    void setPdfPage(int index);

    // The most text shown of a text file.
    static constexpr qint64 maximumTextBytes = 1024 * 1024;

Q_SIGNALS:
    void stepRequested(int delta);
    void closeRequested();
    void visibilityChanged(bool visible);
    // The contents of the current item are shown (or known to be unreadable).
    void contentShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> load(PreviewItem item, quint64 token, int pdfPage);
    void showInfoPage(const QString& mimeName);
    void updatePicture();
    QSize contentPixelBox() const;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_blankPage = nullptr;
    QLabel* m_pictureLabel = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_infoPage = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_kindLabel = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_captionLabel = nullptr;

    std::optional<PreviewItem> m_item;
    Page m_page = Page::none;
    QImage m_picture;
    int m_pdfPage = 0;
    int m_pdfPageCount = 0;
    quint64 m_token = 0;
    // Ends the decoding helper of the item being loaded.
    std::shared_ptr<ProcessCancellation> m_cancellation;
    // Finds the type of files (and reads text files) on the disk pool; last,
    // so that it stops and is waited for first (a few seconds at most: work
    // stuck in the file system is left to end on its own).
    Background::WorkGroup m_work{std::chrono::seconds(5)};
};

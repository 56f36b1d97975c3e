#include "PreviewPanel.h"

#include "platform/quicklook/PreviewPanelDataSource.h"
#include "platform/quicklook/PreviewWindow.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {
PreviewPanel* g_panel = nullptr;
}

PreviewPanel* PreviewPanel::shared()
{
    if (g_panel)
        return g_panel;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // Never released, like the window it holds: the application's own
    // clean-up at exit takes the window off the screen.
    g_panel = new PreviewPanel();
    return g_panel;
}

bool PreviewPanel::sharedPreviewPanelExists() { return g_panel != nullptr; }

PreviewPanel::PreviewPanel(QObject* parent) : QObject(parent), m_window(new PreviewWindow)
{
    m_window->setWindowTitle(QString());
    connect(m_window, &PreviewWindow::stepRequested, this, &PreviewPanel::step);
    connect(m_window, &PreviewWindow::closeRequested, this, &PreviewPanel::orderOut);
    connect(m_window, &PreviewWindow::visibilityChanged, this, &PreviewPanel::visibilityChanged);
}

void PreviewPanel::setDataSource(PreviewPanelDataSource* source) { m_dataSource = source; }

int PreviewPanel::numberOfPreviewItems() const
{
    return m_dataSource ? std::max(0, m_dataSource->numberOfPreviewItems(const_cast<PreviewPanel*>(this))) : 0;
}

void PreviewPanel::reloadData()
{
    m_count = numberOfPreviewItems();
    m_index = m_count == 0 ? -1 : std::clamp(m_index, 0, m_count - 1);
    showCurrent();
}

void PreviewPanel::setCurrentPreviewItemIndex(int index)
{
    m_count = numberOfPreviewItems();
    const int old = m_index;
    m_index = m_count == 0 ? -1 : std::clamp(index, 0, m_count - 1);
    showCurrent();
    if (m_index != old)
        emit currentPreviewItemIndexChanged(m_index);
}

void PreviewPanel::step(int delta)
{
    const int count = numberOfPreviewItems();
    const int target = m_index + delta;
    if (count == 0 || target < 0 || target >= count)
        return;
    setCurrentPreviewItemIndex(target);
}

void PreviewPanel::showCurrent()
{
    if (!m_window)
        return;
    std::optional<PreviewItem> item;
    if (m_dataSource && m_index >= 0)
        item = m_dataSource->previewItemAt(this, m_index);
    m_window->showItem(item);
}

void PreviewPanel::makeKeyAndOrderFront()
{
    if (!m_window)
        return;
    if (!m_window->isVisible()) {
        standOver(QApplication::activeWindow());
        // Centred on the screen the first time, where the user left it after.
        if (!m_window->property("placed").toBool()) {
            if (const QScreen* s = QGuiApplication::primaryScreen()) {
                QRect frame = m_window->frameGeometry();
                frame.moveCenter(s->availableGeometry().center());
                m_window->move(frame.topLeft());
            }
            m_window->setProperty("placed", true);
        }
        m_window->show();
    }
    m_window->raise();
    m_window->activateWindow();
    m_window->setFocus(Qt::ActiveWindowFocusReason);
}

void PreviewPanel::standOver(QWidget* opener)
{
    if (opener == m_window)
        opener = nullptr;
    // Kept above the window it opens from by the window manager (or the
    // compositor, which places a transient window over its parent), and on
    // top of other windows as that one is (the quick search panel), or it
    // would open behind it. Set while hidden: new flags hide a window.
    const bool onTop = opener && opener->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop)
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    m_window->winId();
    if (QWindow* handle = m_window->windowHandle())
        handle->setTransientParent(opener ? opener->windowHandle() : nullptr);
}

void PreviewPanel::orderOut()
{
    if (m_window)
        m_window->hide();
}

bool PreviewPanel::isVisible() const { return m_window && m_window->isVisible(); }

QWidget* PreviewPanel::window() const { return m_window; }

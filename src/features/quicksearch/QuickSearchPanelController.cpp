#include "QuickSearchPanelController.h"

#include "core/model/Fmt.h"
#include "core/search/SearchController.h"
#include "core/services/FileActions.h"
#include "core/services/QuickLookController.h"
#include "features/quicksearch/QuickSearchModel.h"
#include "features/quicksearch/QuickSearchPanel.h"
#include "features/quicksearch/QuickSearchView.h"
#include "platform/quicklook/PreviewPanel.h"
#include "platform/workspace/Workspace.h"
#include "ui/theme/DesignTokens.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/FileOpener.h"
#include "ui/widgets/FileRevealer.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

QuickSearchPanelController::QuickSearchPanelController(LibraryStore& library, SearchController* windowSearch,
                                                       SearchSession* session, std::function<void()> showMainWindow,
                                                       QObject* parent)
    : QObject(parent), m_windowSearch(windowSearch), m_showMainWindow(std::move(showMainWindow)),
      m_workspace(&Workspace::desktop())
{
    m_model = new QuickSearchModel(library, session, this);
    m_panel = new QuickSearchPanel();
    m_panel->resize(panelWidth, panelHeight);
    DesignTokensRoot::apply(m_panel);
    m_panel->setCornerRadius(DesignTokens::stored().radius.panel);

    QPointer<QuickSearchPanelController> self(this);
    QuickSearchView::Actions actions;
    actions.open = [self](const FileItem& item) {
        if (self)
            self->open(item);
    };
    actions.reveal = [self](const FileItem& item) {
        if (self)
            self->reveal(item);
    };
    actions.close = [self] {
        if (self)
            self->close();
    };
    actions.showAll = [self] {
        if (self)
            self->showAllInApp();
    };
    m_view = new QuickSearchView(*m_model, std::move(actions), m_panel);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_panel->keyHandler = [self](QKeyEvent* e) { return self ? self->handleKey(e) : false; };
    connect(m_panel, &QuickSearchPanel::deactivated, this, &QuickSearchPanelController::onDeactivated);
}

QuickSearchPanelController::~QuickSearchPanelController()
{
    disconnect(quickLookObserver);
    delete m_panel;
}

QRect QuickSearchPanelController::frameFor(const QRect& v)
{
    // Measured from the area's bottom edge, as the panel's place is defined.
    const double target = 0.68 * v.height() - panelHeight / 2.0;
    const double fromBottom = std::max(0.0, std::min(double(v.height() - panelHeight), target));
    const int x = v.x() + v.width() / 2 - panelWidth / 2;
    const int top = int(std::lround(v.y() + v.height() - fromBottom - panelHeight));
    return {x, top, panelWidth, panelHeight};
}

namespace {
// Wayland gives a toplevel no say in where it goes; the compositor places it,
// and places a transient child over its parent. The application's shown main
// window, then, if any.
QWidget* waylandParent()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible() && !w->isMinimized())
            return w;
    return nullptr;
}
} // namespace

void QuickSearchPanelController::position()
{
    QWidget* parent = waylandParent();
    m_panel->winId();
    if (QWindow* handle = m_panel->windowHandle())
        handle->setTransientParent(parent ? parent->windowHandle() : nullptr);
    if (parent) {
        // Asked for all the same: a compositor that honours it centres the
        // panel over the window.
        const QRect over = parent->frameGeometry();
        m_panel->setGeometry(QRect(over.center() - QPoint(panelWidth / 2, panelHeight / 2), m_panel->size()));
        return;
    }
    const QPoint pointer = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return;
    m_panel->setGeometry(frameFor(screen->availableGeometry()));
}

void QuickSearchPanelController::show()
{
    m_panel->setCornerRadius(DesignTokens::stored().radius.panel);
    position();
    m_model->prepareForShow();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    m_model->requestFocus();
}

bool QuickSearchPanelController::previewVisible() const
{
    return PreviewPanel::sharedPreviewPanelExists() && PreviewPanel::shared()->isVisible();
}

void QuickSearchPanelController::close()
{
    if (!m_panel->isVisible())
        return;
    if (quickLookFromPanel && previewVisible())
        PreviewPanel::shared()->orderOut();
    quickLookFromPanel = false;
    m_panel->hide();
}

void QuickSearchPanelController::open(const FileItem& item)
{
    // The panel goes once the file is on its way; when it cannot be, the
    // panel stays and says why.
    FileOpener::openNow(
        {item}, this,
        [this](const FileOpener::Result& result) {
            const QString failure = FileOpener::failureMessage(result);
            if (failure.isEmpty())
                close();
            else
                m_model->flash(failure, true);
        },
        *m_workspace);
}

void QuickSearchPanelController::reveal(const FileItem& item)
{
    // As with opening: the panel goes once the file manager has the file, or
    // stays and says why none shows it.
    FileRevealer::revealNow(
        {item}, this,
        [this](const QString& failure) {
            if (failure.isEmpty())
                close();
            else
                m_model->flash(failure, true);
        },
        *m_workspace);
}

bool QuickSearchPanelController::handleKey(QKeyEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    const Qt::KeyboardModifiers m =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool none = m == Qt::NoModifier;
    const bool command = m == Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Escape:
        if (!none)
            break;
        close();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (!none)
            break;
        m_model->move(e->key() == Qt::Key_Down ? 1 : -1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const auto item = m_model->selectedItem();
        if (!item)
            return true;
        if (none) {
            open(*item);
            return true;
        }
        if (command) {
            reveal(*item);
            return true;
        }
        return false;
    }
    case Qt::Key_F:
    case Qt::Key_O:
        if (!command)
            break;
        showAllInApp();
        return true;
    case Qt::Key_C:
        if (!command)
            break;
        return copyPath();
    case Qt::Key_Y:
        if (!command)
            break;
        quickLook();
        return true;
    case Qt::Key_Space:
        if (none && m_model->isNavigating()) {
            quickLook();
            return true;
        }
        break;
    default: break;
    }
    // A declined key that types something ends keyboard navigation, so that a
    // following Space types a space.
    if ((none || m == Qt::ShiftModifier) && !e->text().isEmpty())
        m_model->setNavigating(false);
    return false;
}

bool QuickSearchPanelController::copyPath()
{
    // Selected text in the field is copied by the field.
    if (m_view->field()->hasSelectedText())
        return false;
    const auto item = m_model->selectedItem();
    if (!item)
        return false;
    FileActions::copyPaths({*item}, *m_workspace);
    m_model->flash(QStringLiteral("Copied path of “") + Fmt::shownName(item->name) + QStringLiteral("”"));
    return true;
}

void QuickSearchPanelController::showAllInApp()
{
    const QString query = m_model->query();
    close();
    if (m_showMainWindow)
        m_showMainWindow();
    // The panel's filter as it stands, chips edited there included.
    if (m_windowSearch)
        m_windowSearch->runSearch(query, m_model->filter());
}

void QuickSearchPanelController::quickLook()
{
    const auto item = m_model->selectedItem();
    if (!item)
        return;
    if (previewVisible()) {
        PreviewPanel::shared()->orderOut();
        m_panel->activateWindow();
        return;
    }
    quickLookFromPanel = true;
    QuickLookController::shared().show(m_model->results(), *item);
    if (!PreviewPanel::sharedPreviewPanelExists())
        return;
    // When the preview closes, the panel takes the keys again, or hides when
    // the application is no longer in front.
    disconnect(quickLookObserver);
    QPointer<QuickSearchPanelController> self(this);
    quickLookObserver = connect(PreviewPanel::shared(), &PreviewPanel::visibilityChanged, this, [self](bool visible) {
        if (visible || !self)
            return;
        QTimer::singleShot(0, self, [self] {
            if (!self || !self->m_panel->isVisible() || self->previewVisible())
                return;
            self->quickLookFromPanel = false;
            if (QGuiApplication::applicationState() != Qt::ApplicationActive)
                self->close();
            else
                self->m_panel->activateWindow();
        });
    });
}

void QuickSearchPanelController::onDeactivated()
{
    if (quickLookFromPanel && previewVisible())
        return;
    // The activation may simply move between the panel and a window of its
    // own (the context menu): only a panel that stays inactive hides.
    QTimer::singleShot(0, this, [this] {
        if (!m_panel->isVisible() || m_panel->isActiveWindow())
            return;
        if (QApplication::activePopupWidget())
            return;
        if (quickLookFromPanel && previewVisible())
            return;
        close();
    });
}

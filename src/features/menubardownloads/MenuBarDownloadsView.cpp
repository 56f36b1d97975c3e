/*
 * Builds the popover window and runs what is clicked in it. The rows are made anew from the store
 * whenever its downloads or the known download sources change, and each showing asks the store to
 * read the folder again. Opening, revealing and the folder button share one ending: an empty
 * failure text closes the popover, any other text replaces the hint and leaves it open. That text
 * is kept in m_failure, so that a change of design keeps its colour and the next showing can clear
 * it.
 */
#include "MenuBarDownloadsView.h"

#include "core/library/LibraryStore.h"
#include "core/spotlight/LibraryScopes.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/menubardownloads/MenuBarActionRow.h"
#include "features/menubardownloads/MenuBarDownloadRow.h"
#include "platform/workspace/Workspace.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/FileOpener.h"
#include "ui/widgets/FileRevealer.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/StyledIcon.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The download-source service, where the features list it.
SmartDownloadSources* downloadSources() { return FeatureRegistry::provider<SmartDownloadSources>(); }
} // namespace

MenuBarDownloadsView::MenuBarDownloadsView(LibraryStore& store, std::function<void()> openMainWindow, QWidget* parent)
    : MenuBarDownloadsView(store, std::move(openMainWindow), Workspace::desktop(), parent)
{}

MenuBarDownloadsView::MenuBarDownloadsView(LibraryStore& store, std::function<void()> openMainWindow,
                                           Workspace& workspace, QWidget* parent)
    : ThemedWidget(parent), m_store(&store), m_openMainWindow(std::move(openMainWindow)), m_workspace(workspace)
{
    // A Qt popup closes by itself on a click outside, so the callbacks below can find it already
    // hidden.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("menuBarDownloads"));
    setFixedWidth(kWidth);
    // The popover is a window of its own and follows the stored visual style.
    DesignTokensRoot::apply(this);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 6);
    m_layout->setSpacing(0);
    // The layout holds the window at its size hint, so it grows and shrinks as rows come and go or
    // the hint line changes.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);

    // Header: icon (colourful style), title, the Downloads folder button.
    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    m_headerIcon =
        new StyledIcon(QStringLiteral("arrow.down.circle"), QColor::fromRgbF(0.2f, 0.55f, 0.95f, 1.0f), 22, m_header);
    m_title = new QLabel(QStringLiteral("Recent Downloads"), m_header);
    m_folderButton = new QToolButton(m_header);
    m_folderButton->setAutoRaise(true);
    m_folderButton->setIcon(Symbols::icon(QStringLiteral("folder")));
    m_folderButton->setToolTip(QStringLiteral("Show Downloads Folder"));
    connect(m_folderButton, &QToolButton::clicked, this, &MenuBarDownloadsView::showDownloadsFolder);
    header->addWidget(m_headerIcon);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_folderButton);
    m_layout->addWidget(m_header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // The line sits in a box of its own with the 4 pixel gap below it, so hiding the box takes the
    // gap away too.
    m_divider = new QWidget(this);
    auto* dividerBox = new QVBoxLayout(m_divider);
    dividerBox->setContentsMargins(0, 0, 0, 4);
    dividerBox->addWidget(divider);
    m_layout->addWidget(m_divider);

    m_rowsBox = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(4, 0, 4, 0);
    m_rowsLayout->setSpacing(0);
    m_layout->addWidget(m_rowsBox);
    m_empty = new QLabel(QStringLiteral("No recent downloads"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 24, 0, 24);
    m_layout->addWidget(m_empty);

    m_hint = new QLabel(hintText(), this);
    // Failure messages appear in this label as well; as plain text, characters that look like
    // markup are shown as they are.
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setContentsMargins(12, 4, 12, 4);
    m_hint->setWordWrap(true);
    m_layout->addWidget(m_hint);

    auto* bottomDivider = new QFrame(this);
    bottomDivider->setFrameShape(QFrame::HLine);
    bottomDivider->setFrameShadow(QFrame::Plain);
    auto* bottomBox = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottomBox);
    bottomLayout->setContentsMargins(0, 4, 0, 4);
    bottomLayout->addWidget(bottomDivider);
    m_layout->addWidget(bottomBox);

    // `this->` is needed: the bare name would mean the constructor's parameter, which has already
    // been moved from. The method closes the popover before it runs the callback.
    m_actions.append(new MenuBarActionRow(
        QStringLiteral("Open Selvane"), QStringLiteral("macwindow"), [this] { this->openMainWindow(); }, this));
    m_actions.append(new MenuBarActionRow(
        QStringLiteral("Quit Selvane"), QStringLiteral("power"), [] { QCoreApplication::quit(); }, this));
    for (MenuBarActionRow* row : m_actions) {
        auto* box = new QHBoxLayout();
        box->setContentsMargins(4, 0, 4, 0);
        box->addWidget(row);
        m_layout->addLayout(box);
    }

    // The rows are rebuilt for a new list and for newly learned sources, whether the popover is
    // open or not.
    connect(&store, &LibraryStore::downloadsChanged, this, &MenuBarDownloadsView::rebuildRows);
    if (SmartDownloadSources* sources = downloadSources())
        connect(&sources->notifier(), &HookNotifier::changed, this, &MenuBarDownloadsView::rebuildRows);
    // Fills the list before the first showing. Both calls use the widgets made above, so they stay
    // at the end.
    rebuildRows();
    applyDesign();
}

QString MenuBarDownloadsView::hintText() const
{
    return QStringLiteral("Click to open \u00B7 Alt-click to show in File Manager \u00B7 drag to copy");
}

// A shorter list comes back whole: 23 downloads give 10 rows, 3 give 3.
QList<FileItem> MenuBarDownloadsView::rowsOf(const LibraryStore& store) { return store.downloads().mid(0, kMaxRows); }

void MenuBarDownloadsView::rebuildRows()
{
    // Deleting a widget also takes it out of its layout, so m_rowsLayout is empty before the new
    // rows go in. Pointers from rows() do not outlive a rebuild.
    qDeleteAll(m_rows);
    m_rows.clear();
    // The store is held weakly: once it is gone the list is empty and the "No recent downloads"
    // line shows.
    const QList<FileItem> items = m_store ? rowsOf(*m_store) : QList<FileItem>();
    SmartDownloadSources* sources = downloadSources();
    for (const FileItem& item : items) {
        // Stays without a value when there is no service or it knows no source for this file.
        std::optional<QString> sourceName;
        QString sourceSymbol;
        if (sources)
            if (const std::optional<DownloadSource> source = sources->source(item)) {
                sourceName = source->displayName;
                sourceSymbol = source->symbol;
            }
        auto* row = new MenuBarDownloadRow(item, sourceName, sourceSymbol, m_rowsBox);
        connect(row, &MenuBarDownloadRow::clicked, this, &MenuBarDownloadsView::openItem);
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    // Exactly one of the two is visible, so the popover never has a blank middle.
    m_rowsBox->setVisible(!m_rows.isEmpty());
    m_empty->setVisible(m_rows.isEmpty());
}

void MenuBarDownloadsView::applyDesign()
{
    // The colourful style shows the header icon and no divider; the other one shows the divider
    // and takes 2 pixels off the header's bottom margin.
    const bool color = design().usesColor;
    m_headerIcon->setVisible(color);
    m_header->layout()->setContentsMargins(12, 10, 12, color ? 8 : 6);
    m_header->layout()->setSpacing(int(design().spacing.s));
    // The headline style, in the rounded design in the colourful style.
    m_title->setFont(DesignTokens::Font{TextStyle::headline, std::nullopt, color}.resolve());
    m_divider->setVisible(!color);
    Labels::setForeground(m_empty, DesignColors::secondary(palette()));
    m_hint->setFont(TextStyles::font(TextStyle::caption2));
    // A failure on show keeps its stronger colour when the design changes under it.
    Labels::setForeground(m_hint, m_failure.isEmpty() ? Labels::Foreground::secondary : Labels::Foreground::primary);
    update();
}

void MenuBarDownloadsView::showFailure(const QString& failure)
{
    // Kept beside the label's text, because applyDesign() and showEvent() must know whether the
    // line holds a failure or the hint.
    m_failure = failure;
    m_hint->setText(failure.isEmpty() ? hintText() : failure);
    Labels::setForeground(m_hint, failure.isEmpty() ? Labels::Foreground::secondary : Labels::Foreground::primary);
    adjustSize();
}

void MenuBarDownloadsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(DesignColors::separator(palette()));
    // An outline one pixel wide is drawn along the right and bottom edges of the given rectangle,
    // so it is made one smaller: for a width of 340 the last column drawn is 339, still inside.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MenuBarDownloadsView::showEvent(QShowEvent* e)
{
    ThemedWidget::showEvent(e);
    // A failure belongs to the showing it happened in; the hint is back when the popover opens
    // again.
    if (!m_failure.isEmpty())
        showFailure({});
    // The last list shows at once; the new one replaces it when it is read.
    if (m_store) {
        m_store->start();
        m_store->refreshDownloads();
    }
}

void MenuBarDownloadsView::popUp(const QPoint& anchor)
{
    // Sized first, since the placement below depends on the final width and height.
    adjustSize();
    // Centred under the anchor: x 1000 with a width of 340 starts at 830. When no screen contains
    // the anchor, this position is used as it is.
    QPoint at(anchor.x() - width() / 2, anchor.y());
    if (QScreen* screen = QGuiApplication::screenAt(anchor)) {
        const QRect area = screen->availableGeometry();
        // Below the anchor when there is room (a panel at the top), else above it.
        if (at.y() + height() > area.bottom())
            at.setY(anchor.y() - height());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. A popover wider than the screen area starts at its left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
    activateWindow();
}

void MenuBarDownloadsView::closeStep()
{
    // The answer can come after a click outside has already closed the popover.
    if (isVisible())
        close();
}

void MenuBarDownloadsView::openItem(const FileItem& item, bool reveal)
{
    // Opening never runs a program. The popover goes once the file is on its
    // way; when it cannot be, it stays and says why in place of its hint.
    if (reveal) {
        FileRevealer::revealNow(
            {item}, this,
            [this](const QString& failure) {
                // An empty text stands for success here and in the two openers below.
                if (failure.isEmpty())
                    closeStep();
                else
                    showFailure(failure);
            },
            m_workspace);
        return;
    }
    FileOpener::openNow(
        {item}, this,
        [this](const FileOpener::Result& result) {
            // The opener reports a result rather than a text, so it is turned into a message
            // first, again empty on success.
            const QString failure = FileOpener::failureMessage(result);
            if (failure.isEmpty()) {
                closeStep();
                return;
            }
            showFailure(failure);
        },
        m_workspace);
}

void MenuBarDownloadsView::showDownloadsFolder()
{
    // As a file from the list: the popover goes once the folder is open, and
    // stays to say why when it could not be.
    FileOpener::openNow(
        {FileItem::fromPath(LibraryScopes::downloads().toLocalFile())}, this,
        [this](const FileOpener::Result& result) {
            const QString failure = FileOpener::failureMessage(result);
            if (failure.isEmpty())
                closeStep();
            else
                showFailure(failure);
        },
        m_workspace);
}

void MenuBarDownloadsView::openMainWindow()
{
    // Closed first, so that the popup is out of the way when the main window comes forward. The
    // callback may be empty.
    closeStep();
    if (m_openMainWindow)
        m_openMainWindow();
}

/*
 * Lists the files of one clean-up card with tick boxes and moves the ticked ones to the Trash
 * after a confirmation. The model holds the ticks; the footer, the button states and the
 * confirmation's text are worked out from it on demand. A change of ticks clears the last failure
 * and runs refresh, which rewrites those widgets. A move goes from confirm through the
 * confirmation's callback into trash, which hands the outcome to the callback given at
 * construction; reject calls the same callback with no outcome.
 */
#include "CleanupReviewSheet.h"

#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "core/services/QuickLookController.h"
#include "core/services/ThumbnailService.h"
#include "features/cleanup/CleanupCardView.h"
#include "features/cleanup/CleanupReviewDelegate.h"
#include "features/cleanup/CleanupReviewModel.h"
#include "features/cleanup/CleanupTrash.h"
#include "features/cleanup/SmartCleanup.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/Divider.h"
#include "ui/widgets/FileOpener.h"
#include "ui/widgets/FileRevealer.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/MinuteTicker.h"
#include "ui/widgets/StyledIcon.h"
#include "ui/widgets/TrashConfirmation.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Summed in 64 bits, since a few large videos already pass the 32-bit range; an empty list gives
// 0.
qint64 totalSize(const QList<FileItem>& items)
{
    qint64 sum = 0;
    for (const FileItem& f : items)
        sum += f.size;
    return sum;
}

} // namespace

CleanupReviewSheet::CleanupReviewSheet(const CleanupSuggestion& card, Done onDone, LibraryStore* store,
                                       SmartCleanup& engine, QWidget* parent)
    : CleanupReviewSheet(card, std::move(onDone), store, engine, Workspace::desktop(), parent)
{}

// The engine and the workspace are kept as references, so both must outlive the sheet. The store
// is held by a QPointer and reads as null once it is destroyed. The card is copied, so later
// changes to the engine's cards do not alter the rows under review.
CleanupReviewSheet::CleanupReviewSheet(const CleanupSuggestion& card, Done onDone, LibraryStore* store,
                                       SmartCleanup& engine, Workspace& workspace, QWidget* parent)
    : QDialog(parent), m_card(card), m_onDone(std::move(onDone)), m_store(store), m_engine(engine),
      m_workspace(workspace)
{
    setWindowTitle(card.title);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(idealWidth, idealHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    header->addWidget(new StyledIcon(card.symbol, CleanupCardView::tint(card.id), 32, this), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QFont titleFont = TextStyles::font(TextStyle::title3);
    titleFont.setWeight(QFont::DemiBold);
    m_title = Labels::plainLabel(card.title, titleFont, this);
    m_detail = Labels::plainLabel(card.detail, TextStyles::font(TextStyle::caption), this);
    m_detail->setWordWrap(true);
    titles->addWidget(m_title);
    titles->addWidget(m_detail);
    header->addLayout(titles, 1);
    m_selectButton = new QPushButton(this);
    // An auto-default button takes over Enter while it has the focus. With this off here and on
    // Cancel, Enter stays with the dialog's default button, the move.
    m_selectButton->setAutoDefault(false);
    header->addWidget(m_selectButton, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(horizontalDivider(this));

    // The files.
    const QString cardID = card.id;
    // The reason is looked up in the engine by card id and path whenever the model asks, so its
    // text follows the clock. The id is copied into the callback because the card parameter does
    // not outlive the constructor.
    m_model = new CleanupReviewModel(
        card.items, [&engine = m_engine, cardID](const FileItem& item) { return engine.reason(cardID, item); },
        ThumbnailService::shared(), this);
    // Every file starts ticked, except unused applications, which the user picks.
    if (card.id != QLatin1String("apps")) {
        QSet<QString> all;
        for (const FileItem& item : card.items)
            all.insert(item.path);
        // Done before checkedChanged is connected below, so this first change reaches no slot
        // here; the refresh at the end of the constructor fills in the texts instead.
        m_model->setChecked(all);
    }
    m_list = new QListView(this);
    // The reasons' times stay true while the sheet is open.
    MinuteTicker::repaintOnTick(m_list->viewport());
    m_list->setFrameShape(QFrame::NoFrame);
    // The view measures one row and uses that size for the others, so the delegate must give rows
    // of equal size.
    m_list->setUniformItemSizes(true);
    // What is chosen lives in the model's ticks, not in the view's selection; a second, visible
    // selection would suggest a choice that trash does not read.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, move events arrive only while a mouse button is held.
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setModel(m_model);
    // The three actions are, in this order, show in the file manager, preview and open. The
    // preview goes straight to the shared controller, while the other two come back to the sheet
    // so that a failure can be displayed.
    m_list->setItemDelegate(
        new CleanupReviewDelegate({[this](const FileItem& item) { revealItem(item); },
                                   [](const FileItem& item) { QuickLookController::shared().toggle({item}); },
                                   [this](const FileItem& item) { openItem(item); }},
                                  m_list));
    // Answers whether a row is on screen at this moment. visualRect is in viewport coordinates, so
    // in a viewport 400 pixels high a row starting at 410 does not intersect and counts as not
    // visible.
    m_model->setVisibilityCheck(
        [this](int row) { return m_list->viewport()->rect().intersects(m_list->visualRect(m_model->index(row))); });
    column->addWidget(m_list, 1);
    column->addWidget(horizontalDivider(this));

    // What failed to open or show, whole, on a line of its own above the
    // footer, so the selection's summary stays.
    m_failureLine = Labels::plainLabel({}, this);
    m_failureLine->setWordWrap(true);
    m_failureLine->setContentsMargins(16, 12, 16, 0);
    m_failureLine->hide();
    column->addWidget(m_failureLine);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    m_footer = Labels::plainLabel({}, this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_move = new QPushButton(QStringLiteral("Move to Trash…"), this);
    m_move->setDefault(true);
    footer->addWidget(m_footer);
    footer->addStretch(1);
    footer->addWidget(m_cancel);
    footer->addWidget(m_move);
    column->addLayout(footer);

    connect(m_selectButton, &QPushButton::clicked, this, &CleanupReviewSheet::toggleAll);
    connect(m_cancel, &QPushButton::clicked, this, &CleanupReviewSheet::reject);
    connect(m_move, &QPushButton::clicked, this, &CleanupReviewSheet::confirm);
    // A failure message belongs to the selection it appeared under, so it is dropped before
    // refresh hides its line.
    connect(m_model, &CleanupReviewModel::checkedChanged, this, [this] {
        m_failure.clear();
        refresh();
    });
    applyColors();
    // Needs the model and the footer widgets in place, and gives the select button and the footer
    // their first text.
    refresh();
}

QList<FileItem> CleanupReviewSheet::selected() const { return m_model->selected(); }

QString CleanupReviewSheet::footerText() const
{
    // Taken once, so the count and the size describe the same selection.
    const QList<FileItem> s = selected();
    if (s.isEmpty())
        return QStringLiteral("No items selected");
    return Fmt::items(s.size()) + QStringLiteral(" selected · ") + Fmt::bytes(totalSize(s));
}

QString CleanupReviewSheet::selectButtonTitle() const
{
    // Compares the number of ticked paths with the number of files, which relies on the card
    // listing each path once. With 5 of 5 ticked the button offers to clear; with 4 of 5 it offers
    // to tick the rest. toggleAll must use the same test, or the button would do something other
    // than it says.
    return m_model->checked().size() == m_card.items.size() ? QStringLiteral("Select None")
                                                            : QStringLiteral("Select All");
}

QString CleanupReviewSheet::confirmationTitle() const
{
    const QList<FileItem> s = selected();
    return QStringLiteral("Move ") + Fmt::items(s.size()) + QStringLiteral(" (") + Fmt::bytes(totalSize(s))
        + QStringLiteral(") to the Trash?");
}

QString CleanupReviewSheet::confirmationMessage()
{
    return QStringLiteral("Nothing is deleted. You can put items back from the Trash in your file manager until you "
                          "empty it.");
}

void CleanupReviewSheet::toggleAll()
{
    if (m_model->checked().size() == m_card.items.size()) {
        m_model->setChecked(QSet<QString>{});
        return;
    }
    // A partial selection is completed rather than inverted: with 2 of 5 ticked, the result is 5.
    QSet<QString> all;
    for (const FileItem& item : m_card.items)
        all.insert(item.path);
    m_model->setChecked(all);
}

void CleanupReviewSheet::confirm()
{
    // The move button is disabled in this state, but the method is public and can be called
    // without it.
    if (selected().isEmpty())
        return;
    // The box is created at the first use and reused after that. Its callback reads the ticks when
    // it runs, and the title is worked out anew for each question.
    if (!confirming)
        confirming = TrashConfirmation::create(this, [this] { trash(); });
    TrashConfirmation::ask(confirming, confirmationTitle(), confirmationMessage());
}

void CleanupReviewSheet::trash()
{
    // What is ticked now, each as the engine saw it when it proposed it:
    // a file changed since then is not moved.
    QList<CleanupTrash::Candidate> candidates;
    for (const FileItem& item : selected())
        candidates << m_engine.candidate(item);
    // The store may be gone by now, in which case null is passed and the move goes on without it.
    // Files refused, changed or not movable are counted in the result's failed number and do not
    // stop the others.
    const CleanupTrash::Result r = CleanupTrash::trash(candidates, m_store.data(), &m_engine, m_workspace);
    // Called last, after the move is complete; closing the sheet is left to the receiver.
    if (m_onDone)
        m_onDone(CleanupTrashResult{r.trashed, r.landed, r.bytes, r.failed});
}

void CleanupReviewSheet::reject()
{
    // The base class's reject is not called, so the dialog stays open until the receiver of this
    // empty outcome closes it.
    if (m_onDone)
        m_onDone(std::nullopt);
}

QString CleanupReviewSheet::footerLine() const { return m_footer->text(); }

QString CleanupReviewSheet::failureLine() const
{
    // isHidden looks at the label's own flag, unlike isVisible, which is also false while the
    // sheet itself is not on screen. The text can thus be read before the sheet is shown.
    return m_failureLine->isHidden() ? QString() : m_failureLine->text();
}

void CleanupReviewSheet::showFailure(const QString& failure)
{
    // An empty text takes an earlier failure off the sheet, because refresh hides the line when
    // there is nothing to say.
    m_failure = failure;
    refresh();
}

void CleanupReviewSheet::openItem(const FileItem& item)
{
    // A file that cannot be opened or shown is said above the footer, until
    // the ticks change.
    FileOpener::openNow(
        {item}, this, [this](const FileOpener::Result& result) { showFailure(FileOpener::failureMessage(result)); },
        m_workspace);
}

// The failure arrives here as ready text, whereas openItem has to turn a result into a message
// first; both end in showFailure.
void CleanupReviewSheet::revealItem(const FileItem& item)
{
    FileRevealer::revealNow(
        {item}, this, [this](const QString& failure) { showFailure(failure); }, m_workspace);
}

// Brings the widgets that depend on the ticks or the failure up to date. It must run after a
// change to either, as the labels keep their old text otherwise.
void CleanupReviewSheet::refresh()
{
    m_footer->setText(footerText());
    m_failureLine->setText(m_failure);
    m_failureLine->setVisible(!m_failure.isEmpty());
    m_selectButton->setText(selectButtonTitle());
    m_move->setEnabled(!selected().isEmpty());
}

void CleanupReviewSheet::applyColors()
{
    // The colours are computed from the palette at this moment and set on the labels, so they have
    // to be set again when the palette changes.
    Labels::setForeground(m_detail, DesignColors::secondary(palette()));
    Labels::setForeground(m_footer, DesignColors::secondary(palette()));
    Labels::setForeground(m_failureLine, DesignColors::primary(palette()));
}

bool CleanupReviewSheet::event(QEvent* e)
{
    // The base class goes first, so that the dialog has dealt with the new palette before the
    // colours are derived from it.
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange)
        applyColors();
    return handled;
}

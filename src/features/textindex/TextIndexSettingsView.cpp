/*
 * Lays out a settings pane for the text index and keeps its controls and labels in step with the
 * index service. Control goes out through the check box and the delete confirmation, which call
 * the service directly. Changes come back as five signals that all lead to showState(), which
 * reads every figure anew instead of taking values from the signal. The constructor makes the
 * widgets, connects them and then runs applyStyle() and showState() once, as both need the labels
 * to exist. Failures to show the index's folder arrive through a callback and appear in a line of
 * their own.
 */
#include "TextIndexSettingsView.h"

#include "core/model/Fmt.h"
#include "features/textindex/OCRTextIndex.h"
#include "platform/workspace/Workspace.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/FileRevealer.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ProgressSpinner.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Sets neither font nor colour: the caller adds the label to `m_notes`, through which applyStyle()
// reaches it.
QLabel* note(const QString& text, QWidget* parent)
{
    QLabel* l = Labels::plainLabel(text, parent);
    l->setWordWrap(true);
    return l;
}
} // namespace

TextIndexSettingsView::TextIndexSettingsView(OCRTextIndex& index, Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_index(index), m_workspace(workspace)
{
    auto* layout = new QVBoxLayout(this);

    auto* first = new QGroupBox(this);
    auto* firstLayout = new QVBoxLayout(first);
    m_toggle = new QCheckBox(QStringLiteral("Index text in screenshots, photos and PDFs"), first);
    firstLayout->addWidget(m_toggle);
    m_notes << note(QStringLiteral("Text is recognized on this computer with Tesseract. Nothing is uploaded."), first);
    firstLayout->addWidget(m_notes.last());
    layout->addWidget(first);

    auto* second = new QGroupBox(QStringLiteral("Local index"), this);
    auto* form = new QFormLayout(second);
    const QString labels[] = {QStringLiteral("Files indexed"), QStringLiteral("Files with text"),
                              QStringLiteral("Size on disk")};
    // The order of the labels is a contract with showState(), which fills 0 with the files
    // indexed, 1 with the files with text and 2 with the bytes on disk.
    for (int i = 0; i < 3; ++i) {
        m_values[i] = Labels::plainLabel(QString(), second);
        form->addRow(Labels::plainLabel(labels[i], second), m_values[i]);
    }
    auto* statusRow = new QWidget(second);
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    m_spinner = new ProgressSpinner(statusRow);
    m_status = Labels::plainLabel(QString(), statusRow);
    statusLayout->addWidget(m_spinner);
    statusLayout->addWidget(m_status);
    statusLayout->addStretch(1);
    form->addRow(Labels::plainLabel(QStringLiteral("Status"), second), statusRow);

    auto* buttons = new QHBoxLayout;
    m_delete = new QPushButton(QStringLiteral("Delete Local Index…"), second);
    m_reveal = new QPushButton(QStringLiteral("Show in File Manager"), second);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_reveal);
    buttons->addStretch(1);
    form->addRow(buttons);
    // Why the folder could not be shown, under the buttons (hidden until then).
    m_revealFailure = Labels::plainLabel(QString(), second);
    m_revealFailure->setWordWrap(true);
    // Selectable by mouse and keyboard, so that the reason can be copied.
    m_revealFailure->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_revealFailure->hide();
    form->addRow(m_revealFailure);
    m_notes << note(QStringLiteral("Deleting removes all recognized text from this computer and pauses indexing. "
                                   "Your files are not touched."),
                    second);
    form->addRow(m_notes.last());
    layout->addWidget(second);
    layout->addStretch(1);

    // `toggled` also fires when code changes the box, not just on a click; showState() therefore
    // blocks the signal while it sets the box.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) { m_index.setEnabled(on); });
    connect(m_delete, &QPushButton::clicked, this, &TextIndexSettingsView::askToDelete);
    connect(m_reveal, &QPushButton::clicked, this, &TextIndexSettingsView::revealIndex);
    connect(&m_index, &OCRTextIndex::isEnabledChanged, this, &TextIndexSettingsView::showState);
    connect(&m_index, &OCRTextIndex::isIndexingChanged, this, &TextIndexSettingsView::showState);
    connect(&m_index, &OCRTextIndex::statsChanged, this, &TextIndexSettingsView::showState);
    connect(&m_index, &OCRTextIndex::pendingCountChanged, this, &TextIndexSettingsView::showState);
    connect(&m_index, &OCRTextIndex::healthChanged, this, &TextIndexSettingsView::showState);
    applyStyle();
    showState();
}

void TextIndexSettingsView::revealIndex()
{
    // The reason of an earlier attempt goes away first, so that it is not read as the outcome of
    // this one.
    m_revealFailure->hide();
    FileRevealer::revealNow(
        {FileItem::fromPath(m_index.databaseDirectory())}, this,
        [this](const QString& failure) {
            // An empty text means there is nothing to report and keeps the line hidden.
            m_revealFailure->setText(failure);
            m_revealFailure->setVisible(!failure.isEmpty());
        },
        m_workspace);
}

// Called again for style changes, not just once: the notes' colour is worked out from the palette
// of the moment and would otherwise stay that of the old theme.
void TextIndexSettingsView::applyStyle()
{
    for (QLabel* n : std::as_const(m_notes)) {
        n->setFont(TextStyles::font(TextStyle::caption));
        Labels::setForeground(n, DesignColors::secondary(palette()));
    }
    m_revealFailure->setFont(TextStyles::font(TextStyle::caption));
}

void TextIndexSettingsView::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    m_restyle.changed(e, [this] { applyStyle(); });
}

// Rows 0 to 2 are the figures; any other number gives the status label rather than reading past
// the array.
QLabel* TextIndexSettingsView::valueLabel(int row) const { return row >= 0 && row < 3 ? m_values[row] : m_status; }

// The first case that applies wins: work under way, then paused, then a write fault, then
// rebuilding, then up to date. A fault is thus named only while indexing is enabled but not
// running.
QString TextIndexSettingsView::statusText() const
{
    const bool rebuilding = m_index.isRebuilding();
    if (m_index.isIndexing()) {
        // Work can be under way with nothing counted as pending; "0 to go" would mislead then.
        // With 12 files pending the text is "12 to go", or "Rebuilding the damaged index, 12 to
        // go" during a rebuild.
        if (m_index.pendingCount() < 1)
            return rebuilding ? QStringLiteral("Rebuilding the damaged index…") : QStringLiteral("Indexing…");
        const QString toGo = Fmt::number(m_index.pendingCount()) + QStringLiteral(" to go");
        return rebuilding ? QStringLiteral("Rebuilding the damaged index, ") + toGo : toGo;
    }
    if (!m_index.isEnabled())
        return QStringLiteral("Paused");
    switch (m_index.writeFault()) {
    case TextIndexDatabase::Fault::noSpace: return QStringLiteral("Waiting for free disk space");
    case TextIndexDatabase::Fault::unavailable: return QStringLiteral("Waiting until the index can be written");
    // Without a fault the switch falls through to the last line.
    case TextIndexDatabase::Fault::none: break;
    }
    return rebuilding ? QStringLiteral("Rebuilding the damaged index…") : QStringLiteral("Up to date");
}

void TextIndexSettingsView::showState()
{
    {
        // Without the blocker, setChecked() would emit `toggled` and send the state just read back
        // to the service as if the user had chosen it. The braces end the block as soon as the box
        // is set.
        const QSignalBlocker block(m_toggle);
        m_toggle->setChecked(m_index.isEnabled());
    }
    m_values[0]->setText(Fmt::number(m_index.indexedCount()));
    m_values[1]->setText(Fmt::number(m_index.withTextCount()));
    m_values[2]->setText(Fmt::bytes(m_index.indexBytes()));
    m_status->setText(statusText());
    m_spinner->setVisible(m_index.isIndexing());
    // Either figure is enough: an index without files can still take up space on disk, and can
    // then be deleted.
    m_delete->setEnabled(m_index.indexedCount() > 0 || m_index.indexBytes() > 0);
}

// Asks for new figures each time the pane appears. The labels are not set here; they follow when
// the service's signals reach showState().
void TextIndexSettingsView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    m_index.refreshStats();
}

void TextIndexSettingsView::askToDelete()
{
    // One confirmation at a time: the pointer is set while a box exists, and further requests do
    // nothing.
    if (confirmDelete)
        return;
    confirmDelete = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete the local text index?"),
                                    QStringLiteral("Delete the local text index?"), QMessageBox::NoButton, this);
    confirmDelete->setTextFormat(Qt::PlainText);
    confirmDelete->setInformativeText(QStringLiteral(
        "All recognized text is removed and indexing is turned off. You can turn it back on at any time."));
    QPushButton* remove = confirmDelete->addButton(QStringLiteral("Delete Index"), QMessageBox::DestructiveRole);
    confirmDelete->addButton(QMessageBox::Cancel);
    confirmDelete->setAttribute(Qt::WA_DeleteOnClose);
    // Compares with the one button that deletes, so Cancel leaves the index as it is. The lambda
    // holds `remove`, which lives as long as the box it belongs to.
    connect(confirmDelete, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* b) {
        if (b == remove)
            m_index.deleteIndex();
    });
    // The box deletes itself on closing. Clearing the pointer then lets the next request open a
    // new box and keeps confirmation() from returning a dead one.
    connect(confirmDelete, &QObject::destroyed, this, [this] { confirmDelete = nullptr; });
    // open() returns at once, so the answer arrives through the connection above, which has to be
    // made first.
    confirmDelete->open();
}

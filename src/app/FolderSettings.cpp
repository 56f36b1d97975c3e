/*
 * A settings pane that edits two stored lists: the folders added by hand and the standard folders
 * switched off. The constructor reads both into m_extra and m_disabled, which are the working
 * copies from then on. Each edit is written to the user defaults at once and marks the pane dirty,
 * which brings up the Rescan Now button; the library is reloaded from here only when that is
 * pressed. The rows of added folders are rebuilt from m_extra after each save.
 */
#include "FolderSettings.h"

#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "core/spotlight/LibraryScopes.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/PathText.h"
#include "ui/widgets/PlainText.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QString extraKey = QStringLiteral("library.extraFolders");
// Lists the folders that are off, so a standard folder missing from it starts ticked.
const QString disabledKey = QStringLiteral("library.disabledDefaultFolders");
// The side of a row's folder symbol.
constexpr int kSymbolSide = 16;

// A path on one line, shortened between its folders to the width it is given.
class PathLabel : public QLabel {
public:
    PathLabel(const QString& path, QWidget* parent) : QLabel(parent), m_path(path)
    {
        setTextFormat(Qt::PlainText);
        // Ignoring the width hint lets the layout give the label whatever is left over. If the
        // width followed the text, shortening the text would itself change the layout.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setObjectName(QStringLiteral("path"));
        // Assistive tools get the path uncut, however little of it is drawn.
        setAccessibleName(path);
        elide();
    }
    const QString& path() const { return m_path; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        elide();
    }

private:
    // Cuts m_path afresh each time, not the text on show, so a label that grows wider gets its
    // folders back. The width passed on is at least 1, even for a label that has none yet.
    void elide()
    {
        const QString shown = PathText::elided(m_path, QFontMetricsF(font()), qMax(width(), 1));
        setText(shown);
        // A cut path shows whole in its tooltip (as plain text).
        setToolTip(shown == m_path ? QString() : PlainText::toolTip(m_path));
    }
    QString m_path;
};

// A symbol in the text colour of the palette in force (drawn again when the
// palette changes).
class SymbolLabel : public QLabel {
public:
    SymbolLabel(const QString& symbol, QWidget* parent) : QLabel(parent), m_symbol(symbol) { render(); }

protected:
    void changeEvent(QEvent* e) override
    {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::PaletteChange)
            render();
    }

private:
    void render()
    {
        // Naming the Active group keeps the colour the same whether or not the window has the
        // focus; the device pixel ratio is passed so the symbol can be drawn for a scaled screen.
        setPixmap(Symbols::tinted(m_symbol, kSymbolSide, palette().color(QPalette::Active, QPalette::WindowText),
                                  devicePixelRatioF()));
    }
    QString m_symbol;
};

QLabel* symbolLabel(const QString& symbol, QWidget* parent) { return new SymbolLabel(symbol, parent); }
} // namespace

FolderSettings::FolderSettings(LibraryStore& store, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_store(store), m_defaults(defaults)
{
    // A key that was never stored reads as an empty list: no added folders, and no standard folder
    // switched off.
    m_extra = m_defaults.stringArray(extraKey).value_or(QStringList());
    const QStringList disabled = m_defaults.stringArray(disabledKey).value_or(QStringList());
    m_disabled = QSet<QString>(disabled.begin(), disabled.end());
    // No value means the dialog was cancelled, which addFolder() takes as no change. The dialog is
    // deleted on both ways out.
    chooseFolders = [](QWidget* parent) -> std::optional<QStringList> {
        const std::unique_ptr<QFileDialog> dialog(makeFolderDialog(parent));
        if (dialog->exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog->selectedFiles();
    };

    // The form scrolls when the folders outgrow the window.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content follows the viewport's width and never scrolls sideways, so a long path is
    // shortened instead of widening the pane.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    // On the tab page's own surface, as the other panes are: neither the
    // scroll area nor its content fills a ground of its own.
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which switches this property on for the widget it is given.
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);

    auto* standard = new QGroupBox(QStringLiteral("Standard folders"), content);
    auto* standardLayout = new QVBoxLayout(standard);
    for (const QUrl& url : LibraryScopes::defaultFolders()) {
        const QString path = url.toLocalFile();
        auto* s = new QCheckBox(QFileInfo(path).fileName(), standard);
        s->setIcon(Symbols::icon(QStringLiteral("folder")));
        // The text shows just the folder's last name, so the full path is kept as a property, by
        // which standardSwitch() finds the box.
        s->setProperty("path", path);
        // Set before the signal is connected: otherwise ticking the box would run
        // setStandardFolderEnabled(), which writes the defaults and uses m_rescan, created further
        // down.
        s->setChecked(!m_disabled.contains(path));
        connect(s, &QCheckBox::toggled, this, [this, path](bool on) { setStandardFolderEnabled(path, on); });
        standardLayout->addWidget(s);
        m_switches << s;
    }
    layout->addWidget(standard);

    auto* additional = new QGroupBox(QStringLiteral("Additional folders"), content);
    auto* additionalLayout = new QVBoxLayout(additional);
    m_extraRows = new QWidget(additional);
    m_extraLayout = new QVBoxLayout(m_extraRows);
    m_extraLayout->setContentsMargins(0, 0, 0, 0);
    additionalLayout->addWidget(m_extraRows);
    m_add = new QPushButton(QStringLiteral("Add Folder\u2026"), additional);
    connect(m_add, &QPushButton::clicked, this, &FolderSettings::addFolder);
    additionalLayout->addWidget(m_add, 0, Qt::AlignLeft);
    layout->addWidget(additional);

    m_rescan = new QPushButton(QStringLiteral("Rescan Now"), content);
    m_rescan->setVisible(false);
    connect(m_rescan, &QPushButton::clicked, this, &FolderSettings::rescan);
    layout->addWidget(m_rescan, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // Calls showExtra() and not save(), so opening the pane neither writes the defaults nor offers
    // a rescan.
    showExtra();
}

QString FolderSettings::displayPath(const QString& path, const QString& homePath)
{
    return Fmt::homeAbbreviated(path, homePath);
}

QFileDialog* FolderSettings::makeFolderDialog(QWidget* parent)
{
    auto* dialog = new QFileDialog(parent);
    // The platform's own dialogs pick one folder at a time.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    dialog->setWindowModality(Qt::ApplicationModal);
    // Directory mode alone selects one folder. These are the object names of the views inside Qt's
    // own dialog, which is why the native one has to be turned off first; a name that is not found
    // is skipped.
    for (const char* name : {"listView", "treeView"})
        if (auto* view = dialog->findChild<QAbstractItemView*>(QLatin1String(name)))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return dialog;
}

void FolderSettings::remove(const QString& path)
{
    m_extra.removeAll(path);
    save();
}

void FolderSettings::addFolder()
{
    const std::optional<QStringList> chosen = chooseFolders ? chooseFolders(this) : std::nullopt;
    if (!chosen)
        return;
    // The list grows as the loop runs, so repeats within the choice are dropped too: with A
    // stored, choosing A, B and B leaves A, B. Paths are compared as exact strings.
    for (const QString& path : *chosen)
        if (!m_extra.contains(path))
            m_extra << path;
    save();
}

void FolderSettings::setStandardFolderEnabled(const QString& path, bool enabled)
{
    if (enabled)
        m_disabled.remove(path);
    else
        m_disabled.insert(path);
    // When the switch itself was clicked it already agrees and is left alone. On any other call it
    // is brought into line with its signals blocked, as toggled would enter this method a second
    // time.
    if (QCheckBox* s = standardSwitch(path); s && s->isChecked() != enabled) {
        const QSignalBlocker block(s);
        s->setChecked(enabled);
    }
    storeDisabled();
    setDirty(true);
}

void FolderSettings::rescan()
{
    m_store.reload();
    setDirty(false);
}

void FolderSettings::save()
{
    m_defaults.setStringArray(extraKey, m_extra);
    showExtra();
    setDirty(true);
}

void FolderSettings::storeDisabled()
{
    // A QSet has no dependable order; sorting makes the same choice always store the same list.
    QStringList paths(m_disabled.begin(), m_disabled.end());
    std::sort(paths.begin(), paths.end());
    m_defaults.setStringArray(disabledKey, paths);
}

void FolderSettings::setDirty(bool dirty)
{
    m_dirty = dirty;
    m_rescan->setVisible(dirty);
}

void FolderSettings::showExtra()
{
    // A row's own button may be what asked for this: its row goes later.
    for (QWidget* row : extraRows()) {
        row->hide();
        // Detaching takes the row out of extraRows() and the layout at once, although its deletion
        // waits for the event loop.
        row->setParent(nullptr);
        row->deleteLater();
    }
    const QString home = QDir::homePath();
    for (const QString& path : std::as_const(m_extra)) {
        auto* row = new QWidget(m_extraRows);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(symbolLabel(QStringLiteral("folder.badge.plus"), row));
        // Only the label gets the shortened home form; removal goes by the path as stored. The
        // stretch gives the label all the width the symbol and button leave.
        h->addWidget(new PathLabel(displayPath(path, home), row), 1);
        auto* minus = new QToolButton(row);
        minus->setIcon(Symbols::icon(QStringLiteral("minus.circle")));
        minus->setAutoRaise(true);
        minus->setObjectName(QStringLiteral("remove"));
        minus->setAccessibleName(QStringLiteral("Remove"));
        // The lambda holds its own copy of the path, because remove() changes m_extra and a
        // reference into that list would not survive it.
        connect(minus, &QToolButton::clicked, this, [this, path] { remove(path); });
        h->addWidget(minus);
        m_extraLayout->addWidget(row);
    }
}

QCheckBox* FolderSettings::standardSwitch(const QString& path) const
{
    for (QCheckBox* s : m_switches)
        if (s->property("path").toString() == path)
            return s;
    // Null for a path that is not a standard folder, so callers have to test the result.
    return nullptr;
}

QList<QWidget*> FolderSettings::extraRows() const
{
    // Without the direct-children option, the labels and buttons inside each row would be returned
    // as rows as well.
    return m_extraRows->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

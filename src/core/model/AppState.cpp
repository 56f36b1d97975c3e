/*
 * Holds a window's selection, search filter, trash candidates, inspector flag and toast, and
 * passes view mode, sort and grid size on to a browser object. Those layout values live in the
 * browser: setters here write the setting and forward the value, and the browser's change signals
 * come back to be stored and re-emitted. A sort set for a page is shown without being stored,
 * while the window's own sort is kept aside. Toasts run on one single-shot timer, which a hold can
 * outlast.
 */
#include "AppState.h"

#include "platform/defaults/UserDefaults.h"

#include <QTimer>

#include <climits>
#include <cmath>

AppState::AppState(QObject* parent) : AppState(UserDefaults::standard(), parent) {}

AppState::AppState(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_toastTimer(new QTimer(this)), m_browser(new BrowserState(this))
{
    m_toastTimer->setSingleShot(true);
    connect(m_toastTimer, &QTimer::timeout, this, &AppState::toastTimeUp);
    m_browser->setViewMode(defaults.string(viewModeKey) == QStringLiteral("list") ? ViewMode::list : ViewMode::grid);
    // With nothing stored, the browser keeps the sort key it was created with; a stored value that
    // names no key becomes date.
    if (auto stored = defaults.string(sortKeyKey))
        m_browser->setSortKey(SortKey::fromRawValue(*stored).value_or(SortKey::date));
    m_browser->setSortAscending(defaults.boolValue(sortAscendingKey).value_or(false));
    // A missing, zero, negative or NaN size fails the `> 0` test and gives the default.
    const double grid = defaults.doubleValue(gridSizeKey).value_or(0);
    m_browser->setGridSize(grid > 0 ? grid : defaultGridSize);

    // Connected only after the stored values are applied, so restoring them neither writes
    // settings nor emits this object's signals.
    connect(m_browser, &BrowserState::selectedFileIDsChanged, this, &AppState::selectedFileIDsChanged);
    // A browser that changes the layout itself keeps it in the settings too.
    connect(m_browser, &BrowserState::viewModeChanged, this, [this] {
        m_defaults.setString(viewModeKey, m_browser->viewMode().rawValue());
        emit viewModeChanged();
    });
    connect(m_browser, &BrowserState::sortKeyChanged, this, [this] {
        if (!hasPageSort())
            m_defaults.setString(sortKeyKey, m_browser->sortKey().rawValue());
        emit sortKeyChanged();
    });
    connect(m_browser, &BrowserState::sortAscendingChanged, this, [this] {
        if (!hasPageSort())
            m_defaults.setBool(sortAscendingKey, m_browser->sortAscending());
        emit sortAscendingChanged();
    });
    connect(m_browser, &BrowserState::gridSizeChanged, this, [this] {
        m_defaults.setDouble(gridSizeKey, m_browser->gridSize());
        emit gridSizeChanged();
    });
    connect(m_browser, &BrowserState::trashRequested, this, &AppState::setTrashCandidates);
    connect(m_browser, &BrowserState::toastRequested, this, &AppState::showToast);
    connect(m_browser, &BrowserState::infoRequested, this, [this](const QList<FileItem>& items) {
        QSet<QString> ids;
        for (const FileItem& item : items)
            ids.insert(item.id());
        setSelectedFileIDs(ids);
        setShowInspector(true);
    });
}

void AppState::setSelection(const std::optional<SidebarItem>& v)
{
    // Compared before the assignment and announced after it, so observers already read the new
    // value.
    const bool changed = !(m_selection == v);
    m_selection = v;
    if (changed)
        emit selectionChanged();
}

void AppState::setSelectedFileIDs(const QSet<QString>& v) { m_browser->setSelectedFileIDs(v); }

void AppState::setShowInspector(bool v)
{
    const bool changed = !(m_showInspector == v);
    m_showInspector = v;
    if (changed)
        emit showInspectorChanged();
}

void AppState::setSearchFilter(const SearchFilter& v)
{
    const bool changed = !(m_searchFilter == v);
    m_searchFilter = v;
    if (changed)
        emit searchFilterChanged();
}

void AppState::setToast(const std::optional<Toast>& v)
{
    const bool changed = !(m_toast == v);
    m_toast = v;
    if (!m_toast) {
        // A toast that is gone holds nothing; the next starts free.
        m_toastTimer->stop();
        m_toastHeld = false;
        m_toastDue = false;
    }
    if (changed)
        emit toastChanged();
}

void AppState::setTrashCandidates(const QList<FileItem>& v)
{
    const bool changed = !(m_trashCandidates == v);
    m_trashCandidates = v;
    if (changed)
        emit trashCandidatesChanged();
}

void AppState::setViewMode(ViewMode v)
{
    // Written on every assignment, equal or not.
    m_defaults.setString(viewModeKey, v.rawValue());
    m_browser->setViewMode(v);
}

void AppState::setSortKey(SortKey v)
{
    if (!hasPageSort())
        m_defaults.setString(sortKeyKey, v.rawValue());
    m_browser->setSortKey(v);
}

void AppState::setSortAscending(bool v)
{
    if (!hasPageSort())
        m_defaults.setBool(sortAscendingKey, v);
    m_browser->setSortAscending(v);
}

// The window's sort is saved only when the first page sort arrives. With date descending in the
// window, going from one page sort to another and then to nullopt brings date descending back. A
// sort picked in between is shown but not stored, and the next call here replaces it.
void AppState::setPageSort(const std::optional<SortOrder>& sort)
{
    if (!sort && !hasPageSort())
        return;
    // Must come before the browser's setters: their change handlers ask `hasPageSort()` and would
    // otherwise store the page's sort. The reset comes last for the same reason.
    if (!hasPageSort())
        m_windowSort = SortOrder{m_browser->sortKey(), m_browser->sortAscending()};
    // Shown while the window's sort is kept aside: nothing is written.
    const SortOrder shown = sort.value_or(*m_windowSort);
    m_browser->setSortKey(shown.key);
    m_browser->setSortAscending(shown.ascending);
    if (!sort)
        m_windowSort.reset();
}

void AppState::setGridSize(double v)
{
    m_defaults.setDouble(gridSizeKey, v);
    m_browser->setGridSize(v);
}

void AppState::showToast(const QString& message, const QString& symbol, double duration)
{
    const Toast toast{QUuid::createUuid(), message, symbol};
    setToast(toast);
    // A hold carries over to a toast that replaces another, but the old one's expiry must not, or
    // releasing the hold would cut the new toast to the linger time.
    m_toastDue = false;

    // Whole milliseconds, within what a timer can wait, and never less than
    // the message takes to read (a negative or NaN duration is that too).
    const double reading = readingSeconds(message);
    // For 30 characters the reading time is 2.5 + 30 / 15 = 4.5 s, so a duration of 3 gives 4500
    // ms. Comparisons with NaN are false, which selects the reading time.
    const double seconds = duration > reading ? duration : reading;
    const double ms = seconds * 1000.0;
    // The limit is tested as a double, before a conversion to int that could overflow.
    m_toastTimer->start(ms >= double(INT_MAX) ? INT_MAX : int(std::llround(ms)));
}

double AppState::readingSeconds(const QString& message)
{
    // 2.5 s to notice it, and about fifteen characters a second to read it.
    constexpr double notice = 2.5;
    constexpr double charactersPerSecond = 15;
    return notice + double(message.size()) / charactersPerSecond;
}

// The full interval last started, not the time left; after a late release it is the linger time.
int AppState::toastDuration() const { return m_toast ? m_toastTimer->interval() : 0; }

// Holding does not pause the timer. A release before it fires changes nothing; a release after it
// fired gives the toast `lingerSeconds` more.
void AppState::holdToast(bool held)
{
    if (!m_toast || held == m_toastHeld)
        return;
    m_toastHeld = held;
    if (!held && m_toastDue) {
        m_toastDue = false;
        m_toastTimer->start(int(std::llround(lingerSeconds * 1000.0)));
    }
}

void AppState::toastTimeUp()
{
    m_toastTimer->stop();
    if (!m_toast)
        return;
    // The toast stays up, and `holdToast(false)` starts the timer that ends it.
    if (m_toastHeld) {
        m_toastDue = true;
        return;
    }
    setToast(std::nullopt);
}

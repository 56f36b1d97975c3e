#include "AppState.h"

#include "core/search/NaturalQueryParser.h"
#include "platform/defaults/UserDefaults.h"

#include <QTimer>

#include <chrono>
#include <climits>
#include <cmath>

namespace {

// String equality by canonical equivalence (a composed and a decomposed accent are equal).
bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

AppState::AppState(QObject* parent) : AppState(UserDefaults::standard(), parent) {}

AppState::AppState(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    m_viewMode = defaults.string(viewModeKey) == QStringLiteral("list") ? ViewMode::list : ViewMode::grid;
    if (auto stored = defaults.string(sortKeyKey))
        m_sortKey = SortKey::fromRawValue(*stored).value_or(SortKey::date);
    m_sortAscending = defaults.boolValue(sortAscendingKey).value_or(false);
    const double grid = defaults.doubleValue(gridSizeKey).value_or(0);
    m_gridSize = grid > 0 ? grid : defaultGridSize;
}

void AppState::setSelection(const std::optional<SidebarItem>& v)
{
    const bool changed = !(m_selection == v);
    m_selection = v;
    if (changed)
        emit selectionChanged();
}

void AppState::setSelectedFileIDs(const QSet<QString>& v)
{
    const bool changed = !(m_selectedFileIDs == v);
    m_selectedFileIDs = v;
    if (changed)
        emit selectedFileIDsChanged();
}

void AppState::setShowInspector(bool v)
{
    const bool changed = !(m_showInspector == v);
    m_showInspector = v;
    if (changed)
        emit showInspectorChanged();
}

void AppState::setSearchText(const QString& v)
{
    const bool changed = !(canonicallyEqual(m_searchText, v));
    m_searchText = v;
    if (changed)
        emit searchTextChanged();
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
    const bool changed = m_viewMode != v;
    m_viewMode = v;
    m_defaults.setString(viewModeKey, v.rawValue());
    if (changed)
        emit viewModeChanged();
}

void AppState::setSortKey(SortKey v)
{
    const bool changed = m_sortKey != v;
    m_sortKey = v;
    m_defaults.setString(sortKeyKey, v.rawValue());
    if (changed)
        emit sortKeyChanged();
}

void AppState::setSortAscending(bool v)
{
    const bool changed = m_sortAscending != v;
    m_sortAscending = v;
    m_defaults.setBool(sortAscendingKey, v);
    if (changed)
        emit sortAscendingChanged();
}

void AppState::setGridSize(double v)
{
    const bool changed = !(m_gridSize == v);
    m_gridSize = v;
    m_defaults.setDouble(gridSizeKey, v);
    if (changed)
        emit gridSizeChanged();
}

void AppState::runSearch(const QString& text)
{
    const QString query = SearchFilter::trimmedText(text);
    if (!canonicallyEqual(SearchFilter::trimmedText(m_searchText), query))
        setSearchText(text);
    setSearchFilter(NaturalQueryParser::parse(query));
    setSelection(SidebarItem::search());
}

void AppState::showToast(const QString& message, const QString& symbol, double duration)
{
    const Toast toast{QUuid::createUuid(), message, symbol};
    setToast(toast);

    // Whole milliseconds, within what a timer can wait; a negative or NaN duration is no wait.
    double ms = duration * 1000.0;
    if (!(ms > 0))
        ms = 0;
    const int wait = ms >= double(INT_MAX) ? INT_MAX : int(std::llround(ms));
    const QUuid id = toast.id;
    QTimer::singleShot(std::chrono::milliseconds(wait), this, [this, id] {
        if (m_toast && m_toast->id == id)
            setToast(std::nullopt);
    });
}

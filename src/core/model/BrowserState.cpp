/*
 * Each setter compares, stores and only then emits, so a slot that reads the state back sees the
 * new value, and two objects that mirror each other's values settle instead of looping.
 */
#include "BrowserState.h"

BrowserState::BrowserState(QObject* parent) : QObject(parent) {}

void BrowserState::setSelectedFileIDs(const QSet<QString>& v)
{
    if (m_selectedFileIDs == v)
        return;
    m_selectedFileIDs = v;
    emit selectedFileIDsChanged();
}

void BrowserState::setViewMode(ViewMode v)
{
    if (m_viewMode == v)
        return;
    m_viewMode = v;
    emit viewModeChanged();
}

void BrowserState::setSortKey(SortKey v)
{
    if (m_sortKey == v)
        return;
    m_sortKey = v;
    emit sortKeyChanged();
}

void BrowserState::setSortAscending(bool v)
{
    if (m_sortAscending == v)
        return;
    m_sortAscending = v;
    emit sortAscendingChanged();
}

void BrowserState::setGridSize(double v)
{
    // Compared exactly, without a tolerance: the smallest difference counts as a change.
    if (m_gridSize == v)
        return;
    m_gridSize = v;
    emit gridSizeChanged();
}

#include "DuplicateFinder.h"

#include "platform/defaults/UserDefaults.h"

#include <algorithm>

DuplicateFinder& DuplicateFinder::shared()
{
    // Made once and never released: it lives as long as the process.
    static DuplicateFinder* instance = new DuplicateFinder(UserDefaults::standard());
    return *instance;
}

DuplicateFinder::DuplicateFinder(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    m_includeSimilar = defaults.boolValue(includeSimilarKey).value_or(true);
    // Absent or not a number reads as 0, which is not a usable threshold.
    const double stored = defaults.doubleValue(similarThresholdKey).value_or(0);
    m_similarThreshold =
        stored > 0 ? std::min(std::max(stored, minSimilarThreshold), maxSimilarThreshold) : defaultSimilarThreshold;
}

void DuplicateFinder::setSelection(const QSet<QString>& paths)
{
    const bool changed = m_selection != paths;
    m_selection = paths;
    if (changed)
        emit selectionChanged();
}

void DuplicateFinder::toggle(const FileItem& item)
{
    if (!m_selection.remove(item.path))
        m_selection.insert(item.path);
    emit selectionChanged();
}

void DuplicateFinder::setIncludeSimilar(bool v)
{
    const bool changed = m_includeSimilar != v;
    m_includeSimilar = v;
    m_defaults.setBool(includeSimilarKey, v);
    if (changed)
        emit includeSimilarChanged();
}

void DuplicateFinder::setSimilarThreshold(double v)
{
    const bool changed = !(m_similarThreshold == v);
    m_similarThreshold = v;
    m_defaults.setDouble(similarThresholdKey, v);
    if (changed)
        emit similarThresholdChanged();
}

QCoro::Task<> DuplicateFinder::scan(QList<FileItem> items)
{
    Q_UNUSED(items);
    co_return;
}

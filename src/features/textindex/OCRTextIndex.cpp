#include "OCRTextIndex.h"

#include "platform/defaults/UserDefaults.h"

OCRTextIndex& OCRTextIndex::shared()
{
    // Made once and never released: it lives as long as the process.
    static OCRTextIndex* instance = new OCRTextIndex(UserDefaults::standard());
    return *instance;
}

OCRTextIndex::OCRTextIndex(UserDefaults& defaults) : m_defaults(defaults)
{
    m_isEnabled = defaults.boolValue(enabledKey).value_or(true);
}

void OCRTextIndex::setEnabled(bool v)
{
    if (m_isEnabled == v)
        return;
    m_isEnabled = v;
    m_defaults.setBool(enabledKey, v);
    emit isEnabledChanged();
}

void OCRTextIndex::start(LibraryStore* library)
{
    Q_UNUSED(library);
}

QCoro::Task<QList<QUrl>> OCRTextIndex::search(QString query, int limit)
{
    Q_UNUSED(query);
    Q_UNUSED(limit);
    co_return QList<QUrl>{};
}

QCoro::Task<> OCRTextIndex::refreshStats()
{
    co_return;
}

QCoro::Task<std::optional<QString>> OCRTextIndex::indexedText(QUrl url)
{
    Q_UNUSED(url);
    co_return std::nullopt;
}

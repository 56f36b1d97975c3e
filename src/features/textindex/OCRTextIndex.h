#pragma once

#include "core/hooks/TextIndexing.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class LibraryStore;
class UserDefaults;

// The text index service: keeps the index of words recognised in images and
// PDFs in step with the library and answers text searches.
class OCRTextIndex : public QObject, public TextIndexing {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isIndexing READ isIndexing NOTIFY isIndexingChanged)

public:
    inline static const QString enabledKey = QStringLiteral("textIndex.enabled");

    // The one text index service, reading the standard settings.
    static OCRTextIndex& shared();

    // Indexing is on unless "textIndex.enabled" holds false.
    bool isEnabled() const override { return m_isEnabled; }
    // Writes "textIndex.enabled" when the value changes.
    void setEnabled(bool v);
    bool isIndexing() const override { return m_isIndexing; }

    // Follows the library and keeps the index current. The index database is not
    // attached yet, so there is nothing to keep current and this does nothing.
    void start(LibraryStore* library) override;
    // Files whose recognised text holds every word of the query. Without an index
    // database there is nothing to search: always an empty list.
    QCoro::Task<QList<QUrl>> search(QString query, int limit) override;
    // Reloads the statistics from the index database; without one there are none
    // to reload.
    QCoro::Task<> refreshStats() override;
    // Nothing is stored yet.
    QCoro::Task<std::optional<QString>> indexedText(QUrl url) override;

signals:
    void isEnabledChanged();
    void isIndexingChanged();

private:
    explicit OCRTextIndex(UserDefaults& defaults);

    UserDefaults& m_defaults;
    bool m_isEnabled = true;
    bool m_isIndexing = false;
    // The library being followed, held weakly.
    QPointer<LibraryStore> m_library;
};

#pragma once

// What the metadata index's tests share: predicates, files made with set
// contents and times, and queries started and read.

#include "platform/metadata/MetadataIndex.h"
#include "platform/metadata/MetadataQuery.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <sys/xattr.h>

namespace MetadataTests {

using P = MetadataPredicate;

inline const P kAnyData = P::equal("kMDItemContentTypeTree", QStringLiteral("public.data"));
inline const P kImages = P::equal("kMDItemContentTypeTree", QStringLiteral("public.image"));

// The batching interval the index imposes on the queries of these tests, so
// that waiting for an update does not mean waiting for the application's 0.5 s.
inline constexpr int kTestBatchingMs = 10;

inline bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

inline QString write(const QString& path, const QByteArray& contents = "x", qint64 mtime = 0)
{
    TestSupport::writeFile(path, contents);
    if (mtime)
        TestSupport::setTimes(path, mtime);
    return path;
}

// Starts a query and waits for its first gathering.
inline bool gather(MetadataQuery& q)
{
    QSignalSpy done(&q, &MetadataQuery::gatheringFinished);
    if (!q.start())
        return false;
    return done.wait(TestSupport::kDeadlineMs);
}

inline QStringList names(const MetadataQuery& q)
{
    QStringList out;
    for (int i = 0; i < q.resultCount(); ++i)
        if (auto item = q.result(i))
            out << item->value(MetadataAttribute::fsName).toString();
    return out;
}

inline QStringList sortedNames(const MetadataQuery& q)
{
    QStringList n = names(q);
    n.sort();
    return n;
}

inline void setUp(MetadataQuery& q, const P& predicate, const QStringList& scopes)
{
    q.setPredicate(predicate);
    q.setSearchScopes(scopes);
    q.setSortByContentChangeDate(true);
    q.setNotificationBatchingInterval(500);
}

} // namespace MetadataTests

#pragma once

#include "core/model/FileItem.h"
#include "core/spotlight/SpotlightHealth.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

// Helpers for tests of the library store.
namespace StoreTestSupport {

// Holds a health probe until the test lets it answer.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// A health probe that answers at once.
QCoro::Task<SpotlightHealth> answer(SpotlightHealth h);
// A health probe that answers once the gate opens (at once when it is gone).
QCoro::Task<SpotlightHealth> answerWhenOpened(QPointer<Gate> gate, SpotlightHealth h);
// The records' names, in order.
QStringList names(const QList<FileItem>& items);

} // namespace StoreTestSupport

#pragma once

#include "core/library/LibraryStore.h"
#include "core/model/FileItem.h"
#include "core/spotlight/SpotlightHealth.h"
#include "support/Deadline.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <memory>

class UserDefaults;

// Helpers for tests of the library store.
namespace StoreTestSupport {

// Holds a health probe until the test lets it answer.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// What a store asks to learn whether the desktop's indexer can serve it.
using HealthProbe = decltype(LibraryStore::healthProbe);

// A health probe that answers at once.
QCoro::Task<SpotlightHealth> answer(SpotlightHealth h);
// The same, as a store's probe.
HealthProbe answering(SpotlightHealth h);
// A health probe that answers once the gate opens (at once when it is gone).
QCoro::Task<SpotlightHealth> answerWhenOpened(QPointer<Gate> gate, SpotlightHealth h);
// A Downloads listing that gives `items` once the gate opens (at once when
// it is gone).
QCoro::Task<QList<FileItem>> listWhenOpened(QPointer<Gate> gate, QList<FileItem> items);
// The records' names, in order.
QStringList names(const QList<FileItem>& items);

// A store over the given settings whose health probe is `probe`: by default
// it answers at once that the indexer is off, so the store walks the folders
// and never asks the desktop.
std::unique_ptr<LibraryStore> makeStore(UserDefaults& defaults,
                                        HealthProbe probe = answering(SpotlightHealth::disabled));
// Starts the store and waits for its first load to finish and the Downloads
// to be listed; false when they have not by the deadline (which only catches
// a hang).
bool load(LibraryStore& store,
          std::chrono::milliseconds deadline = std::chrono::milliseconds(TestSupport::kDeadlineMs));

} // namespace StoreTestSupport

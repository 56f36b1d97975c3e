#include "StoreTestSupport.h"

#include <QCoro/QCoroSignal>

namespace StoreTestSupport {

QCoro::Task<SpotlightHealth> answer(SpotlightHealth h) { co_return h; }

QCoro::Task<SpotlightHealth> answerWhenOpened(QPointer<Gate> gate, SpotlightHealth h)
{
    if (gate) {
        auto wait = qCoro(gate.data(), &Gate::opened);
        co_await std::move(wait);
    }
    co_return h;
}

QStringList names(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& i : items)
        out << i.name;
    return out;
}

} // namespace StoreTestSupport

#include "PlayerService.h"

PlayerService& PlayerService::shared()
{
    // Made once and never released: it lives as long as the process.
    static PlayerService* instance = new PlayerService;
    return *instance;
}

PlayerService::PlayerService() = default;

void PlayerService::play(const QList<FileItem>& items, const std::optional<FileItem>& startAt)
{
    Q_UNUSED(items);
    Q_UNUSED(startAt);
}

void PlayerService::togglePause() {}

void PlayerService::stop() {}

bool PlayerService::canPlay(const FileItem& item) const
{
    return item.categories.contains(FileCategory::music) || item.categories.contains(FileCategory::videos);
}

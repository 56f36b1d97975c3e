#pragma once

#include "core/model/FileItem.h"

#include <QList>
#include <QWidget>

#include <functional>

class PlayerService;
class QPushButton;

// "Play All" and "Shuffle" for a whole list of files (the Music page's
// header); both are disabled while the list holds nothing playable.
class PlayAllButtons : public QWidget {
    Q_OBJECT
public:
    PlayAllButtons(PlayerService& player, std::function<QList<FileItem>()> items, QWidget* parent = nullptr);

    // Enables the buttons when the list has a playable file (the test stops
    // at the first one).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    PlayerService& m_player;
    std::function<QList<FileItem>()> m_items;
    QPushButton* m_playAll = nullptr;
    QPushButton* m_shuffle = nullptr;
};

/*
 * Two buttons that start playback of a list supplied by a callback. The list is fetched anew on
 * each click and each refresh instead of being stored, so the buttons act on what the callback
 * returns at that moment. The constructor already calls it through refresh(), so it must be
 * callable from the start and whatever it captures must outlive the widget.
 */
#include "PlayAllButtons.h"

#include "features/player/PlayerService.h"
#include "ui/theme/Symbols.h"

#include <QBoxLayout>
#include <QPushButton>

PlayAllButtons::PlayAllButtons(PlayerService& player, std::function<QList<FileItem>()> items, QWidget* parent)
    : QWidget(parent), m_player(player), m_items(std::move(items))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 20, 0);
    row->setSpacing(8);
    m_playAll = new QPushButton(Symbols::icon(QStringLiteral("play.fill")), QStringLiteral("Play All"), this);
    m_playAll->setObjectName(QStringLiteral("playAll"));
    m_shuffle = new QPushButton(Symbols::icon(QStringLiteral("shuffle")), QStringLiteral("Shuffle"), this);
    m_shuffle->setObjectName(QStringLiteral("shuffleAll"));
    row->addWidget(m_playAll);
    row->addWidget(m_shuffle);

    connect(m_playAll, &QPushButton::clicked, this, [this] {
        // Shuffle left on from earlier is switched off before play() receives the list.
        if (m_player.shuffle())
            m_player.setShuffle(false);
        m_player.play(m_items(), std::nullopt);
    });
    connect(m_shuffle, &QPushButton::clicked, this, [this] { m_player.playAll(m_items(), true); });
    // The page's list changes with the library; the buttons follow it.
    connect(&m_player.notifier(), &HookNotifier::changed, this, &PlayAllButtons::refresh);
    refresh();
}

void PlayAllButtons::refresh()
{
    bool any = false;
    for (const FileItem& item : m_items()) {
        if (PlayerService::isPlayable(item)) {
            any = true;
            break;
        }
    }
    m_playAll->setEnabled(any);
    m_shuffle->setEnabled(any);
}

void PlayAllButtons::showEvent(QShowEvent* event)
{
    // Catches list changes made while the widget was hidden that came with no notification.
    refresh();
    QWidget::showEvent(event);
}

#pragma once

#include "core/model/FileItem.h"
#include "ui/widgets/ThemedWidget.h"

#include <optional>
#include <utility>

class ElidingLabel;
class PlayerService;
class QLabel;
class QSlider;
class QToolButton;
class QVBoxLayout;
class QVideoWidget;
class ThumbnailView;

// The mini player: a bar floating over the bottom of the main window's page
// while the player has a current item, with the picture of a video, the
// artwork or thumbnail, title and artist, a scrubber and the transport.
class MiniPlayerBar : public ThemedWidget {
    Q_OBJECT
public:
    explicit MiniPlayerBar(PlayerService& player, QWidget* parent = nullptr);

    // "m:ss" below an hour, "h:mm:ss" from an hour; "0:00" for a length that
    // is not a positive number.
    static QString time(double seconds);
    // The widths of the title and the artist on a line with `room` for the
    // two, given the widths their whole texts need: both whole where they
    // fit; else the one that needs no more than half keeps its whole text
    // and the other takes the rest; else each gets half.
    static std::pair<int, int> shareLine(int room, int title, int artist);

    QSize sizeHint() const override;
    bool expandedVideo() const { return m_expandedVideo; }
    // The scrubber's shown value and whether a drag is under way.
    double scrubValue() const { return m_scrubValue; }
    bool isScrubbing() const { return m_isScrubbing; }

protected:
    void applyDesign() override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Makes the video surface, once, when there is something to play.
    void ensureVideo();
    void refreshTime();
    void setIcon(QToolButton* button, const QString& symbol, const QColor& color);

    PlayerService& m_player;
    std::optional<FileItem> m_item;
    bool m_expandedVideo = false;
    double m_scrubValue = 0;
    bool m_isScrubbing = false;

    QVBoxLayout* m_column = nullptr;
    QVideoWidget* m_video = nullptr;
    QLabel* m_artwork = nullptr;
    ThumbnailView* m_thumbnail = nullptr;
    ElidingLabel* m_title = nullptr;
    ElidingLabel* m_artist = nullptr;
    QWidget* m_titleLine = nullptr;
    QLabel* m_elapsed = nullptr;
    QSlider* m_scrubber = nullptr;
    QLabel* m_length = nullptr;
    QToolButton* m_shuffle = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_playPause = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_repeat = nullptr;
    QToolButton* m_close = nullptr;
};

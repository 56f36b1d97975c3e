/*
 * Shows what the player service is playing and sends clicks and drags back to it. The bar keeps
 * little state of its own: buttons call the service, whose changed signal runs refresh() to redraw
 * the bar, while timeChanged runs the cheaper refreshTime(). During a drag of the slider
 * m_isScrubbing makes the dragged value win over the player's time until the release seeks.
 * Without a current item the bar hides itself, and the video surface is made the first time there
 * is one.
 */
#include "MiniPlayerBar.h"

#include "core/model/Fmt.h"
#include "core/services/FileActions.h"
#include "features/player/PlayerBackend.h"
#include "features/player/PlayerService.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/TextStyle.h"
#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/ThemedFloatingModifier.h"
#include "ui/widgets/ThumbnailView.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVideoWidget>

#include <cmath>

namespace {
constexpr int kArtwork = 40;
constexpr int kMaxWidth = 680;
// Both sizes are 16:9, the small one rounded up from 168.75.
constexpr QSize kVideoSmall(300, 169);
constexpr QSize kVideoLarge(560, 315);
// The slider works in milliseconds.
constexpr double kScale = 1000.0;

// The title and the artist on one line, aligned on their baseline (one size
// of font), sharing the room (MiniPlayerBar::shareLine).
class TitleLine : public QWidget {
public:
    TitleLine(ElidingLabel* title, ElidingLabel* artist, int gap, QWidget* parent)
        : QWidget(parent), m_title(title), m_artist(artist), m_gap(gap)
    {
        // The labels are placed by hand in this widget's coordinates, so they have to be its
        // children.
        title->setParent(this);
        artist->setParent(this);
        // Takes any width the column gives, while the height stays at the size hint.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        int width = m_title->sizeHint().width();
        // isHidden() tells whether the label itself was hidden. isVisible() would also be false
        // while the bar is not shown yet, and the artist would be left out of the width.
        if (!m_artist->isHidden())
            width += m_gap + m_artist->sizeHint().width();
        return {width, std::max(m_title->sizeHint().height(), m_artist->sizeHint().height())};
    }
    // A minimum width of 0 lets the line shrink below its texts, which then end in an ellipsis
    // instead of widening the bar.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

    // Places the two again (after a new text or font, or the artist came or went).
    void place()
    {
        updateGeometry();
        const int height = sizeHint().height();
        const bool artist = !m_artist->isHidden();
        // The gap is taken off only when there is an artist. In a width of 400 with a gap of 6, a
        // title of 500 and an artist of 100 share 394: the title gets 294 and the artist starts at
        // 300.
        const auto [title, artistWidth] = MiniPlayerBar::shareLine(
            width() - (artist ? m_gap : 0), m_title->sizeHint().width(), artist ? m_artist->sizeHint().width() : 0);
        m_title->setGeometry(0, 0, title, height);
        if (artist)
            m_artist->setGeometry(title + m_gap, 0, artistWidth, height);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        place();
    }
    // A label asks for another width (a new font).
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(e);
    }

private:
    ElidingLabel* m_title;
    ElidingLabel* m_artist;
    int m_gap;
};

QToolButton* transportButton(const QString& name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    // Reached with Tab, pressed with Space; a click leaves the keys where they are.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}
} // namespace

QString MiniPlayerBar::time(double seconds)
{
    // A length that is unknown, negative or not a number reads as zero; converting NaN or infinity
    // to an integer below would be undefined.
    if (!std::isfinite(seconds) || seconds <= 0)
        return QStringLiteral("0:00");
    // Rounded down, so a second shows once it is complete: 59.9 gives "0:59", 65 gives "1:05" and
    // 3725 gives "1:02:05".
    const qint64 t = qint64(std::floor(seconds));
    if (t < 3600)
        return QStringLiteral("%1:%2").arg(t / 60).arg(t % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(t / 3600)
        .arg((t / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(t % 60, 2, 10, QLatin1Char('0'));
}

// Divides `room` between the two wanted widths. When they do not both fit, the results add up to
// exactly `room`, so no pixel is left over.
std::pair<int, int> MiniPlayerBar::shareLine(int room, int title, int artist)
{
    // The caller subtracts its gap from the width, which can go below zero in a very narrow bar.
    room = std::max(0, room);
    if (title + artist <= room)
        return {title, artist};
    // The one that needs no more than half keeps its whole text; the other
    // takes the rest. Else each gets half.
    const int half = room / 2;
    // In a room of 201, half is 100: a title of 300 beside an artist of 80 gets 121.
    if (artist <= half)
        return {room - artist, artist};
    // The title's half includes the odd pixel: in a room of 201, a title of 90 beside an artist of
    // 300 leaves it 111. When both want 300 they get 101 and 100.
    if (title <= room - half)
        return {title, room - title};
    return {room - half, half};
}

MiniPlayerBar::MiniPlayerBar(PlayerService& player, QWidget* parent) : ThemedWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("miniPlayer"));
    setMaximumWidth(kMaxWidth);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);

    // The video surface is made when something first plays (see refresh):
    // making it starts the media framework and the player with its sound
    // output, which a session that never plays should not wait for.
    m_column = column;

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    column->addLayout(row);

    // The artwork and the thumbnail share one place in the row; refresh() shows one and hides the
    // other.
    m_artwork = new QLabel(this);
    m_artwork->setFixedSize(kArtwork, kArtwork);
    m_thumbnail = new ThumbnailView(FileItem(), kArtwork, ThumbnailView::ContentMode::fill, this);
    m_thumbnail->setFixedSize(kArtwork, kArtwork);
    row->addWidget(m_artwork);
    row->addWidget(m_thumbnail);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    // A long title or artist ends in an ellipsis, whole in its tooltip.
    m_title = new ElidingLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_artist = new ElidingLabel(this);
    m_artist->setObjectName(QStringLiteral("artist"));
    m_titleLine = new TitleLine(m_title, m_artist, 6, this);
    text->addWidget(m_titleLine);
    auto* scrub = new QHBoxLayout;
    scrub->setSpacing(6);
    m_elapsed = Labels::plainLabel(QString(), this);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    // While the text fits in this width, the slider does not shift as the digits change.
    m_elapsed->setMinimumWidth(36);
    m_elapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_scrubber = new QSlider(Qt::Horizontal, this);
    m_scrubber->setObjectName(QStringLiteral("scrubber"));
    // The slider never takes the keyboard, so arrow keys keep going where they went before a click
    // on it.
    m_scrubber->setFocusPolicy(Qt::NoFocus);
    m_scrubber->setAccessibleName(QStringLiteral("Position"));
    m_length = Labels::plainLabel(QString(), this);
    m_length->setObjectName(QStringLiteral("length"));
    m_length->setMinimumWidth(36);
    scrub->addWidget(m_elapsed);
    scrub->addWidget(m_scrubber, 1);
    scrub->addWidget(m_length);
    text->addLayout(scrub);
    auto* textHolder = new QWidget(this);
    // Setting the layout also moves the widgets in it from the bar to this holder, whose minimum
    // width then covers title and slider together.
    textHolder->setLayout(text);
    textHolder->setMinimumWidth(160);
    row->addWidget(textHolder, 1);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(10);
    m_shuffle = transportButton(QStringLiteral("shuffle"), this);
    m_previous = transportButton(QStringLiteral("previous"), this);
    m_playPause = transportButton(QStringLiteral("playPause"), this);
    m_next = transportButton(QStringLiteral("next"), this);
    m_repeat = transportButton(QStringLiteral("repeat"), this);
    for (QToolButton* b : {m_shuffle, m_previous, m_playPause, m_next, m_repeat})
        transport->addWidget(b);
    row->addLayout(transport);
    m_close = transportButton(QStringLiteral("close"), this);
    m_close->setToolTip(QStringLiteral("Close player"));
    row->addWidget(m_close);

    // The buttons do not change their own look: they alter the service, and its changed signal
    // brings the new icons and tooltips through refresh().
    connect(m_shuffle, &QToolButton::clicked, this, [this] { m_player.setShuffle(!m_player.shuffle()); });
    connect(m_previous, &QToolButton::clicked, this, [this] { m_player.previous(); });
    connect(m_playPause, &QToolButton::clicked, this, [this] { m_player.togglePause(); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_player.next(); });
    connect(m_repeat, &QToolButton::clicked, this,
            [this] { m_player.setRepeatMode(PlayerService::nextRepeatMode(m_player.repeatMode())); });
    connect(m_close, &QToolButton::clicked, this, [this] { m_player.stop(); });

    // One seek per drag, on release; the player keeps playing meanwhile.
    connect(m_scrubber, &QSlider::sliderPressed, this, [this] {
        // Starts from the current time, so a press released without a move seeks to where playback
        // was at the press.
        m_scrubValue = m_player.currentTime();
        m_isScrubbing = true;
    });
    connect(m_scrubber, &QSlider::sliderMoved, this, [this](int value) {
        // From slider milliseconds to the seconds the player uses: 12500 becomes 12.5.
        m_scrubValue = value / kScale;
        m_elapsed->setText(time(m_scrubValue));
    });
    connect(m_scrubber, &QSlider::sliderReleased, this, [this] {
        // The flag falls after the seek, so a time update raised during the seek still shows the
        // dragged value. refreshTime() then returns to the player's own time.
        m_player.seek(m_scrubValue);
        m_isScrubbing = false;
        refreshTime();
    });

    connect(&m_player, &PlayerService::changed, this, &MiniPlayerBar::refresh);
    connect(&m_player, &PlayerService::timeChanged, this, &MiniPlayerBar::refreshTime);
    // Fonts and margins come first: refresh() resizes the bar to a size hint that depends on them.
    applyDesign();
    refresh();
}

QSize MiniPlayerBar::sizeHint() const
{
    QSize s = ThemedWidget::sizeHint();
    // Keeps the width between 520 and 680, whatever the contents ask for.
    s.setWidth(std::min(std::max(s.width(), 520), kMaxWidth));
    return s;
}

void MiniPlayerBar::applyDesign()
{
    const DesignTokens& d = design();
    const int pad = d.usesColor ? 10 : 8;
    // The same margin that paintEvent() leaves around the surface, rounded up to whole pixels so
    // the contents stay inside it: 7.5 with a pad of 10 makes 18.
    const int outer = int(std::ceil(ThemedFloatingModifier{false, d}.outerMargin()));
    layout()->setContentsMargins(pad + outer, pad + outer, pad + outer, pad + outer);
    const QFont base = font();
    QFont title = TextStyles::font(TextStyle::callout, base);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    m_artist->setFont(TextStyles::font(TextStyle::callout, base));
    Labels::setForeground(m_artist, Labels::Foreground::secondary);
    QFont caption = TextStyles::font(TextStyle::caption2, base);
    caption.setStyleHint(QFont::Monospace);
    for (QLabel* l : {m_elapsed, m_length}) {
        l->setFont(caption);
        Labels::setForeground(l, Labels::Foreground::secondary);
    }
    // The icons have their colours painted in, so a new design needs them made again. In the
    // constructor neither condition holds yet, and the refresh() after it does the work.
    if (isVisible() || m_item)
        refresh();
}

void MiniPlayerBar::setIcon(QToolButton* button, const QString& symbol, const QColor& color)
{
    const int side = button == m_playPause ? 22 : 16;
    // Drawn for the screen's pixel ratio and in a fixed colour, so a change of state or palette
    // needs a new call.
    button->setIcon(QIcon(Symbols::tinted(symbol, side, color, devicePixelRatioF())));
    button->setIconSize(QSize(side, side));
    if (button == m_playPause)
        button->setFixedWidth(std::max(24, side + 4));
}

// Does its work once; later calls return at the check, so refresh() can call it every time.
void MiniPlayerBar::ensureVideo()
{
    if (m_video)
        return;
    m_video = new QVideoWidget(this);
    m_video->setObjectName(QStringLiteral("video"));
    m_video->setToolTip(QStringLiteral("Double-click to resize"));
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_video->setFixedSize(kVideoSmall);
    // Double clicks go to the video widget, not to the bar; eventFilter() picks them up.
    m_video->installEventFilter(this);
    // A backend may have no QMediaPlayer; the surface is then made without being connected to one.
    if (QMediaPlayer* media = m_player.backend().mediaPlayer())
        media->setVideoOutput(m_video);
    // Position 0 puts the video above the row of controls.
    m_column->insertWidget(0, m_video, 0, Qt::AlignHCenter);
}

void MiniPlayerBar::refresh()
{
    const std::optional<FileItem> current = m_player.current();
    if (!current) {
        // Forgetting the item makes the next one load its thumbnail even when it is the same file,
        // and switches the context menu off.
        m_item.reset();
        hide();
        return;
    }
    // changed also fires for a pause or a new mode, so the thumbnail is set again only when the
    // path differs.
    if (!m_item || m_item->path != current->path) {
        m_item = current;
        m_thumbnail->setItem(*current);
    }
    const QPalette& pal = palette();
    const QColor accent = DesignColors::accent(pal);
    const QColor secondary = DesignColors::secondary(pal);
    const QColor primary = DesignColors::primary(pal);

    ensureVideo();
    const bool videoShown = m_player.hasVideo();
    m_video->setVisible(videoShown);
    // Set at each refresh, which is how a double click's new size takes effect.
    m_video->setFixedSize(m_expandedVideo ? kVideoLarge : kVideoSmall);

    if (const auto& art = m_player.artwork()) {
        const QSize side(kArtwork, kArtwork);
        // Sized in device pixels, 80 by 80 at a ratio of 2, and then given that ratio so the
        // drawing below can go on in units of 40.
        QPixmap pm(side * devicePixelRatioF());
        pm.setDevicePixelRatio(devicePixelRatioF());
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        const double r = design().radius.small + 1;
        clip.addRoundedRect(QRectF(0, 0, kArtwork, kArtwork), r, r);
        p.setClipPath(clip);
        ThumbnailView::paintImage(p, QRectF(0, 0, kArtwork, kArtwork), *art, ThumbnailView::ContentMode::fill);
        // The painter has to let go of the pixmap before the label takes it.
        p.end();
        m_artwork->setPixmap(pm);
        m_artwork->show();
        m_thumbnail->hide();
    } else {
        m_artwork->hide();
        m_thumbnail->show();
    }

    // The file name stands in when the player has no title.
    m_title->setFullText(Fmt::shownName(m_player.title().isEmpty() ? m_item->name : m_player.title()));
    // Decided before place() below, which reads whether the artist is hidden to divide the line.
    m_artist->setVisible(m_player.artist().has_value());
    m_artist->setFullText(m_player.artist().value_or(QString()));
    // The constructor puts a TitleLine there, which the cast relies on. The line has no layout of
    // its own, so new texts need this call.
    static_cast<TitleLine*>(m_titleLine)->place();

    setIcon(m_shuffle, QStringLiteral("shuffle"), m_player.shuffle() ? accent : secondary);
    m_shuffle->setToolTip(m_player.shuffle() ? QStringLiteral("Shuffle On") : QStringLiteral("Shuffle Off"));
    setIcon(m_previous, QStringLiteral("backward.fill"), primary);
    m_previous->setToolTip(QStringLiteral("Previous"));
    const bool playing = m_player.isPlaying();
    setIcon(m_playPause, playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
            design().usesColor ? accent : primary);
    m_playPause->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    setIcon(m_next, QStringLiteral("forward.fill"), primary);
    m_next->setToolTip(QStringLiteral("Next"));
    m_next->setEnabled(m_player.hasNext());
    const PlayerService::RepeatMode mode = m_player.repeatMode();
    // Two signs for three modes: the colour tells off from on, the symbol tells one from all.
    setIcon(m_repeat, mode == PlayerService::RepeatMode::one ? QStringLiteral("repeat.1") : QStringLiteral("repeat"),
            mode == PlayerService::RepeatMode::off ? secondary : accent);
    m_repeat->setToolTip(mode == PlayerService::RepeatMode::off       ? QStringLiteral("Repeat Off")
                             : mode == PlayerService::RepeatMode::all ? QStringLiteral("Repeat All")
                                                                      : QStringLiteral("Repeat One"));
    setIcon(m_close, QStringLiteral("xmark"), secondary);
    // The buttons show symbols only: a screen reader says what their
    // tooltips say, with the state they are in ("Pause", "Repeat All").
    for (QToolButton* b : {m_shuffle, m_previous, m_playPause, m_next, m_repeat, m_close})
        b->setAccessibleName(b->toolTip());
    refreshTime();
    show();
    // A new height (the video area came or went) is placed again by the host.
    resize(sizeHint());
}

void MiniPlayerBar::refreshTime()
{
    // Never below 0.1 seconds, so the slider keeps a range of at least 100 while the length is
    // unknown. The time shown is capped by it too, and reads "0:00" until there is a length.
    const double upper = std::max(m_player.duration(), 0.1);
    const double shown = m_isScrubbing ? m_scrubValue : std::min(m_player.currentTime(), upper);
    m_scrubber->setEnabled(m_player.duration() > 0);
    // During a drag the handle belongs to the pointer; setting the value here would pull it away.
    if (!m_isScrubbing) {
        // Moving the handle from code sends no slider signals, so playback progress is not taken
        // for input.
        const QSignalBlocker block(m_scrubber);
        // In whole milliseconds: a length of 65.4321 seconds gives a maximum of 65432.
        m_scrubber->setRange(0, int(std::lround(upper * kScale)));
        m_scrubber->setValue(int(std::lround(shown * kScale)));
    }
    m_elapsed->setText(time(shown));
    m_length->setText(time(m_player.duration()));
}

void MiniPlayerBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ThemedFloatingModifier surface{false, design()};
    const double m = surface.outerMargin();
    // The surface is painted inside the outer margin; applyDesign() adds the same margin around
    // the contents.
    surface.paint(p, QRectF(rect()).adjusted(m, m, -m, -m), palette());
}

void MiniPlayerBar::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_item)
        return;
    // A copy, because the menu runs its own event loop: playback goes on meanwhile, and refresh()
    // can replace or clear m_item before an entry is chosen.
    const FileItem item = *m_item;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Show in File Manager"), this, [item] { FileActions::revealInFinder({item}); });
    menu.addAction(QStringLiteral("Open in Default App"), this, [this, item] {
        // Paused first, so that the bar and the other application do not play over each other.
        m_player.pause();
        FileActions::open({item});
    });
    menu.exec(event->globalPos());
}

bool MiniPlayerBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_video && event->type() == QEvent::MouseButtonDblClick) {
        m_expandedVideo = !m_expandedVideo;
        // Applies the new video size and resizes the bar to match. The event ends here and does
        // not reach the video widget.
        refresh();
        return true;
    }
    return ThemedWidget::eventFilter(watched, event);
}

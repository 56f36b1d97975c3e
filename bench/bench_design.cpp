// The design system's drawing costs, offscreen:
//   - one repaint of a card and of a chip (their surface alone, and the widget
//     with its content through QWidget::render);
//   - re-theming a window of 200 themed widgets when the stored style changes,
//     up to the window painted again.
// Prints medians.
#include "platform/defaults/UserDefaults.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/widgets/CountBadge.h"
#include "ui/widgets/StyledIcon.h"
#include "ui/widgets/ThemedCard.h"
#include "ui/widgets/ThemedChip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
// Median time of one call, in microseconds, over `rounds` rounds of `perRound` calls.
double medianMicros(int rounds, int perRound, const std::function<void()>& f)
{
    std::vector<double> samples;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < perRound; ++i)
            f();
        samples.push_back(double(t.nsecsElapsed()) / 1000.0 / perRound);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    const QColor tint(242, 140, 64);

    for (VisualStyle style : VisualStyles::allCases()) {
        const DesignTokens& d = DesignTokens::forStyle(style);
        QImage img(260, 160, QImage::Format_ARGB32_Premultiplied);
        const QPalette pal = QApplication::palette();
        const double cardSurface = medianMicros(9, 500, [&] {
            QPainter p(&img);
            ThemedCardModifier{tint, false, true, d}.paint(p, QRectF(10, 10, 240, 140), pal);
        });
        const double chipSurface = medianMicros(9, 500, [&] {
            QPainter p(&img);
            ThemedChipModifier{tint, d}.paint(p, QRectF(10, 10, 90, 26), pal);
        });

        defaults.setString(VisualStyles::settingsKey, VisualStyles::rawValue(style));
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* card = new ThemedCard(tint, false, true);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->addWidget(new StyledIcon(QStringLiteral("photo.on.rectangle.angled"), tint, 34));
        cardLayout->addWidget(new QLabel(QStringLiteral("Images")));
        cardLayout->addWidget(new CountBadge(12345, tint));
        auto* chip = new ThemedChip(tint);
        (new QVBoxLayout(chip))->addWidget(new QLabel(QStringLiteral("Videos")));
        layout->addWidget(card);
        layout->addWidget(chip);
        DesignTokensRoot::apply(&host, defaults);
        host.resize(260, 240);
        host.show();
        QApplication::processEvents();
        QImage out(host.size(), QImage::Format_ARGB32_Premultiplied);
        const double cardWidget = medianMicros(9, 200, [&] {
            QPainter p(&out);
            card->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        });
        const double chipWidget = medianMicros(9, 200, [&] {
            QPainter p(&out);
            chip->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        });
        std::printf("%s: card surface %.1f us, card with content %.1f us; chip surface %.1f us, chip with label %.1f us\n",
                    qPrintable(VisualStyles::rawValue(style)), cardSurface, cardWidget, chipSurface, chipWidget);
    }

    // A window of 200 themed widgets: 50 cards, each holding an icon, a count
    // badge and a chip, in a grid.
    defaults.setString(VisualStyles::settingsKey, QStringLiteral("playful"));
    QWidget window;
    auto* grid = new QGridLayout(&window);
    int themed = 0;
    for (int i = 0; i < 50; ++i) {
        auto* card = new ThemedCard(tint, false, true);
        auto* l = new QVBoxLayout(card);
        l->addWidget(new StyledIcon(QStringLiteral("film.stack"), tint, 34));
        l->addWidget(new CountBadge(i * 37, tint));
        auto* chip = new ThemedChip(tint);
        (new QVBoxLayout(chip))->addWidget(new QLabel(QStringLiteral("chip")));
        l->addWidget(chip);
        grid->addWidget(card, i / 10, i % 10);
        themed += 4;
    }
    DesignTokensRoot::apply(&window, defaults);
    window.resize(1180, 760);
    window.show();
    QApplication::processEvents();
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> switchOnly, switchAndPaint;
    for (int round = 0; round < 10; ++round) {
        const QString next = round % 2 ? QStringLiteral("playful") : QStringLiteral("minimal");
        QElapsedTimer t;
        t.start();
        defaults.setString(VisualStyles::settingsKey, next);
        const double broadcast = double(t.nsecsElapsed()) / 1e6;
        // Layouts settle, then the window paints once.
        QApplication::processEvents();
        QPainter p(&frame);
        window.render(&p);
        p.end();
        switchOnly.push_back(broadcast);
        switchAndPaint.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(switchOnly.begin(), switchOnly.end());
    std::sort(switchAndPaint.begin(), switchAndPaint.end());
    std::printf("re-theme of a window with %d themed widgets: tokens to every widget %.2f ms, until painted %.2f ms "
                "(medians of %zu)\n",
                themed, switchOnly[switchOnly.size() / 2], switchAndPaint[switchAndPaint.size() / 2], switchOnly.size());
    return 0;
}

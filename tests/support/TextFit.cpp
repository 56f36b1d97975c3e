/*
 * Walks the descendants of a widget, compares the geometry they have now with the room they need,
 * and collects a readable line for each mismatch. One function measures label text with the
 * label's own font, the other compares widths and positions of widgets of any kind. Neither lays
 * anything out, so the tree must already have its size under test. Visibility is judged relative
 * to the root, which need not be on screen itself and is not checked.
 */
#include "TextFit.h"

#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/SidewaysScrollArea.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>

#include <algorithm>

namespace TestSupport {

QStringList textFitFaults(const QWidget* root)
{
    QStringList faults;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // Rich text is skipped because its markup would be measured as if it were drawn.
        const QString text = label->text();
        if (!label->isVisibleTo(root) || text.isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        const QFontMetrics fm(label->font());
        // The label's margin comes off each side: contents 100 px wide with a margin of 4 leave 92
        // px for text.
        const QRect room =
            label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        const QStringList lines = text.split(QLatin1Char('\n'));
        const QString shown = QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
        if (!label->wordWrap()) {
            for (const QString& line : lines)
                if (fm.horizontalAdvance(line) > room.width())
                    faults << shown
                            + QStringLiteral(": %1 px of text in %2 px, not elided")
                                  .arg(fm.horizontalAdvance(line))
                                  .arg(room.width());
            // As high as Qt lays the lines out to draw them (each line's
            // height rounded up, which the font's rounded height can miss),
            // and at least a line box a line apart.
            const QMargins m = label->contentsMargins();
            // The call names QLabel so that a subclass's own size hint can't stand in. The hint
            // includes margins, which come off to make it comparable with the room.
            const int drawn = label->QLabel::sizeHint().height() - m.top() - m.bottom() - 2 * label->margin();
            // Two lines with a spacing of 17 and a font height of 16 need at least 17 + 16 = 33
            // px.
            const int needed = std::max(int(lines.size() - 1) * fm.lineSpacing() + fm.height(), drawn);
            if (room.height() < needed)
                faults << shown + QStringLiteral(": %1 px high for lines that need %2").arg(room.height()).arg(needed);
        } else {
            // Only one line's height is required here; the height of the wrapped whole is not
            // checked.
            if (room.height() < fm.height())
                faults << shown + QStringLiteral(": %1 px high, a line is %2").arg(room.height()).arg(fm.height());
            // A label wraps between words only: a longer word runs out of it.
            for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                if (fm.horizontalAdvance(word) > room.width())
                    faults << shown
                            + QStringLiteral(": “%1” is %2 px wide in %3 px, cut")
                                  .arg(word)
                                  .arg(fm.horizontalAdvance(word))
                                  .arg(room.width());
        }
        // A label laid out wider than the widget it is in is cut at its edge.
        if (const QWidget* parent = label->parentWidget(); parent && label != root) {
            // QRect::right() is the last pixel inside: x 10 and width 90 end at 99 and fit a
            // parent of 100, while width 91 is reported as ending at 101.
            const QRect g = label->geometry();
            if (g.left() < 0 || g.right() >= parent->width())
                faults << shown
                        + QStringLiteral(": from %1 to %2 px in %3 px, cut at the edge")
                              .arg(g.left())
                              .arg(g.right() + 1)
                              .arg(parent->width());
        }
        if (const auto* eliding = qobject_cast<const ElidingLabel*>(label);
            eliding && eliding->isCut() && eliding->toolTip().isEmpty())
            faults << shown + QStringLiteral(": cut, with no tooltip");
    }
    return faults;
}

QStringList layoutFaults(const QWidget* root)
{
    auto named = [](const QWidget* w) {
        QString text = w->accessibleName();
        if (const auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text();
        if (text.isEmpty())
            text = w->objectName();
        return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \u201C") + text
            + QStringLiteral("\u201D");
    };
    QStringList faults;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // A child that is a window has its position on the screen, not in its parent.
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        // A minimum width of 0 means none was set. A plain widget without a layout hints -1, which
        // no width falls below.
        const int least = w->minimumWidth() > 0 ? w->minimumWidth() : w->minimumSizeHint().width();
        if (w->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored && w->width() < least)
            faults << named(w) + QStringLiteral(": %1 px wide, needs %2").arg(w->width()).arg(least);
        const QWidget* parent = w->parentWidget();
        if (!parent)
            continue;
        // A scroller scrolls sideways with its bar, or without one (a row of
        // chips or tiles).
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        // The content's parent is the viewport, whose parent is the area. Only the edge check is
        // skipped; the width check above has already run.
        if (area && area->viewport() == parent
            && (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                || qobject_cast<const SidewaysScrollArea*>(area)))
            continue;
        if (w->x() < 0 || w->geometry().right() >= parent->width())
            faults << named(w)
                    + QStringLiteral(": from %1 to %2 px in %3 px, cut at the edge")
                          .arg(w->x())
                          .arg(w->geometry().right() + 1)
                          .arg(parent->width());
    }
    return faults;
}

} // namespace TestSupport

#include "TextFit.h"

#include "ui/widgets/ElidingLabel.h"

#include <QFontMetrics>
#include <QLabel>

namespace TestSupport {

QStringList textFitFaults(const QWidget* root)
{
    QStringList faults;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        const QString text = label->text();
        if (!label->isVisibleTo(root) || text.isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        const QFontMetrics fm(label->font());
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
            const int needed = int(lines.size() - 1) * fm.lineSpacing() + fm.height();
            if (room.height() < needed)
                faults << shown + QStringLiteral(": %1 px high for lines that need %2").arg(room.height()).arg(needed);
        } else if (room.height() < fm.height()) {
            faults << shown + QStringLiteral(": %1 px high, a line is %2").arg(room.height()).arg(fm.height());
        }
        if (const auto* eliding = qobject_cast<const ElidingLabel*>(label);
            eliding && eliding->isCut() && eliding->toolTip().isEmpty())
            faults << shown + QStringLiteral(": cut, with no tooltip");
    }
    return faults;
}

} // namespace TestSupport

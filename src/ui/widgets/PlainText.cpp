#include "PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QWidget>

namespace PlainText {

QString toolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Escaped inside a paragraph that keeps every space and line break and
    // never wraps: Qt reads the tip as rich text whose only markup is ours.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setToolTip(QWidget* widget, const QString& text) { widget->setToolTip(toolTip(text)); }

void setCutToolTip(QWidget* widget, const QString& full, const QString& shown)
{
    widget->setToolTip(shown == full ? QString() : toolTip(full));
}

QString windowTitle(const QString& text)
{
    // The title helper turns "[*][*]" back into "[*]".
    QString title = text;
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title;
}

QLabel* plain(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setMessage(QMessageBox* box, const QString& text, const QString& informative)
{
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informative);
    // The box keeps its informative text in a label of its own, in the
    // automatic format whatever the box's format is.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

} // namespace PlainText

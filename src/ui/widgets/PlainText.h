#pragma once

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

// Outside text (file names, paths, metadata, URLs) shown as written: Qt
// guesses at markup in tool tips, message box texts and labels left in their
// automatic format, and would otherwise load pictures, follow `file:` URLs
// and draw styling that a file's name or attributes carry. Every place that
// shows such text goes through here (labels made by Labels::plainLabel are
// plain already).
namespace PlainText {

// A tool tip that shows `text` literally: escaped inside a paragraph that
// keeps its spaces and line breaks and does not wrap. Empty text gives an
// empty string (no tool tip).
QString toolTip(const QString& text);
// Sets `widget`'s tool tip to `text`, shown literally.
void setToolTip(QWidget* widget, const QString& text);
// The one way a cut text shows whole: `widget`'s tool tip is `full`, shown
// literally, while `shown` is less than it, and none when it is all of it.
void setCutToolTip(QWidget* widget, const QString& full, const QString& shown);
// A window title that shows `text` literally ("[*]" is not taken as the
// modified mark).
QString windowTitle(const QString& text);
// Makes the label show its text literally; returns it.
QLabel* plain(QLabel* label);
// Sets a message box's text and informative text, both shown literally.
void setMessage(QMessageBox* box, const QString& text, const QString& informative);

} // namespace PlainText

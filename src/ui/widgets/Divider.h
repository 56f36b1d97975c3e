#pragma once

class QFrame;
class QWidget;

// A thin horizontal line between the sections of a page or a sheet (a plain
// frame line, in the palette's colours).
QFrame* horizontalDivider(QWidget* parent);

#pragma once

class QFont;

// The least width of the main window's page column, one figure for every
// page, so that going to another page never widens the window: so many times
// the size of the window's font. Every page lays itself out in it (its texts
// wrap or elide, its cards go one to a row, its content scrolls up and down);
// one that asks for more still gets it rather than being cut.
namespace PageWidth {
constexpr int leastEms = 39;
int least(const QFont& font);
} // namespace PageWidth

#pragma once

// The self-check's look at the main window: on the checked library, every
// sidebar destination and the search page show a page, Home shows a card per
// category, and each category page lists the files its collection keeps.
namespace MainWindowCheck {
// Registers the check with the self-check (before it runs).
void install();
} // namespace MainWindowCheck

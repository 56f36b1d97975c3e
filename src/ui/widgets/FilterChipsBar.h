#pragma once

#include "ThemedWidget.h"
#include "core/search/FilterChip.h"
#include "core/search/SearchFilter.h"

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class ThemedChip;

// What a search understood, as chips the user can change without typing:
// "Understood:", one chip per facet the filter has set (each with a menu of
// alternatives and a remove button), and a plus menu that adds or replaces a
// kind, date, size or folder facet.
//
// The bar shows a filter owned elsewhere: the owner hands it in with
// `setFilter` and takes every change the user makes from `filterChanged`
// (the bar has already shown the change by then).
class FilterChipsBar : public ThemedWidget {
    Q_OBJECT
public:
    // One menu entry: its title and what choosing it does to the filter.
    struct Item {
        QString title;
        std::function<void(SearchFilter&)> apply;
    };

    explicit FilterChipsBar(QWidget* parent = nullptr);

    const SearchFilter& filter() const { return m_filter; }
    // Shows another filter; sends no signal.
    void setFilter(const SearchFilter& filter);

    // The entries of the add menu's sub-menus, which the chips' menus repeat.
    // Choosing one sets that facet, replacing what it had.
    static QList<Item> kindItems();
    static QList<Item> dateItems();
    static QList<Item> sizeItems();
    static QList<Item> folderItems();
    // The entries of a chip's own menu: its facet's alternatives, or just
    // "Remove" for the text and source chips.
    static QList<Item> optionItems(FilterChip::Kind kind);
    // Clears one facet (the kind chip's category, extensions and label together).
    static void removeFacet(SearchFilter& filter, FilterChip::Kind kind);
    static QColor chipTint(FilterChip::Kind kind, const SearchFilter& filter, const QPalette& palette);
    static QString chipSymbol(FilterChip::Kind kind);

    QToolButton* addButton() const { return m_add; }
    // The chips shown now, in order.
    const QList<ThemedChip*>& chipViews() const { return m_chips; }
    // A chip's parts.
    static QToolButton* chipMenuButton(ThemedChip* chip);
    static QToolButton* chipRemoveButton(ThemedChip* chip);

signals:
    void filterChanged(const SearchFilter& filter);

protected:
    void changeEvent(QEvent* e) override;

private:
    void edit(const std::function<void(SearchFilter&)>& change);
    void rebuild();
    void colourCaption();
    // The items' menu; with `current`, each item is a choice, the filter's own
    // marked.
    QMenu* menuOf(const QList<Item>& items, QWidget* parent, const SearchFilter* current = nullptr);

    SearchFilter m_filter;
    QHBoxLayout* m_row = nullptr;
    QLabel* m_caption = nullptr;
    QToolButton* m_add = nullptr;
    QList<ThemedChip*> m_chips;
};

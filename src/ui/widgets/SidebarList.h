#pragma once

#include "core/model/SidebarItem.h"

#include <QColor>
#include <QListWidget>
#include <QString>

#include <optional>

// A sidebar list in sections, with single selection: destination rows (a
// symbol, a title and, from 1 up, a count badge), untitled or titled section
// headers and hint texts. Each destination row carries its SidebarItem; the
// row whose item equals the selection given to `select` is the current one,
// and choosing a row (click or keys) emits `chosen`. Headers and hints cannot
// be chosen. Titles are plain text. Symbols are drawn in the row's tint when
// the window's design tokens colour sidebar icons, else in the secondary
// foreground; count badges take the tokens' look. The current row shows a
// ring while the list has the keys; headers and hints read in the secondary
// foreground.
class SidebarList : public QListWidget {
    Q_OBJECT
public:
    // Item data of a row.
    enum Role {
        ItemRole = Qt::UserRole + 1, // SidebarItem of a destination row
        CountRole,                   // qint64, the badge's count (0: no badge)
        TintRole,                    // QColor; invalid means the accent colour
        SymbolRole,                  // QString, the symbol name
        RowKindRole,                 // int, RowKind
    };
    enum class RowKind { destination, header, hint };

    explicit SidebarList(QWidget* parent = nullptr);

    // Appends a row; `tint` invalid stands for the accent colour.
    QListWidgetItem* addRow(const QString& title, const QString& symbol, const SidebarItem& item, const QColor& tint,
                            qint64 count = 0);
    QListWidgetItem* addHeader(const QString& title);
    QListWidgetItem* addHint(const QString& text);

    static RowKind rowKind(const QListWidgetItem* row);
    // The destination of a row; nothing for headers and hints.
    static std::optional<SidebarItem> destination(const QListWidgetItem* row);
    // The first row of a destination, or -1.
    int rowOf(const SidebarItem& item) const;
    void setCount(QListWidgetItem* row, qint64 count);
    // The colour a row's symbol is drawn in now.
    QColor symbolColor(const QListWidgetItem* row) const;

    // Makes the destination's row current, or none when there is no such row;
    // emits nothing.
    void select(const std::optional<SidebarItem>& item);
    const std::optional<SidebarItem>& selected() const { return m_selected; }

    // Removes rows `first` to the end without choosing anything; the current
    // row is restored by the next `select`.
    void removeRowsFrom(int first);

    // The side of a row's symbol, in device-independent pixels.
    static constexpr int iconSide = 18;

signals:
    void chosen(const SidebarItem& item);

protected:
    bool event(QEvent* e) override;
    // A hint wraps to the sidebar's width: its rows are laid out again.
    void resizeEvent(QResizeEvent* e) override;
    // Taking the focus by the keyboard marks a row as current without
    // choosing it: only a click or a key moves to another page.
    void focusInEvent(QFocusEvent* e) override;
    // Typed text is left to the window (its search field).
    void keyPressEvent(QKeyEvent* e) override;
    void keyboardSearch(const QString& search) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    // Only destination rows are selected; a click beside the rows or a
    // Ctrl-click on the current row keeps the selection.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    void tintIcon(QListWidgetItem* row);
    void tintIcons();
    void applySelection();

    std::optional<SidebarItem> m_selected;
    bool m_updating = false;
};

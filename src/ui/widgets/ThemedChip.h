#pragma once

#include "ThemedChipModifier.h"
#include "ThemedWidget.h"

#include <optional>

// A chip: content laid out inside (give it a layout, with its own padding) on
// the chip surface of the window's tokens.
class ThemedChip : public ThemedWidget {
    Q_OBJECT
public:
    explicit ThemedChip(std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);

    void setTint(std::optional<QColor> tint);
    ThemedChipModifier modifier() const { return {m_tint, design()}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QColor> m_tint;
};

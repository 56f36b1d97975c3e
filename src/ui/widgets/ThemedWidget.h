#pragma once

#include "ui/theme/DesignTokens.h"

#include <QWidget>

// A widget that draws with design tokens. It keeps its own copy of the tokens
// of its window (DesignTokensRoot::design) and reads them again when it is
// placed in another window and whenever the window's style changes; then it
// calls applyDesign() and designChanged(), which by default lays out and
// repaints again. applyDesign() is called on every palette change too.
class ThemedWidget : public QWidget {
    Q_OBJECT
public:
    explicit ThemedWidget(QWidget* parent = nullptr);

    const DesignTokens& design() const { return m_design; }

protected:
    // Where a widget sets up its parts from the tokens and the palette
    // (margins, fonts, colours of child labels): called on a design change
    // and on a palette change, never from this class's constructor (a widget
    // calls it once when its parts are made). Does nothing by default.
    virtual void applyDesign();
    virtual void designChanged();
    bool event(QEvent* e) override;

private:
    void readDesign();

    DesignTokens m_design;
};

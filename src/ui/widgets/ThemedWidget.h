#pragma once

#include "ui/theme/DesignTokens.h"

#include <QWidget>

// A widget that draws with design tokens. It keeps its own copy of the tokens
// of its window (DesignTokensRoot::design) and reads them again when it is
// placed in another window and whenever the window's style changes; then it
// calls designChanged(), which by default lays out and repaints again.
class ThemedWidget : public QWidget {
    Q_OBJECT
public:
    explicit ThemedWidget(QWidget* parent = nullptr);

    const DesignTokens& design() const { return m_design; }

protected:
    virtual void designChanged();
    bool event(QEvent* e) override;

private:
    void readDesign();

    DesignTokens m_design;
};

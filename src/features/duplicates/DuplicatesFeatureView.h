#pragma once

#include "ui/feature/PageContext.h"

#include <QWidget>

class DuplicatesView;

// The Duplicates page as the main window's detail area shows it: holds a
// freshly made DuplicatesView over the shared finder and nothing else.
class DuplicatesFeatureView : public QWidget {
    Q_OBJECT
public:
    explicit DuplicatesFeatureView(const PageContext& context, QWidget* parent = nullptr);

    DuplicatesView* view() const { return m_view; }

private:
    DuplicatesView* m_view;
};

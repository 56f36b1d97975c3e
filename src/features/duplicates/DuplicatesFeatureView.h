#pragma once

#include "ui/feature/PageContext.h"

#include <QWidget>

class DuplicateFinder;
class DuplicatesView;

// The Duplicates page as the main window's detail area shows it: holds a
// freshly made DuplicatesView over the feature's finder and nothing else.
class DuplicatesFeatureView : public QWidget {
    Q_OBJECT
public:
    DuplicatesFeatureView(const PageContext& context, DuplicateFinder& finder, QWidget* parent = nullptr);

    DuplicatesView* view() const { return m_view; }

private:
    DuplicatesView* m_view;
};

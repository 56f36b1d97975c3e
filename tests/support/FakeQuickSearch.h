#pragma once

#include "ui/feature/Feature.h"
#include "ui/feature/FeatureContext.h"
#include "ui/feature/QuickSearchControlling.h"

#include <QList>
#include <QObject>
#include <QString>

class LibraryStore;

// A quick search without a panel or a shortcut: it records the libraries it
// is started with and counts its toggles.
class FakeQuickSearch : public QObject, public QuickSearchControlling {
    Q_OBJECT
    Q_INTERFACES(QuickSearchControlling)
public:
    QList<LibraryStore*> startedWith;
    int toggles = 0;

    void start(const FeatureContext& context) override { startedWith.append(context.store); }
    void toggle() override { ++toggles; }
    bool isEnabled() const override { return true; }
};

// A feature that offers a FakeQuickSearch to the others, as the quick search
// feature offers the application's.
class FakeQuickSearchFeature : public Feature {
public:
    QString id() const override { return QStringLiteral("fake-quick-search"); }
    QObject* service() const override { return &m_quickSearch; }
    FakeQuickSearch& quickSearch() const { return m_quickSearch; }

private:
    mutable FakeQuickSearch m_quickSearch;
};

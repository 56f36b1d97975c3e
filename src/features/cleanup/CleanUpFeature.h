#pragma once

#include "ui/feature/CleanupSuggestion.h"
#include "ui/feature/Feature.h"

#include <QCoro/QCoroTask>

#include <memory>

class AutoCleanup;
class LibraryStore;
class SmartCleanup;
class UserDefaults;

// Clean-up: the Clean Up row of the sidebar's Tools and its page, the Clean Up
// pane of the settings window, the self-check record "cleanup" and the
// automatic clean-up, which works on the application's library.
class CleanUpFeature : public Feature {
public:
    static constexpr int settingsOrder = 50;
    static constexpr int selfCheckOrder = 6;

    CleanUpFeature();
    ~CleanUpFeature() override;

    QString id() const override { return QStringLiteral("cleanup"); }
    // The suggestion engine, offered as CleanupProviding, and the automatic
    // clean-up.
    void makeServices() override;
    QObject* service() const override;
    SmartCleanup* engine() const { return m_engine.get(); }
    AutoCleanup* autoCleanup() const { return m_auto.get(); }
    void start(const FeatureContext& context) override;
    // The automatic clean-up's loop and the suggestion runs stop.
    void stop() override;
    QList<SidebarEntry> sidebarEntries() const override;
    QList<SettingsPane> settingsPanes() const override;
    QList<SelfCheck::FeatureCheck> selfChecks() const override;

    // The self-check probe: prints a line per card of the store's suggestions
    // (from `engine`) and one on what an automatic pass would move with the
    // thresholds of `settings`; passes when the engine gave its five cards and
    // the safety rule allows every such file. Moves nothing, changes no
    // setting and leaves the published cards alone.
    static QCoro::Task<bool> selfCheck(SmartCleanup& engine, UserDefaults& settings, LibraryStore& store);
    // A card's line: the identifier padded or cut to 22 characters, the count
    // and the bytes.
    static QString cardLine(const CleanupSuggestion& card);
    static QString autoLine(bool disabled, qsizetype candidates);

private:
    std::unique_ptr<SmartCleanup> m_engine;
    // Declared after the engine it tells: it goes first.
    std::unique_ptr<AutoCleanup> m_auto;
};

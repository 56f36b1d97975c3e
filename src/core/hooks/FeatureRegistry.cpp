/*
 * Builds the registry on the first call of shared(), from whatever maker is stored by then; a
 * maker set later has no effect.
 */
#include "FeatureRegistry.h"

#include <atomic>

namespace {
std::atomic<FeatureRegistry::Maker> g_maker{nullptr};
std::atomic<bool> g_exists{false};
} // namespace

void FeatureRegistry::setMaker(Maker maker) { g_maker.store(maker); }

bool FeatureRegistry::exists() { return g_exists.load(); }

FeatureRegistry& FeatureRegistry::shared()
{
    // Made once, under concurrent first use, and never released.
    static FeatureRegistry* registry = [] {
        const Maker maker = g_maker.load();
        FeatureRegistry* r = maker ? maker() : new FeatureRegistry(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Set once the services are made, so exists() still says false while the maker runs.
        g_exists.store(true);
        return r;
    }();
    return *registry;
}

#pragma once

// Wires the feature services into the core's registry.
namespace FeatureServices {
// Installs the maker of `FeatureRegistry::shared()`. Call once, early in main()
// (and in tests that reach the registry).
void install();
} // namespace FeatureServices

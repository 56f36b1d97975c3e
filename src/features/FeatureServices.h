#pragma once

// Wires the feature services into the core's registry.
namespace FeatureServices {
// Installs the maker of `FeatureRegistry::shared()`. Call once, early in main()
// (and in tests that reach the registry). Creating the registry installs the
// core hooks (CoreHooks) with the features' vocabulary.
void install();
} // namespace FeatureServices

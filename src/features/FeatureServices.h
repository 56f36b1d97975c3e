#pragma once

// Wires the feature services into the core's registry.
namespace FeatureServices {
// Makes the feature services (FeatureRegistry, in their fixed order, which
// installs the core hooks with the features' vocabulary) and lists the
// features in the catalogue (FeatureCatalog), in the order of their
// self-check records. Call early in main(), after the application object
// (and in tests that reach the features); later calls do nothing.
void install();
} // namespace FeatureServices

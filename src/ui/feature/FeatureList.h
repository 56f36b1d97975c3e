#pragma once

// The application's features. The features layer defines `install` beside
// the one list that names them (src/features/FeatureServices.cpp); the
// entry point calls it without naming any feature. A new feature is one
// folder under src/features and one line in that list.
namespace FeatureList {
// Lists the features in the catalogue (FeatureCatalog), in their order, and
// installs the maker of the feature services (FeatureRegistry), which makes
// them at its first use. Makes nothing else, and needs no application object:
// the entry point calls it first, to ask the features whether a command-line
// verb needs a display. Later calls do nothing.
void install();
} // namespace FeatureList

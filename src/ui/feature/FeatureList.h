#pragma once

#include <memory>

class FeatureSet;

// The application's features. The features layer defines `install` beside
// the one list that names them (src/features/FeatureServices.cpp); the
// entry point calls it without naming any feature. A new feature is one
// folder under src/features and one line in that list.
namespace FeatureList {
// Lists the features in the registry (a FeatureSet, installed while it
// lives), in their order, and installs the core hooks with what the features
// lend search: the download sources' vocabulary and the text index's search.
// Makes no service and needs no application object: the entry point calls it
// first, to ask the features whether a command-line verb needs a display,
// and makes the services (FeatureSet::makeServices) once the application
// claimed its single instance, or for the self-check. The caller owns the
// set and ends it before the application object.
std::unique_ptr<FeatureSet> install();
} // namespace FeatureList

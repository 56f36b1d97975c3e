#pragma once

#include <memory>

class FeatureList;

// The application's features.
namespace FeatureServices {
// Lists the application's features (a FeatureList, in the catalogue while it
// lives) and installs the core hooks with what the features lend search: the
// download sources' vocabulary and the text index's search. Makes no
// service and starts nothing: the features' command-line verbs answer on the
// list as it is; the caller makes the services (FeatureList::makeServices)
// once the application claimed its single instance, or for the self-check.
// The caller owns the list and ends it before the application object.
std::unique_ptr<FeatureList> install();
} // namespace FeatureServices

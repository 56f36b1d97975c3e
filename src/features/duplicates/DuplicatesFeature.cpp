#include "DuplicatesFeature.h"


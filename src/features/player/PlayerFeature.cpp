#include "PlayerFeature.h"


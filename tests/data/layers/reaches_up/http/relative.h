// A relative include hides the layer it reaches: the check refuses it.
#pragma once
#include "../ui/browse.h"

// A base file that includes the layer above it: the layer check must name this line.
#pragma once
#include "ui/browse.h"

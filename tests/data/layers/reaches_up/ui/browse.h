// Including a lower layer is allowed.
#pragma once
#include "base/host_api.h"

// A folder the layer order does not place.
#pragma once

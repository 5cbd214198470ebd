#pragma once
// The library reaching sideways into the mixer, a folder on its own floor.
#include "mixer/Other.h"

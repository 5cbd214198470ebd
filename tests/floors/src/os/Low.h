#pragma once
// A low file that reaches up into the application frame.
#include "app/Top.h"

#pragma once
#include "os/Low.h"

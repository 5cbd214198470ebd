#pragma once

#include <QVariant>

class Gear;

// The values the channel models show for a gear: 33 the name the gear factory gave it, 34 the colour of its window
// (transparent black without a window), 36 its icon address, 37 its number among the gears of its type (the
// type index + 1, as its window's title shows it); any other role an invalid value.
[[nodiscard]] QVariant gearRowValue(const Gear& gear, int role);

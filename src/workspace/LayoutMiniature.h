#pragma once

#include <QImage>
#include <QList>
#include <QSize>

class LayoutItem;

// The miniature of a layout's windows for the layout menus: an opaque black image of `size` (32 x 32 when empty,
// each side at most kMaxLayoutMiniatureSide), a white rectangle with a black outline per window, higher z drawn
// later (equal z in list order), a maximised window covering everything. Opaque for the shown layout (`current`),
// at alpha 150 otherwise. Any item geometry is drawn inside the image: fractions outside 0..1 (and NaN) are bounded
// first. Any thread.
inline constexpr int kMaxLayoutMiniatureSide = 1024;
[[nodiscard]] QImage drawLayoutMiniature(const QList<LayoutItem*>& items, const QSize& size, bool current);

#pragma once

#include <QString>
#include <QVariant>

// How the track table orders its rows by a column: by the shown value, ties kept in source order (by id for the
// library). Texts compare letter by letter by code point with A-Z taken as a-z (SQLite's NOCASE), numbers as
// numbers, the length by its seconds (not as text: "10:00" after "2:00"), the persistent id by its bytes; columns no
// model fills ("Art", "Remixer", "Composer", "Label", "Grouping") leave the source order. The library's statement
// sorts by the same rule (trackOrderExpression), so every source sorts alike.
namespace TrackOrder
{

// < 0, 0 or > 0 as the display value `a` of `column` sorts before, with or after `b`.
[[nodiscard]] int compare(int column, const QVariant& a, const QVariant& b);

// The seconds of a length text "m:ss" (0 for anything else).
[[nodiscard]] int lengthSeconds(const QString& text);

// The ORDER BY expression over library_tracks that sorts `column` by the same rule as compare; empty when the column
// keeps the source order. A text of ours, never built from outside input.
[[nodiscard]] QString libraryExpression(int column);

} // namespace TrackOrder

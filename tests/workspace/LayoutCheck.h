#pragma once

#include <QByteArray>

namespace kestro::test
{

// Reads `bytes` as a layout file; when it reads, writes it and reads that back, twice: true when every write reads
// back and the third write equals the first (and, for input that does not read, when the failure says why). Items of
// equal z are written in the reverse of their list order, so two such items change places at each save and come
// back after two. Shared by the fuzz target and the unit tests.
bool layoutRoundTripHolds(const QByteArray& bytes);

// Reads `bytes` as a layout file; when it reads, draws its miniature as the layout menus do, at a few sizes, shown and
// not shown: true when every image has the size asked for (and for input that does not read).
bool layoutMiniatureDraws(const QByteArray& bytes);

} // namespace kestro::test

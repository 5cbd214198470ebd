#pragma once

#include "library/PersistentIdNode.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>

namespace kestro::test
{

// `size` bytes that depend only on `seed`.
[[nodiscard]] QByteArray seededBytes(uint32_t seed, int size);
// Writes `bytes` to `path`; false on failure.
[[nodiscard]] bool writeFileBytes(const QString& path, const QByteArray& bytes);
// The two keys of a blob: its MD5 digest's first and last 8 bytes as big-endian numbers.
[[nodiscard]] std::pair<quint64, quint64> blobKeys(const QByteArray& blob);

// The node that holds `path` below `node` and its depth; null when no node holds it.
struct FoundNode
{
    const PersistentIdNode* node = nullptr;
    int depth = -1;
};
[[nodiscard]] FoundNode findFile(const PersistentIdNode& node, const QString& path, int depth = 0);

// A root with `children` file nodes under spread keys, with made-up paths and ids (no files behind them).
[[nodiscard]] PersistentIdNode wideTree(int children);

// A random tree of about `nodes` nodes: inner nodes and file nodes with texts of every kind (non-ASCII included).
[[nodiscard]] PersistentIdNode randomTree(uint32_t seed, int nodes);

} // namespace kestro::test

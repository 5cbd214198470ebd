/*
 * Turns a tree of id nodes into one flat run of bytes and back, recursively, a node's own fields
 * before its children. The byte-array functions and the stream operators all end in writeNode and
 * readNode, so they share one form. Reading checks the child count and the depth before it builds
 * any child, and readPersistentIdTree empties the root after a failure, so callers get a whole
 * tree or none.
 */
#include "library/PersistentIdNode.h"

#include "library/BigEndianStream.h"

#include <QIODevice>
#include <QUuid>

#include <utility>

namespace
{

// The smallest stored child: key, two null strings, the node's key and its child count.
constexpr qsizetype kMinChildBytes = 8 + 4 + 4 + 8 + 4;

void writeNode(BigEndianWriter& out, const PersistentIdNode& node)
{
    out.text(node.idText, true);
    out.text(node.path, true);
    out.u64(node.digestKey);
    out.u32(static_cast<quint32>(node.childNodes.size()));
    // Largest key first, as the map was always written.
    for (auto it = node.childNodes.rbegin(); it != node.childNodes.rend(); ++it) {
        out.u64(it->first);
        writeNode(out, it->second);
    }
}

// False when the bytes are damaged; the node's children read so far are then dropped.
bool readNode(BigEndianReader& in, PersistentIdNode& node, int depth)
{
    quint32 count = 0;
    if (!in.text(node.idText) || !in.text(node.path) || !in.u64(node.digestKey) || !in.u32(count))
        return false;
    if (count == 0)
        return true;
    // The depth is tested only here, past the return for childless nodes, so a leaf at depth 128
    // is accepted while a node with children there is not. The count must fit the bytes left at 28
    // bytes a child: with 100 left, 3 children pass and 4 fail before the loop starts.
    if (depth >= PersistentIdNode::kMaxStoredDepth || static_cast<qsizetype>(count) > in.left() / kMinChildBytes)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        quint64 key = 0;
        PersistentIdNode child;
        if (!in.u64(key) || !readNode(in, child, depth + 1)) {
            node.childNodes.clear();
            return false;
        }
        node.childNodes.insert_or_assign(key, std::move(child));
    }
    return true;
}

} // namespace

PersistentIdNode PersistentIdNode::forFile(quint64 key, const QString& path, const QString& id)
{
    PersistentIdNode node;
    node.digestKey = key;
    node.path = path;
    node.idText = id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithBraces) : id;
    return node;
}

PersistentIdNode PersistentIdNode::inner(quint64 key)
{
    PersistentIdNode node;
    node.digestKey = key;
    return node;
}

qint64 PersistentIdNode::count() const
{
    qint64 total = 1;
    for (const auto& [key, child] : childNodes)
        total += child.count();
    return total;
}

bool PersistentIdNode::operator==(const PersistentIdNode& other) const
{
    return idText == other.idText && path == other.path && digestKey == other.digestKey &&
           childNodes == other.childNodes;
}

QByteArray writePersistentIdTree(const PersistentIdNode& root)
{
    QByteArray out;
    BigEndianWriter writer(out);
    writeNode(writer, root);
    return out;
}

void appendPersistentIdNode(QByteArray& out, const PersistentIdNode& node)
{
    BigEndianWriter writer(out);
    writeNode(writer, node);
}

bool readPersistentIdTree(QByteArrayView bytes, PersistentIdNode& root, qsizetype* consumed)
{
    BigEndianReader reader(bytes);
    // readNode adds to the children it finds and returns early on a count of 0, so entries of an
    // earlier tree would survive without this reset.
    root = PersistentIdNode();
    const bool read = readNode(reader, root, 0);
    if (!read)
        root = PersistentIdNode();
    if (consumed != nullptr)
        *consumed = reader.consumed(bytes);
    return read;
}

QDataStream& operator<<(QDataStream& out, const PersistentIdNode& node)
{
    const QByteArray bytes = writePersistentIdTree(node);
    if (out.writeRawData(bytes.constData(), static_cast<int>(bytes.size())) != bytes.size())
        out.setStatus(QDataStream::WriteFailed);
    return out;
}

QDataStream& operator>>(QDataStream& in, PersistentIdNode& node)
{
    QIODevice* device = in.device();
    if (device == nullptr || in.status() != QDataStream::Ok) {
        node = PersistentIdNode();
        // QDataStream keeps the first error it was given, so a status that was already bad stays
        // as it was.
        in.setStatus(QDataStream::ReadPastEnd);
        return in;
    }
    const bool sequential = device->isSequential();
    // Peeking leaves the position alone until the tree's length is known; the skip below then
    // passes the tree, or everything peeked when it is damaged.
    const QByteArray bytes = sequential ? device->readAll() : device->peek(device->bytesAvailable());
    qsizetype consumed = 0;
    const bool read = readPersistentIdTree(bytes, node, &consumed);
    if (!sequential)
        device->skip(read ? consumed : bytes.size());
    if (!read)
        in.setStatus(QDataStream::ReadCorruptData);
    return in;
}

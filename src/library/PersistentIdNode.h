#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDataStream>
#include <QString>
#include <QtGlobal>

#include <map>

// A node of the persistent-id tree (PersistentIdProgressive): a plain value. A node that holds a file has its id text
// and path; an inner node has both empty. The root's key is 0.
struct PersistentIdNode
{
    // Nesting deeper than this in a stored tree counts as a damaged file (a real tree is at most two levels per
    // doubling of a file's size deep).
    static constexpr int kMaxStoredDepth = 128;

    QString idText;
    QString path;
    quint64 digestKey = 0;
    // Ordered by key as unsigned numbers.
    std::map<quint64, PersistentIdNode> childNodes;

    // A node for a file under `key`: `id`, or the text of a new random UUID when `id` is empty ("{" + 32 lower-case
    // hexadecimal digits in groups of 8-4-4-4-12 + "}").
    [[nodiscard]] static PersistentIdNode forFile(quint64 key, const QString& path, const QString& id);
    // An inner node under `key`.
    [[nodiscard]] static PersistentIdNode inner(quint64 key);

    // Nodes in this subtree, this one included.
    [[nodiscard]] qint64 count() const;

    bool operator==(const PersistentIdNode& other) const;
};

// The stored form, the toolkit's data stream at version 12 (Qt 4.8) in big-endian order, written and read by hand:
// id text and path as strings (32-bit byte length, then UTF-16 units; empty texts written as null strings, FF FF FF
// FF; both forms read as empty), the key (8 bytes), the child count (32 bits), then per child from the largest key
// down: the key and the child written the same way. Children are read in file order (of equal keys the last wins).
// Reading trusts no count or length: a string or child list longer than the bytes left, or nesting deeper than
// kMaxStoredDepth, fails the read and leaves an empty tree; nothing larger than the bytes given is allocated.
[[nodiscard]] QByteArray writePersistentIdTree(const PersistentIdNode& root);
// Appends the stored form of `node` and its subtree to `out` (writePersistentIdTree for a whole tree).
void appendPersistentIdNode(QByteArray& out, const PersistentIdNode& node);
// Reads a tree from the start of `bytes` (what follows it is left alone); `consumed` gets the bytes it took. False,
// with `root` empty, when the bytes are damaged.
bool readPersistentIdTree(QByteArrayView bytes, PersistentIdNode& root, qsizetype* consumed = nullptr);

// The same through a data stream (the stream's byte order and version are not consulted: the form is fixed). Reading
// takes the bytes from the stream's device: on a random-access device only the tree's bytes are consumed; on a
// sequential device everything left is. A damaged tree sets the stream's status to ReadCorruptData.
QDataStream& operator<<(QDataStream& out, const PersistentIdNode& node);
QDataStream& operator>>(QDataStream& in, PersistentIdNode& node);

#pragma once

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

// The stored form (the data stream's version 12, big-endian): id text and path as strings (32-bit byte length and
// UTF-16 units; empty texts written as null strings, FF FF FF FF; both forms read as empty), the key (8 bytes),
// the child count (32 bits), then per child from the largest key down: the key and the child written the same way.
// Reading trusts no count or length: a string longer than the bytes left, a truncated child list or nesting deeper
// than kMaxStoredDepth fails the stream (status not Ok) and drops the child lists being read, so the whole tree
// reads as empty.
QDataStream& operator<<(QDataStream& out, const PersistentIdNode& node);
QDataStream& operator>>(QDataStream& in, PersistentIdNode& node);

#include "library/PersistentIdNode.h"

#include <QIODevice>
#include <QUuid>

#include <utility>

namespace
{

// The smallest stored child: key, two null strings, the node's key and its child count.
constexpr qint64 kMinChildBytes = 8 + 4 + 4 + 8 + 4;

QString nullIfEmpty(const QString& text)
{
    return text.isEmpty() ? QString() : text;
}

void writeNode(QDataStream& out, const PersistentIdNode& node)
{
    out << nullIfEmpty(node.idText) << nullIfEmpty(node.path) << node.digestKey
        << static_cast<quint32>(node.childNodes.size());
    // Largest key first, as the map was always written.
    for (auto it = node.childNodes.rbegin(); it != node.childNodes.rend(); ++it) {
        out << it->first;
        writeNode(out, it->second);
    }
}

void fail(QDataStream& in)
{
    if (in.status() == QDataStream::Ok)
        in.setStatus(QDataStream::ReadCorruptData);
}

// True when `bytes` more than the device holds (when it can tell).
bool beyondEnd(const QDataStream& in, qint64 bytes)
{
    const QIODevice* device = in.device();
    return device != nullptr && !device->isSequential() && bytes > device->bytesAvailable();
}

// A string as the stream stores it, with its length checked against the bytes left before anything is allocated.
void readString(QDataStream& in, QString& text)
{
    if (in.device() == nullptr || in.device()->isSequential()) {
        in >> text; // the stream itself reads long texts in bounded steps
        return;
    }
    quint32 bytes = 0;
    in >> bytes;
    text.clear();
    if (in.status() != QDataStream::Ok || bytes == 0xFFFFFFFFu || bytes == 0)
        return;
    if ((bytes & 1u) != 0 || beyondEnd(in, bytes)) {
        fail(in);
        return;
    }
    QByteArray raw(static_cast<qsizetype>(bytes), Qt::Uninitialized);
    if (in.readRawData(raw.data(), static_cast<int>(bytes)) != static_cast<int>(bytes)) {
        fail(in);
        return;
    }
    text.resize(static_cast<qsizetype>(bytes / 2));
    const auto* source = reinterpret_cast<const uchar*>(raw.constData());
    const bool bigEndian = in.byteOrder() == QDataStream::BigEndian;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto first = static_cast<char16_t>(source[2 * i]);
        const auto second = static_cast<char16_t>(source[2 * i + 1]);
        text[i] = QChar(bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
    }
}

// False when the stream failed; the node's child list is then empty.
bool readNode(QDataStream& in, PersistentIdNode& node, int depth)
{
    quint32 count = 0;
    readString(in, node.idText);
    readString(in, node.path);
    in >> node.digestKey >> count;
    if (in.status() != QDataStream::Ok)
        return false;
    // A count the bytes left cannot hold fails at once, and so does nesting no real tree reaches.
    if (count > 0 && (depth >= PersistentIdNode::kMaxStoredDepth || beyondEnd(in, count * kMinChildBytes))) {
        fail(in);
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        quint64 key = 0;
        in >> key;
        PersistentIdNode child;
        if (in.status() != QDataStream::Ok || !readNode(in, child, depth + 1)) {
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

QDataStream& operator<<(QDataStream& out, const PersistentIdNode& node)
{
    writeNode(out, node);
    return out;
}

QDataStream& operator>>(QDataStream& in, PersistentIdNode& node)
{
    node = PersistentIdNode();
    readNode(in, node, 0);
    return in;
}

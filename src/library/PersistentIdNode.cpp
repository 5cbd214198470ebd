#include "library/PersistentIdNode.h"

#include <QIODevice>
#include <QUuid>
#include <QtEndian>

#include <utility>

namespace
{

// The smallest stored child: key, two null strings, the node's key and its child count.
constexpr qsizetype kMinChildBytes = 8 + 4 + 4 + 8 + 4;
constexpr quint32 kNullString = 0xFFFFFFFFu;

class Writer
{
  public:
    explicit Writer(QByteArray& out)
        : out_(out)
    {}

    void u32(quint32 value)
    {
        char bytes[4];
        qToBigEndian(value, bytes);
        out_.append(bytes, 4);
    }
    void u64(quint64 value)
    {
        char bytes[8];
        qToBigEndian(value, bytes);
        out_.append(bytes, 8);
    }
    void text(const QString& value)
    {
        if (value.isEmpty()) {
            u32(kNullString);
            return;
        }
        const qsizetype units = value.size();
        u32(static_cast<quint32>(units * 2));
        const qsizetype at = out_.size();
        out_.resize(at + units * 2);
        qToBigEndian<char16_t>(value.utf16(), units, out_.data() + at);
    }
    void node(const PersistentIdNode& node)
    {
        text(node.idText);
        text(node.path);
        u64(node.digestKey);
        u32(static_cast<quint32>(node.childNodes.size()));
        // Largest key first, as the map was always written.
        for (auto it = node.childNodes.rbegin(); it != node.childNodes.rend(); ++it) {
            u64(it->first);
            this->node(it->second);
        }
    }

  private:
    QByteArray& out_;
};

class Reader
{
  public:
    explicit Reader(QByteArrayView bytes)
        : at_(reinterpret_cast<const uchar*>(bytes.data()))
        , end_(at_ + bytes.size())
    {}

    [[nodiscard]] qsizetype left() const { return end_ - at_; }
    [[nodiscard]] qsizetype consumed(QByteArrayView bytes) const
    {
        return at_ - reinterpret_cast<const uchar*>(bytes.data());
    }

    bool u32(quint32& value)
    {
        if (left() < 4)
            return false;
        value = qFromBigEndian<quint32>(at_);
        at_ += 4;
        return true;
    }
    bool u64(quint64& value)
    {
        if (left() < 8)
            return false;
        value = qFromBigEndian<quint64>(at_);
        at_ += 8;
        return true;
    }
    bool text(QString& value)
    {
        quint32 bytes = 0;
        if (!u32(bytes))
            return false;
        value.clear();
        if (bytes == kNullString || bytes == 0)
            return true;
        if ((bytes & 1u) != 0 || static_cast<qsizetype>(bytes) > left())
            return false;
        const qsizetype units = static_cast<qsizetype>(bytes / 2);
        value.resize(units);
        qFromBigEndian<char16_t>(at_, units, value.data());
        at_ += bytes;
        return true;
    }
    // False when the bytes are damaged; the node's children read so far are then dropped.
    bool node(PersistentIdNode& node, int depth)
    {
        quint32 count = 0;
        if (!text(node.idText) || !text(node.path) || !u64(node.digestKey) || !u32(count))
            return false;
        if (count == 0)
            return true;
        if (depth >= PersistentIdNode::kMaxStoredDepth || static_cast<qsizetype>(count) > left() / kMinChildBytes)
            return false;
        for (quint32 i = 0; i < count; ++i) {
            quint64 key = 0;
            PersistentIdNode child;
            if (!u64(key) || !this->node(child, depth + 1)) {
                node.childNodes.clear();
                return false;
            }
            node.childNodes.insert_or_assign(key, std::move(child));
        }
        return true;
    }

  private:
    const uchar* at_;
    const uchar* end_;
};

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
    Writer(out).node(root);
    return out;
}

bool readPersistentIdTree(QByteArrayView bytes, PersistentIdNode& root, qsizetype* consumed)
{
    Reader reader(bytes);
    root = PersistentIdNode();
    const bool read = reader.node(root, 0);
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
        in.setStatus(QDataStream::ReadPastEnd);
        return in;
    }
    const bool sequential = device->isSequential();
    const QByteArray bytes = sequential ? device->readAll() : device->peek(device->bytesAvailable());
    qsizetype consumed = 0;
    const bool read = readPersistentIdTree(bytes, node, &consumed);
    if (!sequential)
        device->skip(read ? consumed : bytes.size());
    if (!read)
        in.setStatus(QDataStream::ReadCorruptData);
    return in;
}

/*
 * Produces repeatable data for the persistent id tests: byte blobs, files, digest keys and node
 * trees, along with a search through a tree. The random parts draw from a generator seeded by the
 * caller. randomTree hands one generator and one node budget by reference through the whole
 * recursion, so an added or moved draw changes the tree that a seed yields.
 */
#include "PersistentIdTestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <random>

namespace kestro::test
{

QByteArray seededBytes(uint32_t seed, int size)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // WriteOnly truncates, so a file already at `path` is replaced, not extended.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::pair<quint64, quint64> blobKeys(const QByteArray& blob)
{
    const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Md5);
    return {qFromBigEndian<quint64>(digest.constData()), qFromBigEndian<quint64>(digest.constData() + 8)};
}

FoundNode findFile(const PersistentIdNode& node, const QString& path, int depth)
{
    // The node itself is tested before its children, so an empty `path` matches a node without
    // one.
    if (node.path == path)
        return {&node, depth};
    for (const auto& [key, child] : node.childNodes) {
        const FoundNode found = findFile(child, path, depth + 1);
        if (found.node != nullptr)
            return found;
    }
    return {};
}

namespace
{

QString randomText(std::mt19937& random)
{
    static const char16_t alphabet[] = u"abcXYZ019 /._-\u00c5\u00f6\u6771\u4eac\u3068";
    QString text;
    // The length runs from 1 to 40 and is never 0: grow takes an empty path as the mark of an
    // inner node.
    const int length = static_cast<int>(random() % 40) + 1;
    // The array's size includes the terminating zero, which the subtraction keeps out of the
    // texts.
    for (int i = 0; i < length; ++i)
        text += QChar(alphabet[random() % (std::size(alphabet) - 1)]);
    return text;
}

void grow(PersistentIdNode& node, std::mt19937& random, int& budget, int depth)
{
    const int children = depth == 0 ? 8 : static_cast<int>(random() % 4);
    for (int i = 0; i < children && budget > 0; ++i) {
        const quint64 key = (static_cast<quint64>(random()) << 32) | random();
        --budget;
        PersistentIdNode child = random() % 2 == 0 ? PersistentIdNode::forFile(key, randomText(random), QString())
                                                   : PersistentIdNode::inner(key);
        if (child.path.isEmpty())
            grow(child, random, budget, depth + 1);
        // emplace keeps the child already stored under an equal key, so the new one is lost
        // although its budget is spent.
        node.childNodes.emplace(key, std::move(child));
    }
    // Branches can die out early, as an inner node may draw 0 children. The root then takes up to
    // 8 more, until the budget is used up.
    if (depth == 0 && budget > 0)
        grow(node, random, budget, 0);
}

} // namespace

PersistentIdNode wideTree(int children)
{
    PersistentIdNode root;
    for (int i = 0; i < children; ++i) {
        // The multiplier is odd, so products modulo 2^64 differ for different i, and starting at 1
        // avoids the key 0.
        const quint64 key = (static_cast<quint64>(i) + 1) * 0x9E3779B97F4A7C15ULL;
        root.childNodes.emplace(key, PersistentIdNode::forFile(key, QStringLiteral("/made/up/%1.mp3").arg(i), {}));
    }
    return root;
}

PersistentIdNode randomTree(uint32_t seed, int nodes)
{
    std::mt19937 random(seed);
    PersistentIdNode root;
    int budget = nodes - 1;
    grow(root, random, budget, 0);
    return root;
}

} // namespace kestro::test

/*
 * Finds a file's id by hashing ever more of its content and walking a tree with the digests until
 * the file stands alone. makeId and registerId take the lock and hand over to makeIdLocked, which
 * reads a blob, adds two keys and has lookup walk again from the root. When a walk ends on another
 * file's node, makeIdLocked calls itself to move that file down, then reads on. The mutex is not
 * recursive, so callbacks run under it, such as the journal and the read observer, must not call a
 * member that locks.
 */
#include "library/PersistentIdProgressive.h"

#include "common/FileNames.h"
#include "library/BigEndianStream.h"
#include "library/BlobStrategyFromBeginningToEnd.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <iterator>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

constexpr int kFound = 0;
constexpr int kTaken = 1;
constexpr int kNeedMore = 2;

} // namespace

PersistentIdProgressive::PersistentIdProgressive(const PersistentIdProgressive& other)
    : root_(other.root())
{}

// other.root() has released the other maker's lock before setRoot takes this one, so two makers
// assigned to each other at once cannot deadlock. Only the tree is copied: the callbacks stay, and
// the revision goes up by one.
PersistentIdProgressive& PersistentIdProgressive::operator=(const PersistentIdProgressive& other)
{
    if (this != &other)
        setRoot(other.root());
    return *this;
}

QByteArray PersistentIdProgressive::makeId(const QString& path, int minDepth)
{
    std::function<void()> listener;
    QByteArray id;
    {
        std::lock_guard lock(mutex_);
        const quint64 before = revision();
        id = makeIdLocked(path, minDepth);
        // A walk may change the tree and still end without an id, as when a file equal to a
        // registered one pushes that one deeper; the listener is then told but the journal is not.
        if (revision() != before) {
            listener = listener_;
            if (journal_ && !id.isEmpty())
                journal_(path, id);
        }
    }
    if (listener)
        listener();
    return id;
}

QByteArray PersistentIdProgressive::registerId(const QString& path, const QByteArray& id)
{
    std::lock_guard lock(mutex_);
    return makeIdLocked(path, 0, QString::fromLatin1(id));
}

QByteArray PersistentIdProgressive::makeIdLocked(const QString& path, int minDepth, const QString& givenId)
{
    // Opened by the system's bytes of the name, also for a name that is not UTF-8 (FileNames.h).
    const int fd = common::openFileForReading(path);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    BlobStrategyFromBeginningToEnd blobs(file.size());
    std::vector<quint64> keys;
    QString id = givenId;
    qint64 offset = 0;
    qint64 size = 0;
    while (blobs.nextBlob(offset, size)) {
        if (!file.seek(offset))
            return {};
        const QByteArray blob = file.read(size);
        if (observer_)
            observer_(path, offset, blob.size());
        // A file that shrank or failed under us gives no id rather than one made from what happened to be read.
        if (blob.size() != size)
            return {};
        const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Md5);
        keys.push_back(qFromBigEndian<quint64>(digest.constData()));
        keys.push_back(qFromBigEndian<quint64>(digest.constData() + 8));

        QString walkedPath = path;
        int depth = 0;
        const int result = lookup(root_, keys, walkedPath, id, depth, minDepth);
        if (result == kFound)
            return id.toLatin1();
        // For example, a first file rests at depth 2. A second with the same first blob arrives
        // there, so the first is walked again with a least depth of 3: two keys are too few, its
        // second blob makes four, and it settles at depth 4. A holder that can no longer be read
        // stays put, and this file's nodes go below it if it has another blob.
        if (result == kTaken) {
            // Another file holds this place: identify it again one level deeper, which moves it down.
            makeIdLocked(walkedPath, depth + 1);
            // lookup left the other file's id here; if kept, it would go to this file's new node.
            id = givenId;
        }
    }
    // The blobs ran out before the file was told apart (an equal file holds its place, or it is needed deeper).
    return {};
}

int PersistentIdProgressive::lookup(PersistentIdNode& node, std::span<const quint64> keys, QString& path, QString& id,
                                    int& depth, int minDepth)
{
    if (keys.empty()) {
        if (!node.childNodes.empty() || depth < minDepth)
            return kNeedMore;
        id = node.idText;
        if (node.path != path) {
            path = node.path;
            return kTaken;
        }
        return kFound;
    }
    const quint64 key = keys.front();
    auto child = node.childNodes.find(key);
    if (child == node.childNodes.end()) {
        if (node.path == path) {
            // This node held the walked file: its id moves down with it.
            id = node.idText;
            node.idText.clear();
            node.path.clear();
        }
        // Only the last key makes a file node, so the first file in an empty tree adds an inner
        // node and a file node and raises the revision by two.
        PersistentIdNode made =
            keys.size() == 1 ? PersistentIdNode::forFile(key, path, id) : PersistentIdNode::inner(key);
        child = node.childNodes.emplace(key, std::move(made)).first;
        revision_.fetch_add(1, std::memory_order_acq_rel);
    }
    ++depth;
    return lookup(child->second, keys.subspan(1), path, id, depth, minDepth);
}

PersistentIdNode PersistentIdProgressive::root() const
{
    std::lock_guard lock(mutex_);
    return root_;
}

void PersistentIdProgressive::setRoot(PersistentIdNode root)
{
    std::lock_guard lock(mutex_);
    root_ = std::move(root);
    revision_.fetch_add(1, std::memory_order_acq_rel);
}

void PersistentIdProgressive::setChangeListener(std::function<void()> listener)
{
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void PersistentIdProgressive::setJournal(Journal journal)
{
    std::lock_guard lock(mutex_);
    journal_ = std::move(journal);
}

void PersistentIdProgressive::setReadObserver(ReadObserver observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void PersistentIdProgressive::setPieceObserver(std::function<void()> observer)
{
    std::lock_guard lock(mutex_);
    pieceObserver_ = std::move(observer);
}

QByteArray PersistentIdProgressive::toBytes(quint64* revision, const std::function<void()>& afterSnapshot) const
{
    QByteArray bytes;
    BigEndianWriter out(bytes);
    qsizetype countAt = 0;
    quint32 written = 0;
    std::optional<quint64> lastKey; // of the last child written; the next piece goes on below it
    std::function<void()> pieceObserver;
    for (bool first = true;; first = false) {
        std::unique_lock lock(mutex_);
        if (first) {
            if (revision != nullptr)
                *revision = revision_.load(std::memory_order_acquire);
            if (afterSnapshot)
                afterSnapshot();
            pieceObserver = pieceObserver_;
            // The root as writeNode writes it, its child count filled in at the end.
            out.text(root_.idText, true);
            out.text(root_.path, true);
            out.u64(root_.digestKey);
            countAt = bytes.size();
            out.u32(0);
        }
        const auto& children = root_.childNodes;
        // The tree may have changed while the lock was free, so the place is found again by key. A
        // reverse iterator points one before its base: with children 30, 20 and 10 and 20 written
        // last, lower_bound gives 20 and the walk goes on at 10.
        auto it = lastKey ? std::make_reverse_iterator(children.lower_bound(*lastKey)) : children.rbegin();
        for (int n = 0; n < kChildrenPerPiece && it != children.rend(); ++n, ++it) {
            out.u64(it->first);
            appendPersistentIdNode(bytes, it->second);
            lastKey = it->first;
            ++written;
        }
        if (it == children.rend())
            break;
        lock.unlock();
        if (pieceObserver)
            pieceObserver();
    }
    // The children are counted as they are written, since some may be added between pieces.
    qToBigEndian(written, bytes.data() + countAt);
    return bytes;
}

// Parsing ends before setRoot takes the lock, so it does not hold up a makeId on another thread.
bool PersistentIdProgressive::fromBytes(const QByteArray& bytes)
{
    PersistentIdNode root;
    const bool read = readPersistentIdTree(bytes, root);
    setRoot(std::move(root));
    return read;
}

QDataStream& operator<<(QDataStream& out, const PersistentIdProgressive& maker)
{
    // Unlike toBytes, this holds the lock until the whole tree is written.
    std::lock_guard lock(maker.mutex_);
    return out << maker.root_;
}

QDataStream& operator>>(QDataStream& in, PersistentIdProgressive& maker)
{
    PersistentIdNode root;
    in >> root;
    maker.setRoot(std::move(root));
    return in;
}

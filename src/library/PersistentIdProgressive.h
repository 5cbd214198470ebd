#pragma once

#include "library/PersistentIdIf.h"
#include "library/PersistentIdNode.h"

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <span>

// Gives each track file a persistent id, the text of a UUID in braces, made the first time the file is registered
// and given back whenever the same file is identified again.
//
// A file is identified by the MD5 digests of growing pieces of its content from the start (blobs,
// BlobStrategyFromBeginningToEnd). Each digest gives two keys (its first and last 8 bytes as big-endian numbers);
// the keys lead through a tree whose file nodes hold the registered files with their ids. Only as many blobs are
// read as it takes to tell a file apart from every registered file: files that share their first bytes push each
// other deeper, one blob at a time. A file registered at its path costs one read of 256 bytes and one digest while
// no other file shares those bytes.
//
// The tree only grows: a moved or edited file gets a new id (its old node stays), and of two files equal to their
// end the second gets an empty id. Unreadable and empty files get an empty id and change nothing.
//
// Thread-safe: makeId, the stream operators and the other members take one lock, so the library's adders may
// call it from worker threads.
class PersistentIdProgressive : public PersistentIdIf
{
  public:
    // Told of every blob read: the file, the blob's offset and size. For tests and measurements.
    using ReadObserver = std::function<void(const QString& path, qint64 offset, qint64 size)>;

    PersistentIdProgressive() = default;
    PersistentIdProgressive(const PersistentIdProgressive& other);
    PersistentIdProgressive& operator=(const PersistentIdProgressive& other);

    // The file's id as 8-bit text (38 characters), or empty (see above). May add and move nodes.
    QByteArray makeId(const QString& path, int minDepth = 0) override;
    // The same for a file whose id was made before (a journal entry): a file the tree does not hold yet gets `id`
    // rather than a new one. The journal is not told.
    QByteArray registerId(const QString& path, const QByteArray& id);

    // One walk of `node` with `keys`: 0 found (`id` set), 1 another file holds the place (`path` and `id` set to its
    // path and id), 2 more keys are needed. Adds the nodes the keys lead to that do not exist yet (moving a file
    // found on the way down when it is the walked file). `depth` ends at the depth of the last node walked. Caller
    // serialises the use of `node` (makeId holds the maker's lock around its walks of the tree).
    int lookup(PersistentIdNode& node, std::span<const quint64> keys, QString& path, QString& id, int& depth,
               int minDepth);

    // A copy of the tree.
    [[nodiscard]] PersistentIdNode root() const;
    void setRoot(PersistentIdNode root);

    // Counts every change of the tree (a node added or moved); a store saves when it moved on.
    [[nodiscard]] quint64 revision() const { return revision_.load(std::memory_order_acquire); }
    // Called after a makeId that changed the tree, outside the lock, on the caller's thread.
    void setChangeListener(std::function<void()> listener);
    // Called with the file and its id by every makeId that changed the tree and gave an id, under the lock (in the
    // order of the changes), on the caller's thread. A store writes a journal entry there.
    using Journal = std::function<void(const QString& path, const QByteArray& id)>;
    void setJournal(Journal journal);
    void setReadObserver(ReadObserver observer);
    // Told between two pieces of a toBytes, outside the lock, on its thread. For tests.
    void setPieceObserver(std::function<void()> observer);

    // The root's children a piece of toBytes writes (with their subtrees) under one hold of the lock.
    static constexpr int kChildrenPerPiece = 2048;
    // The stored form of the tree (version 12, big-endian). Written in pieces of the root's children, largest key
    // first, the lock taken for each piece: a makeId waits for one piece at most, never for a whole large tree.
    // `revision` receives the revision at the start, and `afterSnapshot` runs under the lock right then, before the
    // first piece. Each child is written whole as it stands when its piece is written, so the bytes hold every file
    // registered before afterSnapshot ran; a change after it may be missing from them (a store journals it after
    // afterSnapshot, and the revision has moved on, so it is saved next time).
    [[nodiscard]] QByteArray toBytes(quint64* revision = nullptr,
                                     const std::function<void()>& afterSnapshot = {}) const;
    // Replaces the tree by the one in `bytes`; false (and an empty tree) when they are damaged.
    bool fromBytes(const QByteArray& bytes);

    friend QDataStream& operator<<(QDataStream& out, const PersistentIdProgressive& maker);
    friend QDataStream& operator>>(QDataStream& in, PersistentIdProgressive& maker);

  private:
    QByteArray makeIdLocked(const QString& path, int minDepth, const QString& givenId = {});

    // Held through a whole makeId, the re-identification of colliding files included (makeIdLocked never locks).
    mutable std::mutex mutex_;
    PersistentIdNode root_; // guarded by mutex_
    std::atomic<quint64> revision_{0};
    std::function<void()> listener_; // guarded by mutex_
    Journal journal_;                // guarded by mutex_
    ReadObserver observer_;          // guarded by mutex_
    std::function<void()> pieceObserver_; // guarded by mutex_
};

// Writes the root node (PersistentIdNode's stored form).
QDataStream& operator<<(QDataStream& out, const PersistentIdProgressive& maker);
// Replaces the root node by the one read; a damaged stream leaves an empty tree and the stream's status not Ok.
QDataStream& operator>>(QDataStream& in, PersistentIdProgressive& maker);

Q_DECLARE_METATYPE(PersistentIdProgressive)

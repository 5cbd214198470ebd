#pragma once

#include "library/PersistentIdProgressive.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// When the store writes after new ids: once `settle` has passed since the first unsaved change (so that a batch of
// additions lands in one write) and `interval` since the last write.
struct PersistentIdSaveTiming
{
    std::chrono::milliseconds interval{10000};
    std::chrono::milliseconds settle{500};
};

// The persistent-id map of the library, kept in the file "LibraryPersistentIdMap.dat" of the per-user data folder.
// The constructor reads the file into the maker (a missing or damaged file gives an empty tree; damage is logged).
// After ids were made, a thread of the store's own writes the tree back (sibling file, then rename), at most once per
// interval; the destructor writes what is still unsaved. A failed write is logged, keeps the old file, and is tried
// again after the interval.
//
// Between two writes every id made goes to the journal beside the map ("<map>.journal") as it is made: one record
// of the file's path and id, appended with one write, so a crash (the process killed) loses none. The constructor
// registers the journalled files again with their ids; a write of the map retires the records it holds.
//
// A write serialises the tree in pieces (PersistentIdProgressive::toBytes): a makeId meanwhile, the GUI thread's
// included, waits for one piece at most; the file is written outside the maker's lock. The journal is moved aside
// ("<map>.journal.old") right before the first piece, and removed once the map is written: an id made while the map
// is written goes to the new journal, so a crash at any point of the save loses none.
//
// The maker is used from any thread; the store is made and destroyed on one thread, after every user of the maker
// has finished.
class PersistentIdStore
{
  public:
    static constexpr const char* kFileName = "LibraryPersistentIdMap.dat";

    // The map file in os::file::dataLocation().
    [[nodiscard]] static QString defaultFilePath();

    explicit PersistentIdStore(const QString& filePath = defaultFilePath(), PersistentIdSaveTiming timing = {});
    ~PersistentIdStore();
    PersistentIdStore(const PersistentIdStore&) = delete;
    PersistentIdStore& operator=(const PersistentIdStore&) = delete;

    [[nodiscard]] PersistentIdProgressive& maker() { return maker_; }
    [[nodiscard]] const QString& filePath() const { return filePath_; }

    // Writes the tree now when it changed since the last write. True when the file holds the present tree. Any thread.
    bool save();

  private:
    void load();
    // Registers the records of one journal file again; the number registered.
    int replay(const QString& journalPath);
    // Under the maker's lock, right after the snapshot a save writes: the journal's records so far go to the
    // ".old" journal (removed once the map is written), and new records start a fresh journal.
    void rotateJournal();
    void appendToJournal(const QString& path, const QByteArray& id);
    void changed();
    void runSaver();

    const QString filePath_;
    const PersistentIdSaveTiming timing_;
    PersistentIdProgressive maker_;

    const QString journalPath_;
    const QString oldJournalPath_;
    int journalFd_ = -1; // guarded by the maker's lock once the journal is set

    std::mutex writeMutex_;
    quint64 savedRevision_ = 0; // guarded by writeMutex_

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;                                             // guarded by mutex_
    std::optional<std::chrono::steady_clock::time_point> pendingSince_; // guarded by mutex_
    std::chrono::steady_clock::time_point lastWrite_;                   // guarded by mutex_
    std::thread saver_;
};

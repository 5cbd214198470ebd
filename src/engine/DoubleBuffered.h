#pragma once

#include "os/thread/CriticalSection.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace detail
{
// Per-thread record of the double-buffered lists the calling thread has pinned (a fixed array: recording never
// allocates). A commit asks it whether its own thread is inside the list it is about to replace.
void notePinned(const void* owner) noexcept;
void noteUnpinned(const void* owner) noexcept;
// True when the calling thread holds a pin on `owner`, or may (more pins than the record can hold).
[[nodiscard]] bool mayHoldPin(const void* owner) noexcept;
} // namespace detail

// How a commit waits for the readers of the list it replaced.
enum class CommitWait
{
    Spin,  // busy-wait with yields (lists whose readers leave within an audio period)
    Sleep, // 1 ms between checks
};

// The engine's lock-free-for-readers list: the audio threads read the published list while other threads edit a
// copy and publish it.
//
// Readers (any thread, the audio threads included): pin() (or a Reader) raises the reader count and returns the
// list to read; unpin() lowers it. Reading never blocks, never allocates and takes no lock. A pinned list stays
// valid until unpinned. Elements may be changed in place through Reader::mutableList() only where the element type
// says so (atomic fields); the list itself is never resized by a reader.
//
// Writers (never the audio thread in steady state): beginEdit() takes the writer lock and returns a copy of what a
// reader sees; the caller edits it; commit() publishes it atomically, waits until no reader is inside any list,
// releases the writer lock and frees the old list. The reader count counts every reader, so a commit may wait longer
// than needed but never frees a list in use.
//
// A commit made while its own thread holds a pin on this object (for example from inside a node's own process) does
// not wait, which would never end: it keeps the old list aside and frees it at a later commit, once no reader is
// left, or with the object.
//
// clear(): until the next commit, readers see a fixed empty list and the next edit starts from an empty copy.
//
// Ordering: a reader raises the count before it loads the published pointer, and a commit exchanges the pointer
// before it reads the count; all four are sequentially consistent (acquire/release alone would let both sides miss
// each other), so a reader either is counted or already sees the new list.
template <class Container, CommitWait kWait> class DoubleBuffered
{
  public:
    using List = Container;

    // Pins the published list for the lifetime of the reader.
    class Reader
    {
      public:
        explicit Reader(const DoubleBuffered& owner) noexcept
            : owner_(owner)
            , list_(owner.pin())
        {}
        ~Reader() { owner_.unpin(); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        [[nodiscard]] const Container& list() const noexcept { return *list_; }
        [[nodiscard]] const Container* get() const noexcept { return list_; }
        // For in-place changes of existing elements (never insert or erase through it).
        [[nodiscard]] Container& mutableList() const noexcept { return const_cast<Container&>(*list_); }

      private:
        const DoubleBuffered& owner_;
        const Container* list_;
    };

    DoubleBuffered()
        : published_(new Container())
    {}
    ~DoubleBuffered()
    {
        assert(readers_.load() == 0 && "a double-buffered list is destroyed while pinned");
        delete published_.load();
        delete pending_;
        for (Container* list : retired_)
            delete list;
    }
    DoubleBuffered(const DoubleBuffered&) = delete;
    DoubleBuffered& operator=(const DoubleBuffered&) = delete;

    // Reader count + 1, then the list to read: the empty list while a clear is pending, else the published list.
    [[nodiscard]] const Container* pin() const noexcept
    {
        readers_.fetch_add(1, std::memory_order_seq_cst);
        detail::notePinned(this);
        if (clearCount_.load(std::memory_order_seq_cst) != 0)
            return &empty_;
        return published_.load(std::memory_order_seq_cst);
    }
    void unpin() const noexcept
    {
        detail::noteUnpinned(this);
        readers_.fetch_sub(1, std::memory_order_seq_cst);
    }

    // Takes the writer lock (held until commit) and returns a copy of the list a reader would see now.
    Container& beginEdit()
    {
        writerLock_.enter();
        assert(!editing_ && "beginEdit() nested on one thread");
        editing_ = true;
        const Container* visible = pin();
        pending_ = new Container(*visible);
        unpin();
        return *pending_;
    }

    // Publishes the edited copy; see the class comment for the wait. Lowers a pending clear by one.
    void commit()
    {
        commit([] {});
    }

    // As commit(), calling `published()` once the new list is what readers see and before the wait for the old
    // list's readers. A lock taken for the edit is released there: a reader that waits for that lock before it
    // unpins would otherwise wait for a writer that waits for it.
    template <class Published> void commit(Published&& published)
    {
        assert(editing_ && "commit() without beginEdit()");
        Container* old = published_.exchange(pending_, std::memory_order_seq_cst);
        pending_ = nullptr;
        int count = clearCount_.load(std::memory_order_seq_cst);
        while (count > 0 && !clearCount_.compare_exchange_weak(count, count - 1, std::memory_order_seq_cst)) {
        }
        published();
        std::vector<Container*> toFree;
        if (detail::mayHoldPin(this)) {
            retired_.push_back(old);
        } else {
            waitForReaders();
            toFree.swap(retired_);
            toFree.push_back(old);
        }
        editing_ = false;
        writerLock_.leave();
        for (Container* list : toFree)
            delete list;
    }

    // Runs `change` on the published list in place, under the writer lock (so that no edit copies the list in the
    // meantime). For element fields that readers tolerate changing under them (atomics). Does nothing visible while
    // a clear is pending. Not for use between beginEdit() and commit() on the same thread.
    template <class Change> void changeInPlace(Change&& change)
    {
        os::thread::ScopedCriticalSection writer(writerLock_);
        Reader reader(*this);
        if (reader.get() != &empty_)
            change(reader.mutableList());
    }

    // Raises the clear count from 0 to 1 (a second clear before the next commit changes nothing). Lock-free.
    void clear() noexcept
    {
        const Container* pinned = pin();
        (void)pinned;
        int expected = 0;
        clearCount_.compare_exchange_strong(expected, 1, std::memory_order_seq_cst);
        unpin();
    }
    [[nodiscard]] int clearCount() const noexcept { return clearCount_.load(std::memory_order_relaxed); }

  private:
    void waitForReaders() const
    {
        int spins = 0;
        while (readers_.load(std::memory_order_seq_cst) != 0) {
            if constexpr (kWait == CommitWait::Sleep) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (++spins > 64) {
                std::this_thread::yield();
            }
        }
    }

    Container empty_;
    std::atomic<Container*> published_;
    Container* pending_ = nullptr;    // writer lock
    bool editing_ = false;            // writer lock
    std::vector<Container*> retired_; // writer lock: replaced lists that may still be read
    os::thread::CriticalSection writerLock_;
    std::atomic<int> clearCount_{0};
    mutable std::atomic<int> readers_{0};
};

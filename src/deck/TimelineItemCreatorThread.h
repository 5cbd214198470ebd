#pragma once

#include <QList>
#include <QThread>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <mutex>

class ConnectionManager;

namespace engine::cache
{
class CacheSystem;
}

namespace engine::timeline
{
class TimelineContainer;
class TimelineItem;
} // namespace engine::timeline

// Builds a deck's clips in the background and appends them to the deck's timeline: opening a track (its track-data
// file, or the start of its analysis) can take long. Each request's clips go to the rows 0, 1, 0, 1 … in URL order;
// each clip starts at the end of the timeline, or after the clip this thread added last when that lies further (the
// timeline's end is maintained by its worker and lags quick additions); every clip but the timeline's first is
// brought to the grid tempo.
//
// Requests made while the thread works are queued behind the running one. clear() empties the timeline: after it
// returns no clip of an earlier request is added (adding and clearing exclude each other). The owner stops and joins
// the thread before it deletes the timeline.
class TimelineItemCreatorThread : public QThread
{
    Q_OBJECT

  public:
    // The timeline is borrowed (the deck owns it); `cache` and `connections` are handed to the clips (null: the
    // process's own).
    TimelineItemCreatorThread(engine::timeline::TimelineContainer* container, engine::cache::CacheSystem* cache,
                              ConnectionManager* connections, QObject* parent = nullptr);
    // Drops what waits, lets the clip being built finish (it is not added) and joins.
    ~TimelineItemCreatorThread() override;

    // Queues a request behind the one running and starts the thread when it is idle (GUI thread).
    void setUrls(const QList<QUrl>& urls);
    // Removes every clip but the drag previews and drops every request made before (GUI thread).
    void clear();
    // Drops what waits and makes the clip being built the last one; wait() then returns soon.
    void requestStop();

    // How many clips this thread has built, and on which thread the last one was made (tests).
    [[nodiscard]] int createdCount() const;
    [[nodiscard]] Qt::HANDLE lastCreatorThread() const;

  protected:
    void run() override;

  private:
    struct Request
    {
        QList<QUrl> urls;
        uint64_t generation = 0;
    };

    // The end of the timeline's clips (drag previews left out).
    [[nodiscard]] int64_t clipListEnd() const;

    engine::timeline::TimelineContainer* container_;
    engine::cache::CacheSystem* cache_;
    ConnectionManager* connections_;

    mutable std::mutex lock_; // guards the fields below
    std::deque<Request> pending_;
    uint64_t generation_ = 0;
    bool stopping_ = false;
    bool active_ = false; // a pass runs or is being started
    int created_ = 0;
    Qt::HANDLE lastCreator_ = nullptr;

    // Held while a clip is placed and added, and while the timeline is cleared.
    std::mutex addLock_;
};

/*
 * Keeps a copy of one clip's facts that a refresh rewrites while other threads read it. update()
 * and detach() write, the getters and record() read; numbers and pointers pass through atomics,
 * title and path through titleLock_. Each fact is whole by itself, but a reader may meet new and
 * old facts side by side during an update.
 */
#include "deck/timeline/ClipView.h"

#include "common/TextHelpers.h"

#include <QObject>

namespace sw::application
{

ClipView::ClipView(const engine::timeline::TimelineClipRecord& record)
{
    update(record);
}

ClipView::~ClipView()
{
    // The one raw pointer owned here, null if no model was made; the QPointer members merely watch
    // objects owned elsewhere.
    delete effectsModel;
}

void ClipView::update(const engine::timeline::TimelineClipRecord& record)
{
    position_.store(record.position, std::memory_order_relaxed);
    sourceLength_.store(record.sourceLength, std::memory_order_relaxed);
    row_.store(record.row, std::memory_order_relaxed);
    timelineStart_.store(record.timelineStart, std::memory_order_relaxed);
    timelineLength_.store(record.timelineLength, std::memory_order_relaxed);
    stretchRatio_.store(record.stretchRatio, std::memory_order_relaxed);
    waveform_.store(record.waveformGenerator);
    beats_.store(record.beatGenerator);
    // The release pairs with the acquire in item(): a reader that gets this pointer also sees the
    // numbers stored above it.
    item_.store(record.item, std::memory_order_release);
    titleTagged_.store(record.titleTagged, std::memory_order_relaxed);
    // Both texts are converted before the lock is taken, which keeps readers waiting no longer
    // than a compare and a move. A record without a clip gives an empty path.
    QString title = common::stringToQString(record.displayTitle);
    QString path = record.item != nullptr ? common::stringToQString(record.item->path()) : QString();
    std::lock_guard<std::mutex> lock(titleLock_);
    if (title != title_)
        title_ = std::move(title);
    if (path != path_)
        path_ = std::move(path);
}

engine::timeline::TimelineClipRecord ClipView::record() const
{
    engine::timeline::TimelineClipRecord record;
    record.position = position();
    record.sourceLength = sourceLength();
    record.row = row();
    record.timelineStart = timelineStart();
    record.timelineLength = timelineLength();
    record.stretchRatio = stretchRatio();
    record.waveformGenerator = waveformGenerator();
    record.beatGenerator = beatGenerator();
    record.item = item();
    record.displayTitle = common::qStringToString(title());
    record.titleTagged = titleTagged();
    return record;
}

QString ClipView::title() const
{
    std::lock_guard<std::mutex> lock(titleLock_);
    return title_;
}

QString ClipView::path() const
{
    std::lock_guard<std::mutex> lock(titleLock_);
    return path_;
}

void ClipView::detach()
{
    // Just the pointers are cleared; position, lengths, row and title keep their last values.
    item_.store(nullptr, std::memory_order_release);
    waveform_.store(nullptr);
    beats_.store(nullptr);
}

} // namespace sw::application

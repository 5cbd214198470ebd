/*
 * Turns a library collection into clips during a drag and finds the caption titles that clips
 * show. A drag passes through pendingCollection_: the GUI thread reads the rows into plain
 * descriptions, then the worker takes them, builds the clips, adds them to the container and posts
 * the drag enter back to the GUI. Captions are cached in captionTitles_ under captionLock_, and a
 * thread other than the GUI's gets an empty title while the lookup is posted. The lookup asks the
 * library first and then the file's tags, which are read in the pool. The tag tables have no lock,
 * so they must stay on the GUI thread.
 */
#include "deck/timeline/TimelineCollections.h"

#include "common/FileNames.h"
#include "common/PostToThread.h"
#include "common/TextHelpers.h"
#include "deck/timeline/Timeline.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "library/CollectionTrack.h"
#include "library/Library.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackCollection.h"
#include "library/TrackTags.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QMetaObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtAlgorithms>
#include <QtDebug>

#include <algorithm>
#include <functional>

std::vector<CollectionClip> readCollectionClips(Library& library, const TrackCollection& collection, int baseRow)
{
    std::vector<CollectionClip> clips;
    const QList<CollectionTrack*> rows = library.collectionTracks(collection.id());
    const bool saved = collection.isTimeline();
    // Counts clips made, not rows read, so a skipped row leaves no gap in the layout. With baseRow
    // 2, made running from 0 to 4 gives rows 2, 3, 3, 4, 4.
    int made = 0;
    for (const CollectionTrack* row : rows) {
        const LibraryTrack* track = library.track(row->trackId);
        if (track == nullptr)
            continue;
        CollectionClip clip;
        clip.path = track->path();
        clip.position = std::max<int64_t>(row->position, 0);
        // A plain collection steps down one row for every second clip after the first.
        clip.row = saved ? row->timelineTrack : baseRow + (made + 1) / 2;
        if (saved) {
            clip.restore = true;
            clip.cutIn = row->startCut;
            clip.cutOut = row->endCut;
            clip.stretch = row->stretch;
            // Negative repeat lengths become 0, while the cuts above are copied as they are,
            // because a negative cut means the track's own start or end.
            clip.leftRepeatLength = std::max<int64_t>(row->leftLoopLength, 0);
            clip.rightRepeatLength = std::max<int64_t>(row->rightLoopLength, 0);
            clip.effects = row->fxParameterData();
        }
        clips.push_back(std::move(clip));
        ++made;
    }
    // The row objects are this function's to free. The clips hold their own copies by now, and the
    // rows must not be read after this.
    qDeleteAll(rows);
    return clips;
}

engine::timeline::TimelineItem* buildCollectionClip(const CollectionClip& clip, engine::cache::CacheSystem* cache,
                                                    ConnectionManager* connections)
{
    auto* item = new engine::timeline::TimelineItem(common::fileNameToString(clip.path), clip.position, clip.row, cache,
                                                    connections);
    // A plain collection's clip keeps what the constructor gave it; the cut, stretch and repeat
    // fields hold mere defaults then.
    if (!clip.restore)
        return item;
    // The end first: a start cut is held below the end cut.
    item->setCutOut(clip.cutOut < 0 ? item->sourceLength() : clip.cutOut);
    item->setCutIn(clip.cutIn < 0 ? 0 : clip.cutIn);
    item->setStretchRatio(clip.stretch);
    item->setLeftRepeatLength(clip.leftRepeatLength);
    item->setRightRepeatLength(clip.rightRepeatLength);
    // The map's key names the effect and its value holds that effect's parameter data. An effect
    // that cannot be made is skipped and the clip is kept without it.
    for (auto effect = clip.effects.constBegin(); effect != clip.effects.constEnd(); ++effect) {
        engine::fx::AudioEffectIf* made = item->addEffect(common::qStringToString(effect.key()));
        if (made != nullptr)
            restoreFxParameterData(*made, effect.value());
    }
    return item;
}

namespace
{

// The title decides: an artist without a title gives an empty caption, while a title without an
// artist stands alone. "A" and "B" give "A - B".
QString captionOf(const QString& artist, const QString& title)
{
    if (title.isEmpty())
        return {};
    return artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
}

} // namespace

// A null library, an empty path, an unknown track and an untitled track all give the same empty
// string, which knownCaptionTitle takes as the sign to try the file's tags.
QString libraryCaptionTitle(Library* library, const QString& path)
{
    if (library == nullptr || path.isEmpty())
        return {};
    const LibraryTrack* track = library->track(path);
    if (track == nullptr)
        return {};
    return captionOf(track->artist(), track->title());
}

QString taggedCaptionTitle(const TrackTags& tags)
{
    return captionOf(tags.artist.value_or(QString()), tags.title.value_or(QString()));
}

namespace sw::application
{

// The cached titles came from the previous library, so they are dropped together with it.
void Timeline::setLibrary(Library* library)
{
    library_ = library;
    forgetCaptionTitles();
}

// A library given through setLibrary wins. Otherwise the QML context property "library" is tried,
// and the result is null when there is no context or the property holds another type.
Library* Timeline::library() const
{
    if (library_ != nullptr)
        return library_;
    const QQmlContext* context = qmlContext(this);
    return context != nullptr
               ? qobject_cast<Library*>(context->contextProperty(QStringLiteral("library")).value<QObject*>())
               : nullptr;
}

std::vector<CollectionClip> Timeline::readCollectionClips(int collectionId, float x, float y)
{
    Library* lib = library();
    const TrackCollection* collection = lib != nullptr ? lib->collection(collectionId) : nullptr;
    if (collection == nullptr)
        return {};
    // In edit mode the clips start at the row under the pointer; otherwise they start at row 0.
    const int baseRow = isEditMode() ? static_cast<int>(controller_->pointerToTimeline(x, y, false).row) : 0;
    // The leading :: reaches the free function, which this method's own name would otherwise hide.
    return ::readCollectionClips(*lib, *collection, baseRow);
}

// Builds each clip, lists it as a drag item and adds it to the container, then returns those
// added. A stop between two clips still returns the ones made so far, which are in the container
// already.
std::vector<engine::timeline::TimelineItem*> Timeline::createCollectionItems(const std::vector<CollectionClip>& clips,
                                                                             const std::function<bool()>& stop)
{
    std::vector<engine::timeline::TimelineItem*> made;
    engine::timeline::TimelineContainer* timeline = container();
    if (timeline == nullptr)
        return made;
    if (onGuiThread()) {
        // Opening the tracks may read them: never while the GUI waits.
        qWarning() << "Collection clips are built on the clip loader's worker, not on the GUI thread";
        return made;
    }
    // This copy of the shared pointer keeps the lock and the gone flag alive for the worker even
    // if the view is destroyed while a track is being opened.
    const std::shared_ptr<DragWork> work = dragWork_;
    engine::cache::CacheSystem* cache = timeline->cacheSystem();
    ConnectionManager* connections = timeline->connectionManager();
    for (const CollectionClip& clip : clips) {
        // An empty stop function means the loop runs to the end.
        if (stop && stop())
            break;
        engine::timeline::TimelineItem* item =
            makeDetachable(work, [&clip, cache, connections] { return buildCollectionClip(clip, cache, connections); });
        if (item == nullptr) {
            // Only a view that let go of the worker makes no clip: it is not touched any more.
            std::lock_guard<std::mutex> lock(work->lock);
            if (work->gone)
                return {};
            continue;
        }
        // Marked as a preview before addItem, so the container does not hold the clip without that
        // mark.
        item->setPreview(true, false);
        {
            // The lock covers just the push, so the GUI thread does not wait on it while the
            // container takes the clip.
            std::lock_guard<std::mutex> guard(dragItemsLock_);
            dragItems_.push_back(item);
        }
        timeline->addItem(item, false);
        if (!timeline->isFirstItem(item) && snapToGrid_)
            item->requestTempoSync(false);
        made.push_back(item);
    }
    return made;
}

// Runs ahead of dragEnterCollection and leaves the descriptions for it. A second enter before they
// are picked up replaces the first one's clips.
void Timeline::interceptDragEnter(int collectionId, int x, int y)
{
    qDebug() << "intercept drag enter";
    std::vector<CollectionClip> clips = readCollectionClips(collectionId, static_cast<float>(x), static_cast<float>(y));
    std::lock_guard<std::mutex> guard(dragItemsLock_);
    pendingCollection_ = std::move(clips);
}

void Timeline::dragEnterCollection(int x, int y)
{
    // A leave queued behind an earlier enter raised the flag for that one: this enter starts afresh.
    abortDragItems_.store(false);
    // Swapping with an empty vector takes the clips out, so a repeated call finds none, and the
    // lock is free again before the slow building starts.
    std::vector<CollectionClip> clips;
    {
        std::lock_guard<std::mutex> guard(dragItemsLock_);
        clips.swap(pendingCollection_);
    }
    const std::vector<engine::timeline::TimelineItem*> made =
        createCollectionItems(clips, [this] { return abortDragItems_.load(); });
    qDebug() << "done with items";
    if (made.empty())
        return;
    postToGui([this, x, y] { guiDragEntered(x, y, true, true); });
    // The container and the drag items are looked up again when this runs, since either may have
    // gone since the clips were built.
    postToGui([this] {
        engine::timeline::TimelineContainer* attached = container_.load();
        if (attached != nullptr && !attached->hasNoActiveItems() && !dragItems().empty())
            tellDragOverClips(true);
    });
}

// The clips got their repeat lengths before they were in a container. The repeats themselves are
// made here, as updateRepeats takes the container.
void Timeline::makeDroppedRepeats(const std::vector<engine::timeline::TimelineItem*>& dropped)
{
    engine::timeline::TimelineContainer* timeline = container();
    if (timeline == nullptr)
        return;
    for (engine::timeline::TimelineItem* item : dropped) {
        if (item->leftRepeatLength() > 0 || item->rightRepeatLength() > 0)
            item->updateRepeats(timeline);
    }
}

// May be called from any thread. Off the GUI thread it returns a cached title or empty; on the GUI
// thread it does the lookup and fills the cache.
QString Timeline::captionTitle(const QString& path)
{
    if (path.isEmpty())
        return {};
    {
        std::lock_guard<std::mutex> guard(captionLock_);
        // An empty title counts as known too, so a track without one is not looked up on each
        // call.
        const auto known = captionTitles_.constFind(path);
        if (known != captionTitles_.constEnd())
            return known.value();
        if (!onGuiThread()) {
            // Repeated asks for one path share a single posted lookup; the entry is removed once
            // the title is stored.
            if (!captionLookups_.contains(path)) {
                captionLookups_.insert(path, true);
                common::postToThread(this, [this, path] {
                    // This call is on the GUI thread now, so it goes past the early return and
                    // does the real lookup.
                    const QString title = captionTitle(path);
                    if (!title.isEmpty()) {
                        changedAndRepaint();
                        clipViews_.updateTitle(); // the deck title may name the track now
                    }
                });
            }
            return {};
        }
    }
    Library* lib = library();
    if (lib != nullptr && watchedTrackModel_ == nullptr && lib->trackModel() != nullptr) {
        // A track added or retagged changes its caption: titles are looked up again.
        QAbstractItemModel* model = lib->trackModel();
        watchedTrackModel_ = model;
        connect(model, &QAbstractItemModel::rowsInserted, this, &Timeline::recheckCaptionTitles);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &Timeline::recheckCaptionTitles);
        connect(model, &QAbstractItemModel::dataChanged, this, &Timeline::recheckCaptionTitles);
        connect(model, &QAbstractItemModel::modelReset, this, &Timeline::recheckCaptionTitles);
    }
    const QString title = knownCaptionTitle(path);
    std::lock_guard<std::mutex> guard(captionLock_);
    // An empty result is stored as well. If a tag read is under way, its answer replaces it
    // through recheckCaptionTitles.
    captionTitles_.insert(path, title);
    captionLookups_.remove(path);
    return title;
}

// GUI thread, as the tag tables are read without a lock. Empty means either no title or a tag read
// not finished yet.
QString Timeline::knownCaptionTitle(const QString& path)
{
    const QString known = libraryCaptionTitle(library(), path);
    if (!known.isEmpty())
        return known;
    const auto read = tagTitles_.constFind(path);
    if (read != tagTitles_.constEnd())
        return read.value();
    // A read for this file is already under way, so no second one is started.
    if (tagReads_.contains(path))
        return {};
    // The library lacks the track (a file from a folder, a drop not added yet): its tags, as the library's tag
    // reader reads them for the browser's table, read off this thread; the answer comes back through the
    // application object, so a view that went in between is not touched.
    tagReads_.insert(path);
    // The pool thread just carries this pointer along; it is tested back on the application's
    // thread, where the view is used.
    QPointer<Timeline> view(this);
    common::startInPool([view, path] {
        const QString title = taggedCaptionTitle(readTrackTags(path));
        common::postToThread(QCoreApplication::instance(), [view, path, title] {
            if (view != nullptr)
                view->tagTitleRead(path, title);
        });
    });
    return {};
}

void Timeline::tagTitleRead(const QString& path, const QString& title)
{
    // Both tables are updated before the recheck, which finds the new title through them. An empty
    // title is kept so that the file is not read again.
    tagReads_.remove(path);
    tagTitles_.insert(path, title);
    if (title.isEmpty())
        return;
    recheckCaptionTitles();
}

void Timeline::recheckCaptionTitles()
{
    // Many changes in one turn (a scan's batch) make one look; only a caption that changed redraws the timeline.
    if (captionRecheckPosted_)
        return;
    captionRecheckPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the look, so a change that arrives from here on posts another one.
            captionRecheckPosted_ = false;
            // Works on a copy, so the lock is not held while the library is asked and other
            // threads can still read captions.
            QHash<QString, QString> known;
            {
                std::lock_guard<std::mutex> guard(captionLock_);
                known = captionTitles_;
            }
            QHash<QString, QString> changed;
            for (auto it = known.cbegin(); it != known.cend(); ++it) {
                const QString title = knownCaptionTitle(it.key());
                if (title != it.value())
                    changed.insert(it.key(), title);
            }
            if (changed.isEmpty())
                return;
            {
                std::lock_guard<std::mutex> guard(captionLock_);
                for (auto it = changed.cbegin(); it != changed.cend(); ++it)
                    captionTitles_.insert(it.key(), it.value());
            }
            changedAndRepaint();
            clipViews_.updateTitle();
        },
        Qt::QueuedConnection);
}

// The titles are looked up again as the repaint asks for them. Titles read from file tags are
// kept, since they do not depend on the library.
void Timeline::forgetCaptionTitles()
{
    {
        std::lock_guard<std::mutex> guard(captionLock_);
        captionTitles_.clear();
    }
    changedAndRepaint();
    clipViews_.updateTitle();
}

} // namespace sw::application

// The deck and the track library: saved timelines, the tempo a clip's analysis found, and play counts.

#include "deck/PlayerGear.h"

#include "common/TextHelpers.h"
#include "engine/DoubleBufferedList.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "library/CollectionModel.h"
#include "library/Library.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"

#include <QPointer>
#include <QQmlContext>
#include <QStringList>
#include <QtDebug>

#include <algorithm>

using engine::timeline::TimelineItem;

Library* PlayerGear::library() const
{
    if (services_.library != nullptr)
        return services_.library;
    if (rootContext_ == nullptr)
        return nullptr;
    return qobject_cast<Library*>(rootContext_->contextProperty(QStringLiteral("library")).value<QObject*>());
}

int PlayerGear::saveTimelineAs(QString name)
{
    Library* lib = library();
    if (lib == nullptr)
        return -1;
    const QModelIndex index = lib->addCollection(name, true);
    const TrackCollection* collection =
        index.isValid() ? static_cast<const TrackCollection*>(index.internalPointer()) : nullptr;
    if (collection == nullptr || collection->id() < 0)
        return -1;
    saveTimelineToCollection(collection->id(), false);
    return collection->id();
}

void PlayerGear::saveTimeline(int collectionId)
{
    Library* lib = library();
    if (lib == nullptr || !lib->collectionIndex(collectionId).isValid())
        return;
    saveTimelineToCollection(collectionId, true);
}

std::vector<PlayerGear::SavedClip> PlayerGear::collectSavedClips() const
{
    std::vector<SavedClip> clips;
    if (container_ == nullptr)
        return clips;
    // Only what is read from the clips happens under the reader count: no file or database work, so the clip list
    // can be committed meanwhile without waiting on them.
    DoubleBufferedList<TimelineItem*>::Reader reader(container_->items());
    for (TimelineItem* item : reader.list()) {
        // A repeat is stored as its source's repeat lengths; a drag preview is not part of the timeline yet.
        if (item == nullptr || item->repeatSource() != nullptr || item->isPreview())
            continue;
        SavedClip clip;
        clip.path = common::stringToQString(item->path());
        clip.position = item->position();
        clip.duration = item->sourceLength();
        clip.cutIn = item->cutIn();
        clip.cutOut = item->cutOut();
        clip.stretch = item->stretchRatio();
        clip.leftRepeatLength = item->leftRepeatLength();
        clip.rightRepeatLength = item->rightRepeatLength();
        clip.row = item->row();
        for (engine::fx::AudioEffectIf* effect : item->effects()) {
            if (effect == nullptr)
                continue;
            // An effect without automation still keeps its place.
            (void)clip.effects[common::stringToQString(effect->name())];
            collectFxParameterData(*effect, clip.effects);
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

void PlayerGear::saveTimelineToCollection(int collectionId, bool replace)
{
    Library* lib = library();
    if (lib == nullptr)
        return;
    std::vector<SavedClip> clips = collectSavedClips();
    const unsigned serial = ++saveSerials_[collectionId];
    QStringList missing;
    for (const SavedClip& clip : clips) {
        if (!lib->trackExists(clip.path) && !missing.contains(clip.path))
            missing.append(clip.path);
    }
    if (missing.isEmpty()) {
        writeSavedClips(collectionId, replace, clips);
        return;
    }
    // Reading the tags of the new files is file work: the library does it in the background and calls back here on
    // the GUI thread, where the rows are written. A newer save of the same collection wins.
    lib->addTracksInBackground(missing, this,
                               [this, collectionId, replace, serial, clips = std::move(clips)](const QList<QByteArray>&) {
                                   if (saveSerials_[collectionId] == serial)
                                       writeSavedClips(collectionId, replace, clips);
                               });
}

void PlayerGear::writeSavedClips(int collectionId, bool replace, const std::vector<SavedClip>& clips)
{
    Library* lib = library();
    if (lib == nullptr)
        return;
    if (replace) {
        const QModelIndex index = lib->collectionIndex(collectionId);
        if (!index.isValid())
            return;
        lib->clearCollection(collectionId);
        CollectionModel* model = lib->collectionModel();
        model->setData(index.siblingAtColumn(3), true, Qt::EditRole);
        model->submit();
    }
    for (const SavedClip& clip : clips) {
        const int trackId = lib->trackId(clip.path);
        if (trackId < 0) {
            qWarning().noquote() << "A clip of" << clip.path << "was not saved: the library could not add its file";
            continue;
        }
        lib->addTrackToCollection(collectionId, lib->trackPersistentId(trackId), clip.position, clip.duration,
                                  clip.cutIn, clip.cutOut, clip.stretch, clip.leftRepeatLength,
                                  clip.rightRepeatLength, clip.row, clip.effects);
    }
}

void PlayerGear::onItemBpmChange(double bpm, const String& path)
{
    // Notification thread: the library is written on the GUI thread only.
    onGuiThread([this, bpm, path = common::stringToQString(path)] {
        Library* lib = library();
        if (lib == nullptr)
            return;
        LibraryTrack* track = lib->track(path);
        if (track == nullptr)
            return;
        track->setTempo(bpm);
        if (LibraryTrackModel* model = lib->trackModel()) {
            model->trackChanged(track);
            model->submit();
        }
    });
}

QString PlayerGear::playedClipLocked(int64_t position)
{
    if (!playing_ || container_ == nullptr)
        return {};
    QString played;
    {
        DoubleBufferedList<TimelineItem*>::Reader reader(container_->items());
        const auto& items = reader.list();
        // Clips that left the timeline are forgotten, so a later clip at the same address counts again.
        std::erase_if(playedClips_, [&items](const TimelineItem* clip) {
            return std::find(items.begin(), items.end(), clip) == items.end();
        });
        for (TimelineItem* item : items) {
            if (item == nullptr || item->isPreview())
                continue;
            const int64_t start = item->timelineStart();
            if (position < start || position >= start + item->timelineLength())
                continue;
            // A repeat plays its source's track: the source counts.
            const TimelineItem* clip = item->repeatSource() != nullptr ? item->repeatSource() : item;
            if (std::find(playedClips_.begin(), playedClips_.end(), clip) != playedClips_.end())
                continue;
            playedClips_.push_back(clip);
            played = common::stringToQString(clip->path());
            break;
        }
    }
    return played;
}

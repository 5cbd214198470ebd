/*
 * The vector owns the clips and the deck is handed raw pointers to them, so both removal paths
 * take a clip off the deck before destroying it. The clips share one track file, written when the
 * first of them needs it.
 */
#pragma once

// A deck's timeline with clips of one generated track, for the tests of the timeline view.

#include "TimelineTestSupport.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <memory>
#include <vector>

namespace sw::application::test
{

class DeckFixture : public engine::timeline::test::TimelineFixture
{
  protected:
    static constexpr int64_t kTrackFrames = 44100;

    DeckFixture()
        : deck(&manager, cache.get())
    {
        deck.setSnapToGridEnabled(false);
    }
    // The clips leave the deck before the deck and the cache go.
    ~DeckFixture() override { removeAll(); }

    engine::timeline::TimelineItem& addClip(int64_t position, int row = 0)
    {
        clips.push_back(
            std::make_unique<engine::timeline::TimelineItem>(track(), position, row, cache.get(), &manager));
        deck.addItem(clips.back().get(), false);
        // The reference survives growth of the vector, since the clip itself is on the heap.
        return *clips.back();
    }
    void removeClip(engine::timeline::TimelineItem& clip)
    {
        for (auto it = clips.begin(); it != clips.end(); ++it) {
            if (it->get() == &clip) {
                deck.removeItem(&clip);
                clips.erase(it);
                // The erase has destroyed the clip and invalidated the iterator, so the loop must
                // end here.
                return;
            }
        }
    }
    void removeAll()
    {
        for (auto& clip : clips)
            deck.removeItem(clip.get());
        // With the vector emptied, a second call does nothing, as when a derived destructor has
        // already made one.
        clips.clear();
    }
    const String& track()
    {
        if (!trackWritten_) {
            trackPath_ = writeTrack("deck", kTrackFrames);
            trackWritten_ = true;
        }
        return trackPath_;
    }

    engine::timeline::TimelineContainer deck;
    std::vector<std::unique_ptr<engine::timeline::TimelineItem>> clips;

  private:
    String trackPath_{""};
    bool trackWritten_ = false;
};

} // namespace sw::application::test

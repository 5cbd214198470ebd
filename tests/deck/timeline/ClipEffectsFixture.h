#pragma once

// A deck's timeline whose clips can carry engine effects: the deck and its clips use the process's connection
// manager, where effects register their nodes, and the effect factories are registered.

#include "TimelineTestSupport.h"
#include "prisk/fx/FxFactoryRegistry.h"
#include "prisk/timeline/TimelineContainer.h"
#include "prisk/timeline/TimelineItem.h"

#include <memory>
#include <vector>

namespace sw::application::test
{

class ClipEffectsFixture : public prisk::timeline::test::TimelineFixture
{
  protected:
    static constexpr int64_t kTrackFrames = 100000;

    ClipEffectsFixture()
        : deck(nullptr, cache.get())
    {
        deck.setSnapToGridEnabled(false);
        std::vector<String> names;
        FxFactoryRegistry::instance()->listEffectNames(names, 2, 4);
        if (names.empty())
            FxFactoryRegistry::instance()->addStandardFactories();
    }
    ~ClipEffectsFixture() override
    {
        for (auto& clip : clips)
            deck.removeItem(clip.get());
        clips.clear();
    }

    prisk::timeline::TimelineItem& addClip(int64_t position, int row = 0)
    {
        if (track_.isEmpty())
            track_ = writeTrack("clip-effects", kTrackFrames);
        clips.push_back(std::make_unique<prisk::timeline::TimelineItem>(track_, position, row, cache.get(), nullptr));
        deck.addItem(clips.back().get(), false);
        return *clips.back();
    }

    prisk::timeline::TimelineContainer deck;
    std::vector<std::unique_ptr<prisk::timeline::TimelineItem>> clips;

  private:
    String track_{""};
};

} // namespace sw::application::test

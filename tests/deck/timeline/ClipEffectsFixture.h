#pragma once

// A deck's timeline whose clips can carry engine effects: the deck and its clips use the process's connection
// manager, where effects register their nodes, and the effect factories are registered.

#include "TimelineTestSupport.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <memory>
#include <vector>

namespace sw::application::test
{

class ClipEffectsFixture : public engine::timeline::test::TimelineFixture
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

    engine::timeline::TimelineItem& addClip(int64_t position, int row = 0)
    {
        if (track_.isEmpty())
            track_ = writeTrack("clip-effects", kTrackFrames);
        clips.push_back(std::make_unique<engine::timeline::TimelineItem>(track_, position, row, cache.get(), nullptr));
        deck.addItem(clips.back().get(), false);
        return *clips.back();
    }

    engine::timeline::TimelineContainer deck;
    std::vector<std::unique_ptr<engine::timeline::TimelineItem>> clips;

  private:
    String track_{""};
};

} // namespace sw::application::test

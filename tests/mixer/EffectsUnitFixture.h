#pragma once

// An effects unit in a private audio graph: its own connection manager and gear registry, the real engine effects
// made for that manager, sources of the test's own and a sink pulled like a sound device.

#include "MixerEngineFixture.h"

#include "mixer/EffectsModel.h"


namespace kestro::test
{

// One stereo impulse of height 1 at the first frame it is pulled, silence after; counts its periods.
class ImpulseNode : public engine::DataReadAbs
{
  public:
    ImpulseNode() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override
    {
        std::fill(buffer, buffer + bytes / static_cast<int>(sizeof(float)), 0.0f);
        if (runs.fetch_add(1, std::memory_order_relaxed) == 0 && bytes > 0) {
            buffer[0] = 1.0f;
            buffer[1] = 1.0f;
        }
        return bytes;
    }
    std::atomic<int> runs{0};
};

class EffectsUnitTest : public ::testing::Test
{
  protected:
    static constexpr int kFrames = 512;
    static constexpr int kBytes = kFrames * 2 * static_cast<int>(sizeof(float));

    void SetUp() override
    {
        connections = std::make_unique<ConnectionManager>();
        gears = std::make_unique<SourceGearRegistry>();
        engine = privateEngine(connections.get(), gears.get());
        unit = std::make_unique<EffectsModel>(engine, nullptr);
        connections->registerItem(&sink, &sink, true, false, String("Device"), 16, 2, 2);
        connections->connect(unit.get(), &sink);
    }

    void TearDown() override
    {
        if (unit != nullptr)
            unit->releaseEngine();
        for (engine::DataReadAbs* source : sources)
            connections->unregisterItem(source);
        connections->unregisterItem(&sink);
        unit.reset();
    }

    // A source of the fixture's, registered in the graph; routed to the unit by routedSource.
    template <typename Node, typename... Args> Node& addSource(Args&&... args)
    {
        auto node = std::make_unique<Node>(std::forward<Args>(args)...);
        Node& source = *node;
        owned.push_back(std::move(node));
        connections->registerItem(&source, &source, false, true, String("Source"), 33, 0, 2);
        sources.push_back(&source);
        return source;
    }
    template <typename Node, typename... Args> Node& routedSource(Args&&... args)
    {
        Node& source = addSource<Node>(std::forward<Args>(args)...);
        connections->connect(&source, unit.get());
        return source;
    }

    // `periods` periods of the sink, left channel only.
    std::vector<float> pull(int periods)
    {
        std::vector<float> left;
        std::vector<float> buffer(2 * kFrames);
        for (int i = 0; i < periods; ++i) {
            position += kFrames;
            sink.setPosition(position);
            sink.read(buffer.data(), kBytes);
            for (int frame = 0; frame < kFrames; ++frame)
                left.push_back(buffer[2 * frame]);
        }
        return left;
    }

    [[nodiscard]] QStringList chainNames() const
    {
        QStringList names;
        for (MixerEffect* effect : unit->effects())
            names.append(effect->getName());
        return names;
    }
    [[nodiscard]] QStringList engineNames() const
    {
        QStringList names;
        for (engine::fx::AudioEffectIf* effect : unit->engineChain())
            names.append(QString::fromUtf8(effect->name().c_str()));
        return names;
    }
    [[nodiscard]] bool wired(engine::DataReadAbs* from, engine::DataReadAbs* to)
    {
        int64_t lastRead = 0;
        return connections->findConnection(from, to, lastRead);
    }
    // The graph runs summing node -> chain in list order -> "Effects", and nothing skips a link.
    void expectGraphFollowsChain()
    {
        std::vector<engine::DataReadAbs*> nodes{unit->summingNode()};
        for (engine::fx::AudioEffectIf* effect : unit->engineChain())
            nodes.push_back(EffectsModel::nodeOf(effect));
        nodes.push_back(unit.get());
        for (size_t i = 0; i + 1 < nodes.size(); ++i) {
            EXPECT_TRUE(wired(nodes[i], nodes[i + 1])) << "link " << i;
            for (size_t j = i + 2; j < nodes.size(); ++j)
                EXPECT_FALSE(wired(nodes[i], nodes[j])) << i << " skips to " << j;
        }
    }
    void enableAll()
    {
        for (MixerEffect* effect : unit->effects())
            effect->setBypass(false);
    }
    // Writes a description value as the panel does.
    void setFromUi(const QString& effect, const QString& parameter, const QVariant& value)
    {
        unit->getEffect(effect)->getParameterByName(parameter)->setGlobalPropertyValue(0, value, true);
    }
    [[nodiscard]] double engineValue(const QString& effect, const char* name)
    {
        return unit->engineEffect(effect)->getParameter(String(name)).storedValue();
    }

    std::unique_ptr<ConnectionManager> connections;
    std::unique_ptr<SourceGearRegistry> gears;
    MixerEngineContext engine;
    std::unique_ptr<EffectsModel> unit;
    SinkNode sink;
    std::vector<engine::DataReadAbs*> sources;
    std::vector<std::unique_ptr<engine::DataReadAbs>> owned;
    int64_t position = 0;
};

} // namespace kestro::test

// The mixer's and the effects unit's GUI-thread guards: the routing hooks, the chain edits, the plug-in load and the
// shut-down stop the program when another thread calls them. The hooks are reached the way a wrong caller would reach
// them: by routing a source from another thread (the connection manager runs them on the thread that changes the
// graph).

#include "EffectsUnitFixture.h"
#include "MixerEngineFixture.h"
#include "support/ThreadGuardDeath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro::test
{
namespace
{

using ::testing::AllOf;
using ::testing::HasSubstr;

// assert()'s line names the function and the condition.
::testing::Matcher<const std::string&> guardMessage(const char* function)
{
    // Both substrings have to be in the child's error output, so a failed assertion in another
    // method, or of another condition in the same method, does not pass for the guard. The wording
    // around the condition is that of glibc's assert().
    return AllOf(HasSubstr(function), HasSubstr("Assertion `isGuiThread()' failed"));
}

class MixerThreadGuardDeathTest : public MixerEngineTest,
                                  public ::testing::WithParamInterface<GuardCase<MixerThreadGuardDeathTest>>
{
  public:
    // Static, because the list is needed before a fixture object exists; each lambda is later
    // handed the fixture of its own test.
    static std::vector<GuardCase<MixerThreadGuardDeathTest>> cases()
    {
        using Test = MixerThreadGuardDeathTest;
        return {
            {"inputConnected",
             [](Test& test) {
                 // The deck is made on the test's thread, so the routing is the one step left for
                 // the other thread.
                 Deck& deck = test.addDeck();
                 callOffThread([&] { test.route(deck); });
             }},
            {"inputDisconnected",
             [](Test& test) {
                 // The source is routed on the test's thread first: there has to be a connection
                 // to take away, and making it must not trip the guard of inputConnected.
                 Deck& deck = test.routedDeck();
                 callOffThread([&] { test.unroute(deck); });
             }},
            {"shutdown",
             [](Test& test) {
                 test.routedDeck();
                 callOffThread([&] { test.mixer->shutdown(); });
             }},
        };
    }

  protected:
    void SetUp() override
    {
        MixerEngineTest::SetUp();
        // Where assert() is compiled out, no call would stop, and the death expected below could
        // not happen.
        KESTRO_DEATH_TEST_NEEDS_ASSERTS(kAssertsKept);
    }

    ChildTempFolder childTemp;
};

TEST_P(MixerThreadGuardDeathTest, CallFromAnotherThreadStops)
{
    // For the first case this gives "MixerModel::inputConnected(". The operation must therefore be
    // the method's exact name, and the parenthesis keeps it from matching a longer name with the
    // same beginning.
    const std::string function = std::string("MixerModel::") + GetParam().operation + "(";
    // The whole lambda, preparation included, runs in the death test's child process. The parent's
    // fixture stays as SetUp left it.
    EXPECT_DEATH(GetParam().call(*this), guardMessage(function.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Guards, MixerThreadGuardDeathTest, ::testing::ValuesIn(MixerThreadGuardDeathTest::cases()),
                         guardCaseName<MixerThreadGuardDeathTest>);

class EffectsThreadGuardDeathTest : public EffectsUnitTest,
                                    public ::testing::WithParamInterface<GuardCase<EffectsThreadGuardDeathTest>>
{
  public:
    static std::vector<GuardCase<EffectsThreadGuardDeathTest>> cases()
    {
        using Test = EffectsThreadGuardDeathTest;
        return {
            {"inputConnected",
             [](Test& test) {
                 ImpulseNode& source = test.addSource<ImpulseNode>();
                 callOffThread([&] { test.connections->connect(&source, test.unit.get()); });
             }},
            {"inputDisconnected",
             [](Test& test) {
                 ImpulseNode& source = test.routedSource<ImpulseNode>();
                 callOffThread([&] { test.connections->disconnect(&source, test.unit.get()); });
             }},
            {"addEffect", [](Test& test) { callOffThread([&] { test.unit->addEffect(QStringLiteral("Flanger")); }); }},
            {"removeEffect",
             [](Test& test) {
                 test.unit->addEffect(QStringLiteral("Flanger"));
                 callOffThread([&] { test.unit->removeEffect(QStringLiteral("Flanger")); });
             }},
            {"moveEffect",
             [](Test& test) {
                 // Two effects are needed for moveEffect(0, 1) to name two existing places, so
                 // that the indices give no reason of their own to fail.
                 test.unit->addEffect(QStringLiteral("Flanger"), -1);
                 test.unit->addEffect(QStringLiteral("Delay"), -1);
                 callOffThread([&] { test.unit->moveEffect(0, 1); });
             }},
            {"loadVstPlugin",
             [](Test& test) {
                 // No plug-in is needed at this path: only the guard's message passes the case, so
                 // an ordinary failure to load would not be taken for it.
                 callOffThread([&] { test.unit->loadVstPlugin(QStringLiteral("/no/such/plugin.so")); });
             }},
            {"releaseEngine",
             [](Test& test) {
                 test.unit->addEffect(QStringLiteral("Flanger"));
                 callOffThread([&] { test.unit->releaseEngine(); });
             }},
        };
    }

  protected:
    void SetUp() override
    {
        EffectsUnitTest::SetUp();
        KESTRO_DEATH_TEST_NEEDS_ASSERTS(kAssertsKept);
    }

    ChildTempFolder childTemp;
};

TEST_P(EffectsThreadGuardDeathTest, CallFromAnotherThreadStops)
{
    // The unit's guards report under EffectsModel, so the text looked for is, for example,
    // "EffectsModel::addEffect(".
    const std::string function = std::string("EffectsModel::") + GetParam().operation + "(";
    EXPECT_DEATH(GetParam().call(*this), guardMessage(function.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Guards, EffectsThreadGuardDeathTest, ::testing::ValuesIn(EffectsThreadGuardDeathTest::cases()),
                         guardCaseName<EffectsThreadGuardDeathTest>);

} // namespace
} // namespace kestro::test

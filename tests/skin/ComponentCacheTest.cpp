#include "skin/ComponentCache.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace skin::test
{
namespace
{

const QUrl kTiny("qrc:/test/Tiny.qml");
const QUrl kOther("qrc:/test/Other.qml");

// Each case makes its own engines; the cache is emptied after each.
class ComponentCacheTest : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "test_skin";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv); // lives for the process
        }
    }
    void TearDown() override { ComponentCache::clear(); }

    // The value of `property` of a new object of `component`.
    static QVariant created(QQmlComponent* component, const char* property)
    {
        std::unique_ptr<QObject> object(component->create());
        return object ? object->property(property) : QVariant();
    }
};

TEST_F(ComponentCacheTest, SameUrlGivesTheSameComponentUntilCleared)
{
    ASSERT_NE(ComponentCache::instance(), nullptr);
    EXPECT_EQ(ComponentCache::instance(), ComponentCache::instance());
    QQmlEngine engine;
    QQmlComponent* tiny = ComponentCache::component(&engine, kTiny);
    ASSERT_NE(tiny, nullptr);
    ASSERT_EQ(tiny->status(), QQmlComponent::Ready) << tiny->errorString().toStdString();
    EXPECT_EQ(tiny->parent(), nullptr);
    EXPECT_EQ(created(tiny, "answer"), QVariant(42));
    EXPECT_EQ(ComponentCache::component(&engine, kTiny), tiny);

    QQmlComponent* other = ComponentCache::component(&engine, kOther);
    ASSERT_NE(other, tiny);
    EXPECT_EQ(created(other, "name"), QVariant("other"));

    QPointer<QQmlComponent> first(tiny);
    ComponentCache::clear();
    EXPECT_TRUE(first.isNull()) << "clear() deletes the components";
    QQmlComponent* rebuilt = ComponentCache::component(&engine, kTiny);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->status(), QQmlComponent::Ready);
    EXPECT_EQ(created(rebuilt, "answer"), QVariant(42));
}

// Another engine gets the first engine's component while that engine lives; once it is gone, a new component is
// built with the engine that asks.
TEST_F(ComponentCacheTest, ComponentsBelongToTheFirstEngineWhileItLives)
{
    auto firstEngine = std::make_unique<QQmlEngine>();
    QQmlEngine secondEngine;
    QQmlComponent* tiny = ComponentCache::component(firstEngine.get(), kTiny);
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(ComponentCache::component(&secondEngine, kTiny), tiny);
    EXPECT_EQ(tiny->engine(), firstEngine.get());

    QPointer<QQmlComponent> dropped(tiny);
    firstEngine.reset();
    EXPECT_TRUE(dropped.isNull()) << "the components of a destroyed engine are deleted with it";
    QQmlComponent* rebuilt = ComponentCache::component(&secondEngine, kTiny);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->engine(), &secondEngine);
    EXPECT_EQ(created(rebuilt, "answer"), QVariant(42));
}

// The cache never reloads: a component that failed to load stays as it is, for the caller to check.
TEST_F(ComponentCacheTest, KeepsAFailedComponentAndRefusesANullEngine)
{
    QQmlEngine engine;
    const QUrl missing("qrc:/test/Missing.qml");
    QQmlComponent* failed = ComponentCache::component(&engine, missing);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->status(), QQmlComponent::Error);
    EXPECT_EQ(ComponentCache::component(&engine, missing), failed);

    EXPECT_EQ(ComponentCache::component(nullptr, kOther), nullptr);
    EXPECT_EQ(ComponentCache::component(nullptr, missing), failed) << "a cached component needs no engine";
}

} // namespace
} // namespace skin::test

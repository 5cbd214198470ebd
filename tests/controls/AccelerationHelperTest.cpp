/*
 * Exercises how mouse motion is handed to registered listeners, both on the calling thread and on
 * the helper's own reader thread. Motion enters through move() or through a virtual source made by
 * a factory when a widget is set; listeners write what they get to a shared, locked log that the
 * tests compare and empty. The later tests pin the thread rules: a removal waits for a delivery
 * running on another thread, after which the listener may be deleted. Feeding threads must end
 * before the reader is stopped, because stopping it deletes the source they write to.
 */
#include "controls/AccelerationHelper.h"
#include "platform/input/VirtualMouseSource.h"
#include "support/Waiting.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using kestro::test::eventually;
using kestro::test::Gate;
using os::hwaccel::AcceleratedMouseEventIf;
using sw::application::AccelerationHelper;

namespace
{

// The defaulted comparison lets a test compare a whole sequence of deliveries, order included, in
// one expectation.
struct Delivery
{
    std::string listener;
    int32_t dx;
    int32_t dy;
    bool operator==(const Delivery&) const = default;
};

// The deliveries of every listener of a test, in the order they happened.
class DeliveryLog
{
  public:
    void add(const Delivery& delivery)
    {
        std::lock_guard<std::mutex> guard(lock_);
        deliveries_.push_back(delivery);
    }
    // Swapping under the lock empties the log in the same step, so no delivery is lost or seen
    // twice and the next expectation starts from nothing.
    std::vector<Delivery> take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<Delivery> taken;
        taken.swap(deliveries_);
        return taken;
    }
    std::size_t size()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return deliveries_.size();
    }

  private:
    // Guards deliveries_, which a reader thread may extend while the test thread polls size().
    std::mutex lock_;
    std::vector<Delivery> deliveries_;
};

// Logs what it receives, then runs its action (which may change the helper or the values it was given).
class Listener : public AcceleratedMouseEventIf
{
  public:
    Listener(std::string name, DeliveryLog& log)
        : name_(std::move(name))
        , log_(log)
    {}
    // Logging comes before the action, so the log holds the values as received even when the
    // action overwrites them.
    void mouseEvent(int32_t* dx, int32_t* dy) override
    {
        log_.add({name_, *dx, *dy});
        if (action)
            action(dx, dy);
    }
    // Not guarded by a lock: set it before the listener is registered or while no delivery can be
    // running.
    std::function<void(int32_t*, int32_t*)> action;

  private:
    std::string name_;
    // Held by reference, so the log must outlive the listener.
    DeliveryLog& log_;
};

// Delivers on the calling thread, so a test can read the log straight after it. The parameters are
// copies, and a listener that writes through the pointers changes nothing for the caller.
void move(AccelerationHelper& helper, int32_t dx, int32_t dy)
{
    helper.mouseEvent(&dx, &dy);
}

TEST(AccelerationHelper, CallsListenersInRegistrationOrderWithTheSameValues)
{
    AccelerationHelper helper(nullptr);
    DeliveryLog log;
    Listener a("a", log);
    Listener b("b", log);
    a.action = [](int32_t* dx, int32_t* dy) { *dx = 0, *dy = 0; }; // must not reach b
    helper.addListener(&a);
    helper.addListener(&b);
    move(helper, 3, -2);
    EXPECT_EQ(log.take(), (std::vector<Delivery>{{"a", 3, -2}, {"b", 3, -2}}));

    helper.removeListener(&a);
    move(helper, 5, 7);
    EXPECT_EQ(log.take(), (std::vector<Delivery>{{"b", 5, 7}}));

    helper.removeListener(&a); // not registered any more: nothing changes
    helper.addListener(nullptr);
    move(helper, 1, 1);
    EXPECT_EQ(log.take(), (std::vector<Delivery>{{"b", 1, 1}}));
}

TEST(AccelerationHelper, RemoveTakesOnlyTheFirstEntryOfATwiceRegisteredListener)
{
    AccelerationHelper helper(nullptr);
    DeliveryLog log;
    Listener a("a", log);
    Listener b("b", log);
    helper.addListener(&a);
    helper.addListener(&b);
    helper.addListener(&a);
    // The list a, b, a becomes b, a. Had the last entry been taken instead, the log below would
    // start with "a".
    helper.removeListener(&a);
    move(helper, 1, 2);
    EXPECT_EQ(log.take(), (std::vector<Delivery>{{"b", 1, 2}, {"a", 1, 2}}));
}

TEST(AccelerationHelper, ListenersChangedDuringADeliveryKeepTheLoopWhole)
{
    AccelerationHelper helper(nullptr);
    DeliveryLog log;
    Listener a("a", log);
    Listener b("b", log);
    Listener c("c", log);
    Listener d("d", log);
    // a removes itself and adds d; b removes c, which comes after it.
    a.action = [&](int32_t*, int32_t*) {
        // The list goes from a, b, c to b, c, d during this call, yet b is neither skipped nor
        // called twice, and d has to wait for the next motion.
        helper.removeListener(&a);
        helper.addListener(&d);
    };
    // A removal made from inside a delivery must return without waiting for that delivery to end,
    // or this thread would wait for itself. Since c has not had its turn yet, it gets no call.
    b.action = [&](int32_t*, int32_t*) { helper.removeListener(&c); };
    helper.addListener(&a);
    helper.addListener(&b);
    helper.addListener(&c);
    move(helper, 1, 0);
    EXPECT_EQ(log.take(), (std::vector<Delivery>{{"a", 1, 0}, {"b", 1, 0}}));
    b.action = nullptr;
    move(helper, 2, 0);
    EXPECT_EQ(log.take(), (std::vector<Delivery>{{"b", 2, 0}, {"d", 2, 0}}));
}

// A motion source that notes its making and deleting in the test's record.
class RecordedSource : public platform::input::VirtualMouseSource
{
  public:
    RecordedSource(int number, std::vector<std::string>& record)
        : VirtualMouseSource(true)
        , number_(number)
        , record_(record)
    {
        record_.push_back("make " + std::to_string(number_));
    }
    ~RecordedSource() override { record_.push_back("delete " + std::to_string(number_)); }

  private:
    int number_;
    std::vector<std::string>& record_;
};

TEST(AccelerationHelper, SetWidgetReplacesTheReaderOldOneFirst)
{
    // Declared before the helper so that it outlives the sources, whose destructors still write to
    // it.
    std::vector<std::string> record; // GUI thread only: sources are made and deleted there
    std::vector<QWidget*> widgetsSeen;
    // Borrowed pointer: the helper owns the source and deletes it at the next setWidget() or
    // stopReader().
    RecordedSource* latest = nullptr;
    int made = 0;
    AccelerationHelper helper([&](QWidget* widget) {
        widgetsSeen.push_back(widget);
        auto source = std::make_unique<RecordedSource>(++made, record);
        latest = source.get();
        return source;
    });
    DeliveryLog log;
    Listener listener("l", log);
    helper.addListener(&listener);

    QWidget first;
    QWidget second;
    helper.setWidget(&first);
    ASSERT_NE(helper.reader(), nullptr);
    EXPECT_EQ(helper.widget(), &first);
    helper.setWidget(&second);
    // "delete 1" comes before "make 2", so two sources never exist side by side.
    EXPECT_EQ(record, (std::vector<std::string>{"make 1", "delete 1", "make 2"}));
    EXPECT_EQ(widgetsSeen, (std::vector<QWidget*>{&first, &second}));
    EXPECT_EQ(helper.widget(), &second);

    // The new reader delivers the new source's motion on its own thread.
    ASSERT_NE(helper.reader(), nullptr);
    EXPECT_TRUE(helper.reader()->running());
    latest->addMotion(4, -9);
    // Delivery happens on the reader's thread, so the test has to wait for the entry before taking
    // it.
    ASSERT_TRUE(eventually([&] { return log.size() >= 1; }));
    EXPECT_EQ(log.take(), (std::vector<Delivery>{{"l", 4, -9}}));

    helper.stopReader();
    EXPECT_EQ(helper.reader(), nullptr);
    EXPECT_EQ(record.back(), "delete 2");
    helper.stopReader(); // again: nothing left to stop

    helper.setWidget(nullptr);
    EXPECT_EQ(helper.reader(), nullptr);
    EXPECT_EQ(record.size(), 4u) << "no source is made without a widget";
}

TEST(AccelerationHelper, RemoveListenerWaitsForADeliveryOnAnotherThread)
{
    AccelerationHelper helper(nullptr);
    Gate gate;
    gate.close();
    std::atomic<bool> removed{false};
    std::atomic<int> callsAfterRemoval{0};
    DeliveryLog log;
    Listener held("held", log);
    // Runs on the reader thread and blocks at the closed gate, which keeps the delivery unfinished
    // for as long as the test needs.
    held.action = [&](int32_t*, int32_t*) {
        if (removed.load())
            ++callsAfterRemoval;
        gate.pass();
    };
    helper.addListener(&held);

    std::thread reader([&] { move(helper, 1, 1); });
    // The reader must be inside the listener before the removal starts; otherwise the removal
    // could win and have nothing to wait for.
    ASSERT_TRUE(gate.waitForArrivals(1));
    std::atomic<bool> removeReturned{false};
    std::thread remover([&] {
        helper.removeListener(&held);
        // Set after removeListener() has returned, so a call that sees it true is certain to have
        // begun too late.
        removed.store(true);
        removeReturned.store(true);
    });
    // The delivery is held inside the listener: removeListener() cannot return meanwhile.
    EXPECT_FALSE(eventually([&] { return removeReturned.load(); }, std::chrono::milliseconds(100)));
    // Opening has to come before the joins: the reader waits at the gate and the remover waits for
    // the reader.
    gate.open();
    remover.join();
    reader.join();
    move(helper, 2, 2);
    EXPECT_EQ(callsAfterRemoval.load(), 0);
    EXPECT_EQ(log.take(), (std::vector<Delivery>{{"held", 1, 1}}));
}

TEST(AccelerationHelper, ListenerRemovedAndDeletedWhileTheReaderDeliversIsNeverCalledAgain)
{
    platform::input::VirtualMouseSource* source = nullptr;
    AccelerationHelper helper([&](QWidget*) {
        auto made = std::make_unique<platform::input::VirtualMouseSource>(true);
        source = made.get();
        return made;
    });
    QWidget window;
    helper.setWidget(&window);
    ASSERT_NE(source, nullptr);

    DeliveryLog log;
    std::atomic<bool> stopFeeding{false};
    // Steady motion makes the removals below fall at varying points of a delivery.
    std::thread feeder([&] {
        while (!stopFeeding.load()) {
            source->addMotion(1, 1);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 20; ++round) {
        auto listener = std::make_unique<Listener>("r", log);
        std::atomic<bool> removed{false};
        std::atomic<int> callsAfterRemoval{0};
        std::atomic<int> calls{0};
        listener->action = [&](int32_t*, int32_t*) {
            ++calls;
            if (removed.load())
                ++callsAfterRemoval;
        };
        helper.addListener(listener.get());
        // Two calls show that deliveries to this listener are under way, so the removal competes
        // with a busy reader.
        ASSERT_TRUE(eventually([&] { return calls.load() >= 2; })) << "round " << round;
        helper.removeListener(listener.get());
        removed.store(true);
        listener.reset(); // a later call would use a deleted listener
        // Leaves the reader time to make a stray call, which the counter would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(callsAfterRemoval.load(), 0) << "round " << round;
        log.take();
    }
    // The feeder uses the source through a bare pointer, so it is joined before stopReader()
    // deletes that source.
    stopFeeding.store(true);
    feeder.join();
    helper.stopReader();
}

TEST(AccelerationHelper, InstanceIsOneHelperForTheProcess)
{
    // The other tests here build helpers of their own, so the shared one has been given no widget
    // by them.
    AccelerationHelper* first = AccelerationHelper::instance();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(AccelerationHelper::instance(), first);
    EXPECT_EQ(first->reader(), nullptr) << "no reader before the main window is given";
}

} // namespace

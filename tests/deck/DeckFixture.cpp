/*
 * Drives a PlayerGear by hand against a fake device and a recording window, so that a test decides
 * when events are handled and when the device advances. pump turns only the event loop; runUntil
 * also runs device periods, which waits on playback need. The load helpers wait for a playing item
 * and then empty the journal, so a test starts with the lines of its own actions.
 */
#include "DeckFixture.h"

#include "../workspace/FakeDeviceListModel.h"
#include "controllers/mapping/WheelMode.h"
#include "engine/StreamInfo.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/timeline/BpmGrid.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kestro::test
{

using engine::timeline::TimelineItem;

void RecordingWindow::note(const QString& line)
{
    // A call from another thread is counted and still journaled.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        ++offGuiThread;
    journal_.append(line);
}

void RecordingWindow::setButtonState(const QString& id, const QVariant& state)
{
    note(QStringLiteral("button %1 %2").arg(id, state.toString()));
}

void RecordingWindow::invokeContentMethod(const QString& method, const QVariant& value)
{
    // A map has no useful toString, so only its action and control ids are written.
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        note(QStringLiteral("method %1 %2=%3")
                 .arg(method, map.value("actionId").toString(), map.value("controlId").toString()));
        return;
    }
    note(QStringLiteral("method %1 %2").arg(method, value.toString()));
}

void RecordingWindow::callUtilityWindowFunction(const QString& windowId, const QString& function,
                                                const QVariant& argument)
{
    note(QStringLiteral("utility %1 %2 %3").arg(windowId, function, argument.toString()));
}

DeckFixture::DeckFixture()
{
    // Must come before makeGear, whose loadSettings would otherwise pick up values left by an
    // earlier test.
    QSettings().clear();
    gear = makeGear();
    device = std::make_unique<engine::timeline::test::FakeDevice>(deck());
    // Lets start-up events finish, then throws their journal lines away.
    settle();
    take();
}

DeckFixture::~DeckFixture()
{
    // The device was built on the gear's deck and has to go first. The primed items hold pointers
    // to the cache and the manager, so they are released here, while those members still exist.
    device.reset();
    gear.reset();
    primed.clear();
    QCoreApplication::processEvents();
}

std::unique_ptr<PlayerGear> DeckFixture::makeGear(int typeIndex)
{
    PlayerGear::Services services;
    services.connections = &manager;
    services.cache = cache.get();
    services.registry = &registry;
    services.library = library;
    // Captured as a pointer by value: a reference to this local would dangle once makeGear
    // returns.
    QStringList* lines = &journal;
    services.makeDeviceListModel = [lines](MidilearnStateCallbackIf*, os::mapping::ActionCallbackIf*,
                                           os::mapping::LearningStatusCallbackIf*, int,
                                           int) -> DeviceListModelIf* { return new FakeDeviceListModel({}, lines); };
    auto made = std::make_unique<PlayerGear>(typeIndex, nullptr, nullptr, nullptr, services);
    // The window is set first, so that anything loadSettings and initialize report has somewhere
    // to go.
    made->setWindowFace(&window);
    made->loadSettings();
    made->initialize();
    return made;
}

// Checks the condition after each round of events and gives up after 20 seconds, returning false
// instead of hanging the test run.
bool DeckFixture::pump(const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        QCoreApplication::processEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void DeckFixture::settle()
{
    // Several rounds, because handling one event may post another.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QStringList DeckFixture::take()
{
    QStringList lines = journal;
    journal.clear();
    return lines;
}

QStringList DeckFixture::lightsOf(const QStringList& lines, bool canSetCue)
{
    QStringList lights;
    for (const QString& line : lines) {
        // The blank after 1723 keeps longer numbers such as 17230 from matching.
        if (!canSetCue && line.startsWith(QLatin1String("sendActionLight 1723 ")))
            continue;
        if (line.startsWith(QLatin1String("sendActionLight")) || line.startsWith(QLatin1String("setToggleState")))
            lights.append(line);
    }
    return lights;
}

// A negative count means a limit of 20 seconds; otherwise at most that many periods run. The check
// after the loop catches what the last period brought about, and with 0 periods it is the only
// one.
bool DeckFixture::runUntil(const std::function<bool()>& condition, int periods)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; periods < 0 ? std::chrono::steady_clock::now() < giveUp : i < periods; ++i) {
        QCoreApplication::processEvents();
        if (condition())
            return true;
        device->period();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    QCoreApplication::processEvents();
    return condition();
}

bool DeckFixture::seekAndWait(int64_t position)
{
    deck().requestSeek(position, 0.0f);
    return runUntil([&] { return deck().playPosition() == position; });
}

// A failed ASSERT leaves only this helper, so the calling test carries on unless it checks for
// fatal failures itself.
void DeckFixture::loadOne(int64_t frames)
{
    gear->loadUrls({plainTrack("one", frames)});
    ASSERT_TRUE(pump([&] { return !gear->isEmpty(); }));
    // The Reader lives for a single check and is gone before the next device period runs.
    ASSERT_TRUE(runUntil([&] {
        ::DoubleBufferedList<TimelineItem*>::Reader reader(deck().items());
        return !reader.list().empty() && reader.list().front()->playMode() == TimelineItem::kPlaying;
    }));
    settle();
    take();
}

void DeckFixture::loadBeats()
{
    // At 120 BPM a beat lasts 22050 frames, so the track holds 80 beats.
    gear->loadUrls({tempoTrack("beats", 80 * 22050, 120.0f)});
    ASSERT_TRUE(pump([&] { return !gear->isEmpty(); }));
    ASSERT_TRUE(runUntil([&] {
        ::DoubleBufferedList<TimelineItem*>::Reader reader(deck().items());
        return !reader.list().empty() && reader.list().front()->playMode() == TimelineItem::kPlaying &&
               deck().grid().baseBpm() == 120.0;
    }));
    settle();
    take();
}

void DeckFixture::standAt(int64_t position)
{
    ASSERT_TRUE(seekAndWait(position));
    // The stream info is waited for separately, since it may trail the play position.
    ASSERT_TRUE(runUntil([&] { return deck().currentStreamInfo().position() == position; }));
}

QUrl DeckFixture::plainTrack(const std::string& name, int64_t frames)
{
    return QUrl::fromLocalFile(QString::fromUtf8(writeTrack(name, frames).c_str()));
}

QUrl DeckFixture::tempoTrack(const std::string& name, int64_t frames, float bpm)
{
    const String path = writeTrack(name, frames);
    auto item = std::make_unique<TimelineItem>(path, 0, 0, cache.get(), &manager);
    // The item must be ready before its beats are replaced below.
    EXPECT_TRUE(eventually([&] { return item->isReady(); }));
    auto* beats = dynamic_cast<engine::cache::BeatGenerator*>(item->fetchBeatGenerator());
    EXPECT_NE(beats, nullptr);
    if (beats != nullptr) {
        // Fractions are dropped: 120 BPM gives 22050 frames, 128 gives 20671 instead of 20671.875.
        // The tempo must be above zero.
        const auto interval = static_cast<int64_t>(44100.0 * 60.0 / bpm);
        std::vector<int64_t>& list = beats->beats().beginEdit();
        list.clear();
        for (int64_t beat = 0; beat < frames; beat += interval)
            list.push_back(beat);
        beats->beats().commit();
        beats->setBpm(bpm);
    }
    // Keeps the item with the edited beats alive until the fixture is torn down.
    primed.push_back(std::move(item));
    return QUrl::fromLocalFile(QString::fromUtf8(path.c_str()));
}

} // namespace kestro::test

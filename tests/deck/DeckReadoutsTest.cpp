// What a deck's window shows against what its timeline plays: the real deck gear and its real window with the deck's
// QML in an offscreen workspace, driven through the skin's own controls (the pitch fader, the range, loop and key-lock
// buttons), a controller's actions and a new binding, each time with the pitch, tempo, range, loop length and
// key-lock read-outs compared with the engine's state.
#include "../engine/timeline/TimelineTestSupport.h"
#include "../workspace/FakeDeviceListModel.h"
#include "controllers/mapping/Actions.h"
#include "deck/PlayerGear.h"
#include "deck/PlayerWindow.h"
#include "deck/timeline/TimelineQmlTypes.h"
#include "engine/cache/CacheSystem.h"
#include "engine/timeline/TimelineContainer.h"
#include "support/ControlMakers.h"
#include "support/WorkspaceFixture.h"
#include "workspace/SourceGearRegistry.h"

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace
{

using os::mapping::Actions;

class DeckReadoutsTest : public kestro::test::WorkspaceTest
{
  protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        if (IsSkipped())
            return;
        static const bool registered = [] {
            sw::application::registerTimelineQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
        cache = engine::timeline::test::makeTimelineCache(nullptr);
        QSettings().remove(gearSettingsGroup(GEARTYPE_PLAYER, 0));
        PlayerGear::Services services;
        services.connections = &connections;
        services.cache = cache.get();
        services.registry = &registry;
        services.makeDeviceListModel = kestro::test::recordingDeviceList(nullptr);
        gear = std::make_unique<PlayerGear>(0, nullptr, nullptr, nullptr, services);
        gear->loadSettings();
        gear->initialize();
        window = bind();
    }
    void TearDown() override
    {
        if (gear)
            gear->setWindow(nullptr);
        window.reset();
        gear.reset();
        if (cache)
            cache->shutdown();
        WorkspaceTest::TearDown();
    }

    // A deck window on the workspace, bound to the gear as the window manager binds one.
    std::unique_ptr<PlayerWindow> bind()
    {
        auto made = std::make_unique<PlayerWindow>(&manager(), QColor("#0d9aac"));
        made->setParentItem(manager().sceneItem());
        made->setPosition(QPointF(100, 50));
        gear->setWindow(made.get());
        made->setGear(gear.get());
        made->loadSettings();
        settle();
        return made;
    }

    [[nodiscard]] engine::timeline::TimelineContainer& deck() const { return *gear->timelineContainer(); }
    [[nodiscard]] QQuickItem* item(const char* name) const
    {
        return kestro::test::findItem(qobject_cast<QQuickItem*>(window->content()), QString::fromLatin1(name));
    }
    [[nodiscard]] QVariant shown(const char* property) const
    {
        return window->contentProperty(QString::fromLatin1(property));
    }
    [[nodiscard]] QString text(const char* name) const
    {
        QQuickItem* found = item(name);
        return found != nullptr ? found->property("text").toString() : QStringLiteral("<no item>");
    }

    // The deck's pitch in percent as the engine plays it: its playback rate, or with key lock its stretch factor.
    [[nodiscard]] double enginePitch() const
    {
        const double factor = deck().isKeylockOn() ? deck().stretchFactor() : deck().playbackRate();
        return (factor - 1.0) * 100.0;
    }
    static QString pitchText(double percent)
    {
        const double shownPercent = std::round(percent * 100.0) / 100.0;
        return (shownPercent < 0.0 ? QStringLiteral("\u2212") : QStringLiteral("+")) +
               QString::number(std::fabs(shownPercent), 'f', 2) + QLatin1Char('%');
    }

    // Every mismatch between the window's read-outs and the engine, in words; empty when they agree.
    [[nodiscard]] QStringList mismatches() const
    {
        QStringList found;
        auto differ = [&found](const QString& what, const QVariant& shownValue, const QVariant& engineValue) {
            found << QStringLiteral("%1 shows %2, the deck has %3")
                         .arg(what, shownValue.toString(), engineValue.toString());
        };
        const double pitch = enginePitch();
        if (std::fabs(shown("pitch").toDouble() - pitch) > 1e-4)
            differ(QStringLiteral("pitch"), shown("pitch"), pitch);
        if (text("pitchText") != pitchText(pitch))
            differ(QStringLiteral("pitch text"), text("pitchText"), pitchText(pitch));
        // The fader's handle stands where the pitch lies in the range (down is faster).
        QQuickItem* fader = item("pitchFader");
        QQuickItem* handle = item("pitchHandle");
        if (fader != nullptr && handle != nullptr) {
            const double range = gear->pitchRange();
            const double fraction = std::clamp(0.5 + pitch / (2.0 * range), 0.0, 1.0);
            const double y = fraction * (fader->height() - handle->height());
            if (std::fabs(handle->y() - y) > 0.5)
                differ(QStringLiteral("the fader's handle at y"), handle->y(), y);
        } else {
            found << QStringLiteral("no pitch fader or handle");
        }
        if (shown("pitchRange").toInt() != gear->pitchRange())
            differ(QStringLiteral("pitch range"), shown("pitchRange"), gear->pitchRange());
        const QString range = QStringLiteral("\u00b1%1").arg(gear->pitchRange());
        if (text("pitchRangeButton") != range)
            differ(QStringLiteral("pitch range button"), text("pitchRangeButton"), range);
        const QString loop = PlayerGear::loopLengthName(gear->loopLengthIndex());
        if (text("loopLengthText") != loop)
            differ(QStringLiteral("loop length"), text("loopLengthText"), loop);
        const bool keylock = shown("buttonStates").toMap().value(QStringLiteral("ACTION_KEYLOCK")).toBool();
        if (keylock != deck().isKeylockOn())
            differ(QStringLiteral("key lock"), keylock, deck().isKeylockOn());
        // The tempo the deck plays at: its grid's tempo at its pitch, once it has one.
        if (gridShown_) {
            const double bpm = deck().gridBpm() * (1.0 + pitch / 100.0);
            const QString tempo = QString::number(bpm, 'f', 2);
            if (text("tempoText") != tempo)
                differ(QStringLiteral("tempo"), text("tempoText"), tempo);
            const QString track = QString::number(deck().gridBpm(), 'f', 2) + QStringLiteral(" BPM");
            if (text("trackTempoText") != track)
                differ(QStringLiteral("track tempo"), text("trackTempoText"), track);
        }
        return found;
    }
    // Waits until the read-outs show the engine's state (the deck answers on a later turn of the event loop).
    [[nodiscard]] QStringList agreeEventually()
    {
        kestro::test::eventually([this] {
            QCoreApplication::processEvents();
            return mismatches().isEmpty();
        });
        return mismatches();
    }

    // The skin's gestures, at points of an item.
    QPoint at(QQuickItem* target, double x, double y) const { return target->mapToScene(QPointF(x, y)).toPoint(); }
    void press(QQuickItem* target, double x, double y)
    {
        QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, at(target, x, y));
    }
    void moveTo(QQuickItem* target, double x, double y) { QTest::mouseMove(view.get(), at(target, x, y)); }
    void release(QQuickItem* target, double x, double y)
    {
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, at(target, x, y));
    }
    void click(const char* name)
    {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier,
                          at(target, target->width() / 2, target->height() / 2));
    }

    ConnectionManager connections;
    std::unique_ptr<engine::cache::CacheSystem> cache;
    SourceGearRegistry registry;
    std::unique_ptr<PlayerGear> gear;
    std::unique_ptr<PlayerWindow> window;
    bool gridShown_ = false;
};

// Each way the deck's state changes, one after another on the same deck: after each, every read-out shows what the
// engine plays. The fader's gestures go through the window's own pitch fader, whose handle moves only when the deck
// answers.
TEST_F(DeckReadoutsTest, EveryReadOutShowsTheEnginesStateAfterEveryChange)
{
    ASSERT_TRUE(agreeEventually().isEmpty()) << agreeEventually().join('\n').toStdString();
    QQuickItem* fader = item("pitchFader");
    ASSERT_NE(fader, nullptr);
    const double middle = fader->width() / 2;
    auto faderY = [fader](double fraction) { return 7 + fraction * (fader->height() - 14); };

    const struct Case
    {
        const char* what;
        std::function<void()> act;
        // What the deck must then play (NAN: not checked), beside the read-outs agreeing with it.
        double pitch;
    } cases[] = {
        {"a press beside the handle moves the deck there",
         [&] {
             press(fader, middle, faderY(0.25));
             release(fader, middle, faderY(0.25));
         },
         -4.0},
        {"a drag from the handle follows the pointer",
         [&] {
             QQuickItem* handle = item("pitchHandle");
             const double grab = handle->y() + handle->height() / 2;
             press(fader, middle, grab);
             moveTo(fader, middle, grab + 10);
             moveTo(fader, middle, faderY(0.8));
             release(fader, middle, faderY(0.8));
         },
         4.8},
        {"a double click brings the deck back to its own tempo",
         [&] { QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::NoModifier, at(fader, middle, faderY(0.9))); }, 0.0},
        {"the range button steps the range", [&] { click("pitchRangeButton"); }, NAN},
        {"a press at the top of the wider range",
         [&] {
             press(fader, middle, faderY(0.0));
             release(fader, middle, faderY(0.0));
         },
         -16.0},
        {"the loop length buttons step the length",
         [&] {
             click("loopLongerButton");
             click("loopLongerButton");
             click("loopShorterButton");
         },
         NAN},
        {"the key-lock button keeps the tempo and locks the key", [&] { click("keylockButton"); }, -16.0},
        {"a press with the key locked",
         [&] {
             press(fader, middle, faderY(0.75));
             release(fader, middle, faderY(0.75));
         },
         8.0},
        {"a controller's pitch fader", [&] { gear->handleAction(kestro::test::fader(Actions::ACTION_PITCH, 0.25)); },
         -8.0},
        {"a controller's range button",
         [&] {
             gear->handleAction(kestro::test::button(Actions::ACTION_PITCHRANGE, true));
             gear->handleAction(kestro::test::button(Actions::ACTION_PITCHRANGE, false));
         },
         -8.0},
        {"a controller's loop length",
         [&] { gear->handleAction(kestro::test::button(Actions::ACTION_LOOP_LENGTH_DEC, true)); }, NAN},
        {"a controller's fixed loop",
         [&] { gear->handleAction(kestro::test::button(Actions::ACTION_LOOP1 + 7, true)); }, NAN},
        {"a controller's bend holds a step above the pitch",
         [&] { gear->handleAction(kestro::test::button(Actions::ACTION_PITCHBEND_INC, true)); }, NAN},
        {"and lets go", [&] { gear->handleAction(kestro::test::button(Actions::ACTION_PITCHBEND_INC, false)); }, -8.0},
        {"a controller's key lock", [&] { gear->handleAction(kestro::test::button(Actions::ACTION_KEYLOCK, true)); },
         -8.0},
        {"a controller's tempo fader",
         [&] {
             gear->handleAction(kestro::test::fader(Actions::ACTION_BPM, 0.75));
             gridShown_ = true;
         },
         -8.0},
    };
    for (const Case& c : cases) {
        c.act();
        const QStringList wrong = agreeEventually();
        EXPECT_TRUE(wrong.isEmpty()) << c.what << ":\n" << wrong.join('\n').toStdString();
        // A gesture lands on whole pixels: within one pixel's pitch of the point aimed at.
        const double pixel = 2.0 * gear->pitchRange() / (fader->height() - 14);
        if (!std::isnan(c.pitch)) {
            EXPECT_NEAR(enginePitch(), c.pitch, pixel) << c.what;
        }
    }
    EXPECT_EQ(gear->pitchRange(), 32);
    EXPECT_EQ(text("loopLengthText"), QStringLiteral("4"));
    EXPECT_FALSE(deck().isKeylockOn());
}

// A window bound to a deck that already plays at another pitch, range and loop length (its window rebuilt or bound
// again) shows that at once, not its own defaults.
TEST_F(DeckReadoutsTest, ANewBindingShowsWhatTheDeckAlreadyPlays)
{
    gear->handleAction(kestro::test::button(Actions::ACTION_PITCHRANGE, true));
    gear->handleAction(kestro::test::fader(Actions::ACTION_PITCH, 0.75));
    gear->handleAction(kestro::test::button(Actions::ACTION_LOOP_LENGTH_INC, true));
    gear->handleAction(kestro::test::button(Actions::ACTION_KEYLOCK, true));
    settle();
    gear->setWindow(nullptr);
    window.reset();
    window = bind();
    const QStringList wrong = agreeEventually();
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    EXPECT_NEAR(enginePitch(), 8.0, 0.05);
    EXPECT_EQ(shown("pitchRange").toInt(), 16);
}

} // namespace

#pragma once

// The deck gear's test bench: a real timeline with the timeline tests' own connection manager and track cache,
// generated tracks (some with a known tempo), the gear's window replaced by a recorder, and its controller lights
// recorded through the options' device list. Window calls and lights land in one journal, in the order the GUI
// thread applies them.

#include "../engine/timeline/TimelineTestSupport.h"
#include "controllers/mapping/Control.h"
#include "deck/PlayerGear.h"
#include "deck/PlayerWindowIf.h"
#include "support/ControlMakers.h"
#include "workspace/SourceGearRegistry.h"

#include <QStringList>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class Library;

namespace engine::timeline
{
class TimelineItem;
}

// Journal lines in test messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kestro::test
{

// The deck window as the gear sees it: every call becomes a journal line ("button ACTION_PLAY true", "pitch 6.6",
// "method setLoopRoll true", ...). Calls off the GUI thread are counted.
class RecordingWindow : public PlayerWindowIf
{
  public:
    explicit RecordingWindow(QStringList& journal)
        : journal_(journal)
    {}

    void setButtonState(const QString& id, const QVariant& state) override;
    void invokeContentMethod(const QString& method, const QVariant& value) override;
    void setPitch(double percent) override { note(QStringLiteral("pitch %1").arg(percent)); }
    void setTempo(double bpm) override { note(QStringLiteral("tempo %1").arg(bpm)); }
    void setLoopLength(const QString& name) override { note(QStringLiteral("loopLength ") + name); }
    void setSnapToGrid(bool enabled) override { note(QStringLiteral("snap %1").arg(enabled)); }
    void setPitchRange(int range) override { note(QStringLiteral("pitchRange %1").arg(range)); }
    void setEditMode(bool editMode) override
    {
        editMode_ = editMode;
        note(QStringLiteral("editMode %1").arg(editMode));
    }
    [[nodiscard]] bool getEditMode() const override { return editMode_; }
    void callUtilityWindowFunction(const QString& windowId, const QString& function, const QVariant& argument) override;
    void bringToFrontAndToggleMaximized() override { note(QStringLiteral("maximize")); }

    std::atomic<int> offGuiThread{0};

  private:
    void note(const QString& line);

    QStringList& journal_;
    bool editMode_ = false;
};

class DeckFixture : public engine::timeline::test::TimelineFixture
{
  public:
    DeckFixture();
    ~DeckFixture() override;

    // A published-like gear: constructed, settings read, initialised, window replaced by the recorder.
    std::unique_ptr<PlayerGear> makeGear(int typeIndex = 0);
    [[nodiscard]] engine::timeline::TimelineContainer& deck() { return *gear->timelineContainer(); }

    // Processes the GUI thread's events until `condition` holds (false after 20 s).
    bool pump(const std::function<bool()>& condition);
    // Processes what is queued now (and what that queues in turn).
    void settle();
    // The journal lines since the last take, and clearing it.
    QStringList take();
    // The journal after the GUI thread applied what the gear queued, and clearing it.
    QStringList shown()
    {
        settle();
        return take();
    }
    // The same without the can-set-cue light, which the position notifications of a stopped deck also change.
    QStringList shownWithoutCanSetCue()
    {
        QStringList lines = shown();
        lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("sendActionLight 1723 ")); });
        return lines;
    }
    // Journal lines that are lights ("sendActionLight <action> <value>") or toggle states ("setToggleState <action>
    // <section> <type index> <on>"); without the can-set-cue light, which position notifications also change, when
    // `canSetCue` is false.
    [[nodiscard]] static QStringList lightsOf(const QStringList& lines, bool canSetCue = true);

    // A loaded deck: one clip of `frames` frames at 0, the filled notification applied; the fake device pulls it.
    void loadOne(int64_t frames = 10 * 44100);
    // A clip of a 120 BPM track (a beat every 22,050 frames) at the start of the deck, the grid at its tempo.
    void loadBeats();
    // Seeks to `position` and waits until the period information shows it (loops are computed from it).
    void standAt(int64_t position);
    // Runs device periods until the position reaches `position` (the seek applied), pumping the GUI thread.
    bool seekAndWait(int64_t position);
    // Runs device periods until `condition` holds, pumping the GUI thread in between: at most `periods` periods, or
    // with a negative count for up to 20 s (a loaded machine decodes late).
    bool runUntil(const std::function<bool()>& condition, int periods = -1);

    // A track whose analysis is done with beats from 0 every 60 / bpm seconds (the clip made for it is kept, so that
    // every later clip of the track shares its analysis and is ready at once).
    QUrl tempoTrack(const std::string& name, int64_t frames, float bpm);
    QUrl plainTrack(const std::string& name, int64_t frames);

    QStringList journal;
    RecordingWindow window{journal};
    SourceGearRegistry registry;
    Library* library = nullptr; // given to the gears makeGear makes
    std::vector<std::unique_ptr<engine::timeline::TimelineItem>> primed;
    std::unique_ptr<PlayerGear> gear;
    std::unique_ptr<engine::timeline::test::FakeDevice> device;
};

} // namespace kestro::test

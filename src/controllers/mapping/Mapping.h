#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/LightFeedback.h"
#include "controllers/mapping/MapLight.h"
#include "controllers/mapping/MapSubmap.h"
#include "controllers/mapping/MidiMessage.h"
#include "controllers/mapping/PreservedXml.h"
#include "controllers/mapping/SubmapCallbacks.h"
#include "controllers/mapping/ValueAnimation.h"
#include "controllers/mapping/XmlHelper.h"
#include "os/thread/CriticalSection.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace os::mapping
{

// One controller mapping file in memory: for one device and mapping name, the submaps (bindings and light rules per
// gear kind and index), the value animations (the built-in "BLINK" first) and the reset message.
//
// Threads: one recursive lock per mapping guards everything in it; every operation below takes it, and a caller may
// hold it over a sequence of operations with lock()/unlock() (std::lock_guard<Mapping> works). Lookups run on device
// threads, edits and light requests mostly on the GUI thread. The changed callbacks run after a change, on the
// changing thread, once the lock is free again (when a caller held it over a sequence, once at its last unlock);
// owners post to their own thread from there.
class Mapping : public SubmapCallbackIf, public XmlHelper
{
  public:
    // An empty mapping (reset message 0/1/0/0, the "BLINK" animation) filled from the file at the path. A missing,
    // unreadable, oversized or malformed file leaves it empty; all but a missing file are logged (XmlHelper).
    Mapping(const String& filePathP, const String& deviceNameP, const String& mappingNameP);
    // Saves (not forced): a changed mapping reaches its file at the latest here.
    ~Mapping() override;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    void lock();
    void unlock();

    [[nodiscard]] bool hasAnimation(const String& name) override;
    void findControls(int action, int type, int index, std::vector<Control>& out) override;

    // Offers the message to every binding of the submaps of that type and index, in list order (each binding
    // updates its state in place), and appends copies of those that report a match.
    void findControlsForMessage(const MidiLayeredMessage& incoming, int type, int index, std::vector<Control>& out);
    // The first animation named by the light for the message's value; none when the light names none or the name
    // is unknown.
    [[nodiscard]] std::optional<ValueAnimation> animationFor(const MapLight& light,
                                                             const MidiLayeredActionMessage& message);
    // Stores a copy of the binding in the first submap of that type and index (a new submap "default" when there is
    // none). Marks the mapping changed.
    void setControl(const Control& control, int type, int index);
    // Removes the binding with the same id from every submap of that type and index. Marks the mapping changed.
    void clearControl(const Control& control, int type, int index);
    // Removes every binding of the action from those submaps. Marks the mapping changed.
    void removeAction(int action, int type, int index);
    // Puts the binding in the place of the first one with the same id in those submaps (the editor's change of a
    // binding's messages). Marks the mapping changed and returns true when there was one; else changes nothing.
    bool replaceControl(const Control& control, int type, int index);
    // The on state of every button binding of the action in those submaps; not a change of the mapping.
    void setToggleState(int action, int type, int index, bool on);
    // The identifying message of every binding in those submaps, in order.
    void messagesOf(int type, int index, std::vector<MidiLayeredActionMessage>& out);
    // Every light of every submap, in order. The pointers stay valid while the caller holds the lock.
    void allLights(std::vector<MapLight*>& out);

    // Light output for a binding's state: the lights whose input side the binding's message passes play their
    // animation or send their value; when none does and no light has the message on its output side, the message
    // itself is echoed (127 on, 0 off).
    void sendControlLight(LightMessageIf* target, int type, int index, const Control& control);
    // Light output for an action value reported by a gear: from the states of the action's bindings when it has
    // any, else from the lights whose input side names the action.
    // The value is remembered per action, type and index, for sendCurrentLights.
    void sendActionLight(LightMessageIf* target, int action, int value, int type, int index);
    // Light output of the current state to a target that just attached (a controller plugged in again): every
    // action value reported for that type and index so far, and the lights of the button bindings that are on.
    void sendCurrentLights(LightMessageIf* target, int type, int index);
    // Asks the light player to send the last lights of these elements again on each of `layerCount` layers.
    void resendLights(const std::vector<MidiMessage>& messages, int layerCount);
    // Drops every queued light and running animation of the target; waits for the light player's pass in progress,
    // so it never runs under this mapping's lock. The target (a mapper going away) no longer receives messages.
    void removeLightTarget(LightMessageIf* target);

    // Writes the file when the mapping was changed or `force` is set: a sibling is written and renamed over the
    // file, so a failure (logged) leaves the old file whole. True when the file was written. Saving does not clear
    // the changed mark; it clears the unsaved one unless a change came while the file was written. The file is written
    // outside the lock, so save is not called while holding it.
    bool save(bool force);
    // The file's bytes as save() writes them.
    [[nodiscard]] QByteArray toBytes();
    // Makes this mapping a copy of the source (a template): its name, reset message, changed mark, submaps and
    // animations; the device, mapping name, file path and changed callbacks stay. The copy counts as not saved and
    // the changed callbacks run. Not called while holding either lock.
    void copyFrom(Mapping& source);

    // Each owner adds its own callback and removes it before it goes away; the id names it. Removal waits for a
    // call of it that runs on another thread, so it is not made while holding this mapping's lock.
    int addChangedCallback(std::function<void()> callback);
    void removeChangedCallback(int id);

    // Read access; the caller holds the lock while it uses what it got.
    [[nodiscard]] const String& filePath() const { return filePath_; }
    [[nodiscard]] const String& deviceName() const { return deviceName_; }
    [[nodiscard]] const String& mappingName() const { return mappingName_; }
    [[nodiscard]] const String& name() const { return name_; }
    [[nodiscard]] const MidiMessage& resetMessage() const { return reset_; }
    [[nodiscard]] const std::vector<std::unique_ptr<MapSubmap>>& submaps() const { return submaps_; }
    [[nodiscard]] const std::vector<ValueAnimation>& animations() const { return animations_; }
    // Changed by setControl, clearControl or removeAction since it was read (saving keeps the mark).
    [[nodiscard]] bool isChanged();
    // Changed since it was read or last written.
    [[nodiscard]] bool hasUnsavedChanges();

  private:
    void read();
    void readElements(const xmlNode* root);
    void markChanged();
    void runChangedCallbacks();
    template <typename Visit> void forSubmaps(int type, int index, Visit visit);

    os::thread::CriticalSection lock_;
    int lockDepth_ = 0;
    bool notifyPending_ = false;

    bool changed_ = false;
    bool unsaved_ = false;
    uint64_t changeCount_ = 0; // counts changes, so a save knows whether its snapshot is still the latest
    std::mutex saveMutex_;
    String filePath_;
    String deviceName_;
    String mappingName_;
    String name_{""};
    std::vector<std::unique_ptr<MapSubmap>> submaps_;
    std::vector<ValueAnimation> animations_;
    struct ReportedValue
    {
        int action;
        int type;
        int index;
        int value;
    };
    std::vector<ReportedValue> reported_; // the last value of each action a gear reported, under the lock
    MidiMessage reset_{0, 1, 0, 0};
    bool resetRead_ = false;          // the file had a "reset" element (else one is written only when set)
    PreservedXml preserved_;          // the file's comments and unknown elements inside "mapping"
    PreservedXml prologue_;           // its comments before "mapping"
    const char animationsAnchor_ = 0; // where the comments before the animations go

    std::mutex callbacksMutex_;
    std::recursive_mutex callingMutex_; // held while callbacks run
    int nextCallbackId_ = 1;
    std::vector<std::pair<int, std::shared_ptr<std::function<void()>>>> callbacks_;
};

} // namespace os::mapping

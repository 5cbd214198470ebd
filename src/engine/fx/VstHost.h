#pragma once

#include "base/primitives/String.h"
#include "os/thread/CriticalSection.h"
#include "platform/vst/VstAbi.h"
#include "platform/vst/VstEditorWindow.h"
#include "platform/vst/VstLibrary.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace engine::fx
{

class VSTWrapperEffectCallbacksIf;

// One sub-plug-in that a shell plug-in lists.
struct VstShellEntry
{
    char name[64]; // cut to 63 characters
    int64_t id;
};

// Runs one VST 2 plug-in for one VstWrapper: loads its library, creates and initialises the instance, answers its
// host callback, processes audio through it, opens its editor and unloads it.
//
// Life of a plug-in: load() (or loadFirst()) opens its library once, creates and initialises one instance and leaves
// it as created, not yet resumed; addInstance() may create a second instance from the same library (a wrapper that
// runs a mono plug-in once per side); setSampleRate() may follow; start() resumes every instance (effMainsChanged 1,
// then effStartProcess) and hands them to the audio thread; unload() takes them back from the audio thread, waits
// until process() has left them, closes the editor, suspends the instances that were resumed (effStopProcess, then
// effMainsChanged 0; a fresh or already suspended instance gets neither), closes them and releases the library. An
// instance is never called by process() while it is suspended, and never suspended or closed while process() is
// inside it. Parameter values set through the host reach every instance, and a change the first instance reports
// (its editor's) is copied to the others.
//
// Threads and locks:
// - load, unload, checkShell, setSampleRate, start and openEditor: one thread at a time (the GUI thread). They take
//   the host's lock, except while openEditor and unload wait for the editor's thread.
// - setPluginParameter and the getters: any thread but the audio thread; they take the host's lock.
// - The editor's thread calls the plug-in's editor under the host's lock.
// - AudioPass, process() and isRunning(): the audio thread (one thread at a time). No lock, no allocation: the
//   running instances are handed over through an atomic count, and a pass counter tells unload when the audio thread
//   has left them. What the caller reads and writes inside a pass stays unchanged while the pass sees the
//   instances running.
// - The host callback runs on whatever thread the plug-in calls from; it takes no lock and allocates nothing.
class VstHost : private platform::vst::VstEditorClient
{
  public:
    static constexpr int kBlockSize = 512;
    static constexpr float kDefaultSampleRate = 44100.0f;
    static constexpr int kTextBytes = platform::vst::kHostTextBytes;
    static constexpr int kMaxInstances = 2;

    // Audio thread: one pass over the running instances. While any pass that saw them is open, they stay running and
    // whatever the caller hands them stays in place (unload and setSampleRate wait for the pass to end).
    class AudioPass
    {
      public:
        explicit AudioPass(VstHost& host) noexcept;
        ~AudioPass();
        AudioPass(const AudioPass&) = delete;
        AudioPass& operator=(const AudioPass&) = delete;
        // How many instances run (0 when none: process nothing).
        [[nodiscard]] int instances() const noexcept { return instancesM; }
        // The replacing process of instance `instance` (below instances()) on at most kBlockSize frames.
        void process(int instance, float** inputs, float** outputs, int32_t frames) const noexcept;

      private:
        VstHost& hostM;
        int instancesM;
    };

    // `callbacks` is borrowed; it outlives the host.
    explicit VstHost(VSTWrapperEffectCallbacksIf* callbacks);
    ~VstHost() override;
    VstHost(const VstHost&) = delete;
    VstHost& operator=(const VstHost&) = delete;

    // Loads the plug-in file at `path`, creating the sub-plug-in `shellId` of a shell (0 for a plain plug-in), runs
    // the initialisation sequence and leaves it as created (not resumed). False, with lastError() saying why, when a
    // plug-in is loaded already or the file is no usable plug-in (then nothing stays loaded).
    [[nodiscard]] bool load(const String& path, int64_t shellId);
    // Loads the plug-in file at `path` as load() does; for a shell, its first sub-plug-in. The library is opened once,
    // and the instance created to ask whether it is a shell is the one kept when it is not.
    [[nodiscard]] bool loadFirst(const String& path);
    // Creates, initialises and registers one more instance of the loaded plug-in (at most kMaxInstances), before
    // start(). False, with lastError() saying why, without a plug-in, once started, at the limit, or when the
    // plug-in refuses or shows other channel counts; the instances loaded stay.
    [[nodiscard]] bool addInstance();
    // Takes the plug-in from the audio thread, closes its editor, suspends its instances when they were resumed,
    // closes them and releases the library. Nothing when none is loaded.
    void unload();
    // Lists the sub-plug-ins of the shell plug-in at `path` into `entries` (at most `capacity`): their number, 0 for
    // a plug-in that is no shell, -1 when the file is no usable plug-in. The instance made for asking is closed and
    // the library released again.
    [[nodiscard]] int checkShell(const String& path, VstShellEntry* entries, int capacity);
    // Sends the rate (Hz) to the loaded plug-in; a running plug-in is taken from the audio thread and suspended
    // around it. Nothing without a plug-in.
    void setSampleRate(int rate);
    // Resumes the loaded instances and hands them to the audio thread. False without a plug-in.
    bool start();
    // The plug-in's setParameter entry (normalised value). Nothing without a plug-in.
    void setPluginParameter(int32_t index, float value);
    // Opens the plug-in's editor in a window of its own. False without a plug-in, while the window is on screen, when
    // the plug-in has no editor or there is no display. A window the user closed from the desktop (or that lost its
    // display connection) is destroyed and the editor opens in a new one.
    [[nodiscard]] bool openEditor();

    // Why the last load() failed (empty after a success).
    [[nodiscard]] String lastError() const;
    [[nodiscard]] bool isLoaded() const;
    [[nodiscard]] int instances() const;
    [[nodiscard]] int numInputs() const;
    [[nodiscard]] int numOutputs() const;
    [[nodiscard]] int numPrograms() const;
    [[nodiscard]] int numParams() const;
    [[nodiscard]] int vstVersion() const;
    [[nodiscard]] int category() const;
    [[nodiscard]] bool canDoubleReplacing() const;
    [[nodiscard]] float sampleRate() const;
    [[nodiscard]] String effectName() const;
    [[nodiscard]] String vendor() const;
    [[nodiscard]] String product() const;
    // Asked from the plug-in: a parameter's name, and its normalised value (0 without a plug-in).
    [[nodiscard]] String parameterName(int32_t index) const;
    [[nodiscard]] float parameterValue(int32_t index) const;
    // The plug-in's text for a parameter's value: its display followed by its unit label ("-6.0 dB"); empty without
    // a plug-in.
    [[nodiscard]] String parameterText(int32_t index) const;
    // Whether the loaded plug-in has an editor of its own.
    [[nodiscard]] bool hasEditor() const;
    // The editor's window while it exists; null otherwise. GUI thread.
    [[nodiscard]] const platform::vst::VstEditorWindow* editorWindow() const { return editorM.get(); }

    // Audio thread. Whether a started plug-in is handed over.
    [[nodiscard]] bool isRunning() const noexcept { return runningM.load(std::memory_order_relaxed) != 0; }
    // Audio thread. One pass that runs the first instance's replacing process on `frames` (at most kBlockSize)
    // frames: `inputs` and `outputs` hold numInputs / numOutputs channel pointers. False, with nothing done, when no
    // plug-in is running.
    bool process(float** inputs, float** outputs, int32_t frames) noexcept;

    // The callback handed to every plug-in's entry point.
    static intptr_t hostCallback(platform::vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float opt);

  private:
    using Text = std::array<char, kTextBytes>;

    // platform::vst::VstEditorClient (editor thread)
    void editorOpen(unsigned long window) override;
    bool editorRect(int& width, int& height) override;
    void editorIdle() override;
    void editorClose() override;

    // The first instance's dispatcher; 0 without a plug-in. Caller holds lockM.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;
    // Every instance's dispatcher.
    void dispatchAll(int32_t opcode, int32_t index = 0, intptr_t value = 0, float opt = 0.0f) const;
    // A text request into `text`, cleared first and terminated after.
    void dispatchText(int32_t opcode, int32_t index, Text& text) const;
    // Opens the library; false with lastErrorM set.
    bool openLibrary(platform::vst::VstLibrary& library, const String& path);
    // Calls the open library's entry point with `shellId` as the current id. Null with lastErrorM set (the library
    // stays open).
    platform::vst::AEffect* createInstance(platform::vst::VstLibrary& library, const String& path, int64_t shellId);
    // Asks a fresh instance for the next sub-plug-in of a shell: its id, 0 at the end; the name into `name`.
    static intptr_t nextShellEntry(platform::vst::AEffect* effect, Text& name);
    // Makes a created instance of libraryM the first one: checks it, registers it, initialises it. Caller holds lockM.
    bool adopt(platform::vst::AEffect* effect, const String& path, int64_t shellId);
    // Reset the fields a load fills. Caller holds lockM.
    void resetFields();
    void initialise();
    void gatherProgramsAndParameters();
    // Suspend (only when resumed): effStopProcess (version 2 and later), then effMainsChanged 0. Resume: the reverse.
    void suspend();
    void resume();
    // Takes the plug-in from the audio thread and waits until process() is not inside it. Caller holds lockM.
    void withdraw() noexcept;
    // Closes and destroys the editor window; without lockM held (the editor's thread takes it).
    void closeEditor();
    void fail(const String& path, const char* reason);
    // The process-wide host table, by which the callback finds the host of a calling plug-in.
    // An entry carries the shell id the instance was created with (audioMasterCurrentId for that plug-in) and, for a
    // further instance, the first one (whose reported changes it follows).
    static void registerEffect(platform::vst::AEffect* effect, VstHost* host, int64_t shellId,
                               const platform::vst::AEffect* first = nullptr);
    static void unregisterEffect(const platform::vst::AEffect* effect);

    VSTWrapperEffectCallbacksIf* callbacksM;
    platform::vst::VstLibrary libraryM;
    std::unique_ptr<platform::vst::VstEditorWindow> editorM;
    int32_t blockSizeM = kBlockSize;
    float sampleRateM = kDefaultSampleRate;
    int32_t vstVersionM = 0;
    int32_t categoryM = 0;
    // The instances; the first is the one named "the plug-in" (editor, names, parameters).
    std::array<platform::vst::AEffect*, kMaxInstances> effectsM{};
    int instanceCountM = 0;
    int64_t shellIdM = 0;
    String pathM{""};
    int32_t numInputsM = 0;
    int32_t numOutputsM = 0;
    int32_t numProgramsM = 0;
    int32_t numParamsM = 0;
    bool canDoubleReplacingM = false;
    bool resumedM = false;
    Text effectNameM{};
    Text vendorM{};
    Text productM{};
    String lastErrorM{""};
    mutable os::thread::CriticalSection lockM;
    // The audio thread's view: how many instances run (effectsM is unchanged while it is not 0), and a pass counter
    // that is odd while an AudioPass is open.
    std::atomic<int> runningM{0};
    std::atomic<uint64_t> audioPassM{0};
};

} // namespace engine::fx

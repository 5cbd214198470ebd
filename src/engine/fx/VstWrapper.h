#pragma once

#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/VSTWrapperEffectCallbacksIf.h"
#include "os/thread/CriticalSection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ConnectionManager;

namespace engine::fx
{

class VstHost;
class VstChannelRouting;

// The engine effect that runs a VST 2 plug-in inside the audio graph. Its one parameter, "Plugin URL" (id 0, text),
// is the path of the plug-in file: setting it unloads the current plug-in, loads the new one and opens its editor
// where there is a display. The plug-in's own parameters are reached through setPluginParameter(), not as records.
//
// Node: "VstWrapper", type flags 4, 2 input and 2 output channels, plain face only; the seekable face is the base
// pull. The plain face mixes its inputs and, unless bypassed and while a plug-in runs, passes them through the
// plug-in in blocks of at most VstHost::kBlockSize frames. Without a plug-in (none chosen, or the file is no usable
// plug-in) the effect passes its input mix through unchanged.
//
// Channels: every plug-in plays in stereo, whatever its own channel counts. The rule is decided once when the plug-in
// loads and stays for its life (VstChannelRouting holds it, with its buffers):
// - a plug-in's first two inputs take the deck's left and right; inputs past that main pair (side-chain keys) get
//   silence;
// - a plug-in with one output runs twice, one instance per side (dual mono): each instance hears its side on every
//   input (a side-chain mono plug-in, 2 in / 1 out, is keyed by the side it processes) and its output goes to that
//   side; parameter values reach both, and the first instance's reported changes (its editor's) are copied to the
//   second;
// - a plug-in with one input and two or more outputs is fed the mono sum (left + right) / 2 and gives the deck its
//   first two outputs;
// - of a plug-in's outputs only the first two reach the deck (left, right); one without outputs leaves the deck's
//   signal as it came;
// - a plug-in without audio inputs is an instrument, not an effect: it is refused.
//
// Values the plug-in reports of its own parameters (pluginParameterChanged) are kept for the first
// kReportedParameters in a table of atomics that the GUI collects with takeReportedParameters().
//
// Threads: setParameter(), loadPlugin() and openPluginEditor() run on the GUI thread (they are serialised by the
// wrapper's load lock, which the audio thread never takes). process() runs on the thread pulling the node: it takes
// no lock besides the graph's own, allocates nothing, and never sees a plug-in that is being loaded, suspended or
// closed (see VstHost).
class VstWrapper : public AudioEffectAbs, public VSTWrapperEffectCallbacksIf
{
  public:
    static constexpr int32_t kPluginUrlId = 0;
    // How many of a plug-in's parameters the wrapper keeps the reported values of (the first ones).
    static constexpr int kReportedParameters = 16;
    using ReportedValues = std::array<float, kReportedParameters>;

    // Registers with the process's connection manager.
    VstWrapper();
    // Registers with `manager` (tests use their own).
    explicit VstWrapper(ConnectionManager* manager);
    ~VstWrapper() override;

    // For id 0: stores the record's text as the path, then loadPlugin() and openPluginEditor() with it. Other ids:
    // nothing.
    void setParameter(const EffectParameter& parameter) override;

    // Unloads the current plug-in, then loads the one at `path` (the first sub-plug-in of a shell), tells it the
    // effect's sample rate, adapts its channels (see above) and starts it. An instrument is unloaded again with the
    // error "<path> is an instrument, not an effect". True when a plug-in runs; otherwise pluginError() says why
    // (empty for an empty path).
    bool loadPlugin(const String& path);
    // Opens the loaded plug-in's editor. True when the host exists (whether or not an editor opened).
    bool openPluginEditor(const String& path);
    // Why the last loadPlugin() left no plug-in; empty after a success or an empty path. GUI thread.
    [[nodiscard]] String pluginError() const;

    // VSTWrapperEffectCallbacksIf
    void setPluginParameter(int32_t index, float value) override;
    void pluginParameterChanged(int32_t index, float value) override;

    // The plain face.
    int process(float* buffer, int bytes) noexcept override;
    using AudioEffectAbs::process;

    [[nodiscard]] VstHost& host() { return *hostM; }

    // The values the plug-in reported since the last call (its editor's moves, its automation): a bit per parameter
    // below kReportedParameters, and the latest value of each in `values`. Any thread but the audio thread; the
    // reports themselves may come from any thread, the audio thread included.
    [[nodiscard]] uint32_t takeReportedParameters(ReportedValues& values);

  private:
    ConnectionManager* managerM;
    EffectParameter pluginUrlM;
    String pluginPathM{""};
    String pluginErrorM{""};
    std::unique_ptr<VstHost> hostM;
    // The loaded plug-in's channel rule and buffers; replaced only while no plug-in runs (the audio thread reads it
    // inside a VstHost::AudioPass that sees the plug-in running).
    std::unique_ptr<VstChannelRouting> routingM;
    mutable os::thread::CriticalSection loadLockM;
    // Written by pluginParameterChanged() without a lock: the value first, then its bit.
    std::array<std::atomic<float>, kReportedParameters> reportedM{};
    std::atomic<uint32_t> reportedMaskM{0};
};

} // namespace engine::fx

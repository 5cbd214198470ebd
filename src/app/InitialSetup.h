#pragma once

#include <QString>
#include <QStringList>

class ConnectionManager;
class WindowManager;

// The first-run setup: which sound output and which controller to use, and what choosing them changes. The dialog
// itself is the main window's; these are its steps. GUI thread (settings, layouts, gears).
namespace app::setup
{

inline constexpr const char* kFromMenu = "INITIATED_FROM_MENU";
inline constexpr const char* kFromStartup = "INITIATED_FROM_STARTUP";

// What the dialog shows at first: the stored choice, else what a gear with default options would use.
struct Proposal
{
    QString audioDevice;
    QString controlDevice;
};
[[nodiscard]] Proposal proposal();

// The dialog's buttons for an origin; `known` is false for an origin other than the two above (no button is set).
struct Buttons
{
    bool known = false;
    QString confirmText;
    int confirmWidth = 0;
    QString cancelText;
    int cancelWidth = 0;
};
[[nodiscard]] Buttons buttonsFor(const QString& origin);

// The output channels of the master and the headphones ("appconfiguration/default_audio_..._channel"), 0/1 and 2/3
// when not configured.
struct Channels
{
    int masterLeft = 0;
    int masterRight = 1;
    int headphonesLeft = 2;
    int headphonesRight = 3;
};
[[nodiscard]] Channels configuredChannels();

// Whether a pair of channels is on an output of `deviceChannels` channels. A device that does not tell its count
// (0 or less: not listed, or a driver that never loaded) is taken as the stereo output every device has.
[[nodiscard]] bool channelsFit(int left, int right, int deviceChannels);

// The channel count of the sound output named `audioDevice` among the connection manager's devices (the process-wide
// manager when null); 0 when no device has that name or its count is not known.
[[nodiscard]] int outputChannelCount(const QString& audioDevice, ConnectionManager* connections = nullptr);

// The routing text of a layout item once `audioDevice` (of `deviceChannels` channels) is chosen: entries of
// "external" that feed the master select it (and a mixer's headphones follow), an entry is added when none names the
// device. A role is selected on the chosen device only where the device has its channels (channelsFit); otherwise
// its entry says not selected, so nothing is routed to channels the device lacks. A text that does not parse gives an
// empty text (which routes to the configured default); one without "external" counts as an empty list. `gearType` 2
// is the mixer. An item routed into another gear is not rewritten: callers keep its text.
[[nodiscard]] QString rewriteRouting(const QString& routing, int gearType, const QString& audioDevice,
                                     const Channels& channels, int deviceChannels);

// The stored controller whose name is `controlDevice` becomes the only selected one: its index (the last number of its
// "controller/device_name_N" key), or -1 when no stored name matches (then none stays selected).
int selectStoredController(const QString& controlDevice);

// Removes "<group>/<prefix>0", "<prefix>1", ... up to the first index that is not stored.
void removeNumberedKeys(const QString& group, const QString& prefix);

// "appconfiguration/default_audio_0" and "default_control_0" become the chosen devices (the old lists go, up to
// their first gap), and the "initial_setup" group records the choice as complete.
void storeChoice(const QString& audioDevice, const QString& controlDevice);

// Routes every layout (default ones, then the user's) to the chosen output and saves them; the current layout's gears
// are re-routed at once and get the chosen controller.
void applyToLayouts(WindowManager& windows, const QString& audioDevice, const QString& controlDevice,
                    int controllerIndex);

} // namespace app::setup

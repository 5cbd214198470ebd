#pragma once

#include "platform/input/RawMotionTranslator.h"
#include "platform/input/RawMouseSourceIf.h"

#include <memory>
#include <mutex>

namespace platform::input
{

// Raw relative mouse motion from the X server's XInput 2 raw motion events, independent of the cursor (it goes on at
// the screen edge and outside the window).
//
// The source opens its own connection to the display and selects raw motion of all master devices on the root window.
// It is event-driven: waitForMotion() polls the connection and an eventfd that wake() writes. A lost connection ends
// the wait for good and is logged once.
class XInput2MouseSource : public RawMouseSourceIf
{
  public:
    // The source for a display (null: the DISPLAY of the environment); null when the display cannot be opened or has
    // no XInput 2.0.
    static std::unique_ptr<XInput2MouseSource> open(const char* displayName = nullptr);
    // True when the display can be opened and has XInput 2.0 or later.
    static bool available(const char* displayName = nullptr);

    ~XInput2MouseSource() override;
    XInput2MouseSource(const XInput2MouseSource&) = delete;
    XInput2MouseSource& operator=(const XInput2MouseSource&) = delete;

    [[nodiscard]] bool eventDriven() const override { return true; }
    bool waitForMotion() override;
    void wake() override;
    bool read(int32_t& dx, int32_t& dy) override;

  private:
    struct Connection;
    explicit XInput2MouseSource(std::unique_ptr<Connection> connection, int wakeFd);
    void describeDevices();
    void lose(const char* why);

    std::unique_ptr<Connection> connection_;
    int wakeFd_ = -1;
    bool lost_ = false;
    RawMotionTranslator translator_;
};

} // namespace platform::input

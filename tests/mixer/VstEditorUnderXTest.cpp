// The editor of a plug-in in an effects unit on a real X server (run under Xvfb): its top-level window is named after
// the plug-in, opens again after the user closed it from the desktop, and an X error on its connection closes that
// editor without ending the program.

#include "VstPluginTestSupport.h"

#include "platform/vst/VstAbi.h"
#include "platform/vst/VstEditorWindow.h"

#include <QElapsedTimer>
#include <QTest>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace kestro::test
{
namespace
{

using platform::vst::VstEditorWindow;

template <class Condition> bool eventually(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000)
        QTest::qWait(5);
    return condition();
}

// A connection of the test's own, standing for the desktop.
class Desktop
{
  public:
    Desktop()
        : displayM(XOpenDisplay(nullptr))
    {}
    ~Desktop()
    {
        if (displayM != nullptr)
            XCloseDisplay(displayM);
    }
    [[nodiscard]] bool isOpen() const { return displayM != nullptr; }

    [[nodiscard]] std::string title(unsigned long window) const
    {
        char* name = nullptr;
        if (XFetchName(displayM, window, &name) == 0 || name == nullptr)
            return {};
        std::string text(name);
        XFree(name);
        return text;
    }
    // Asks the window to close, as a desktop's close button does; `destroy` then destroys it at once, so that the
    // editor's own requests on it fail.
    void close(unsigned long window, bool destroy)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(displayM, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(displayM, "WM_DELETE_WINDOW", False));
        XSendEvent(displayM, window, False, NoEventMask, &event);
        if (destroy)
            XDestroyWindow(displayM, window);
        XSync(displayM, False);
    }

  private:
    Display* displayM;
};

class VstEditorUnderX : public VstUnitTest
{
  protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        VstUnitTest::SetUp();
        ASSERT_TRUE(desktop.isOpen());
    }
    [[nodiscard]] const VstEditorWindow* window() const { return wrapper()->host().editorWindow(); }

    Desktop desktop;
};

TEST_F(VstEditorUnderX, TheEditorIsNamedAfterThePluginAndOpensAgainAfterADesktopClose)
{
    ASSERT_TRUE(unit->loadVstPlugin(paths["editor"]));
    ASSERT_NE(window(), nullptr) << "the editor opens with the plug-in";
    EXPECT_TRUE(window()->isShown());
    EXPECT_EQ(desktop.title(window()->windowId()), "Kestro Test Gain");
    EXPECT_TRUE(unit->openVstEditor()) << "open already: nothing to do";

    desktop.close(window()->windowId(), false);
    ASSERT_TRUE(eventually([&] { return !window()->isShown(); }));

    ASSERT_TRUE(unit->openVstEditor());
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isShown());
    EXPECT_EQ(desktop.title(window()->windowId()), "Kestro Test Gain");
}

TEST_F(VstEditorUnderX, AnXErrorClosesOnlyThatEditor)
{
    ASSERT_TRUE(unit->loadVstPlugin(paths["editor"]));
    ASSERT_NE(window(), nullptr);
    LoadedTestPlugin plugin(paths["editor"]);
    const int errors = VstEditorWindow::protocolErrors();
    desktop.close(window()->windowId(), true);
    EXPECT_TRUE(eventually([&] { return VstEditorWindow::protocolErrors() > errors; })) << "the error was ours";
    EXPECT_TRUE(eventually([&] { return !window()->isShown(); }));

    routedSource<ToneNode>(440.0, 0.4f);
    enableAll();
    EXPECT_NEAR(peak(pull(8)), 0.2f, 0.01f) << "the plug-in plays on";
    ASSERT_TRUE(unit->openVstEditor()) << "and its editor opens again";
    EXPECT_TRUE(window()->isShown());
}

} // namespace
} // namespace kestro::test

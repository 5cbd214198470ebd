#include "VstTestSupport.h"
#include "X11Desktop.h"
#include "engine/fx/VstHost.h"
#include "platform/vst/VstEditorWindow.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace engine::fx::test
{
namespace
{

using namespace platform::vst;
using VstEditor = VstWrapperFixture;

// Sets or removes DISPLAY for the test's lifetime.
class DisplayVariable
{
  public:
    explicit DisplayVariable(const char* value)
    {
        if (const char* old = std::getenv("DISPLAY"))
            oldM = old;
        if (value != nullptr)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    ~DisplayVariable()
    {
        if (oldM)
            setenv("DISPLAY", oldM->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

  private:
    std::optional<std::string> oldM;
};

bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != '\0';
}

// Waits up to 10 s for a condition another thread makes true.
template <class Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

// Asks the window to close as a desktop's close button does (WM_DELETE_WINDOW).
void closeFromTheDesktop(unsigned long window)
{
    X11Desktop desktop;
    ASSERT_TRUE(desktop.isOpen());
    desktop.close(window);
}

TEST(VstEditorWindow, ClientSideIsAtLeastTheMinimum)
{
    const int sides[][2] = {{50, 100}, {30, 100}, {0, 100}, {-20, 100}, {100, 100}, {640, 640}};
    for (const auto& side : sides)
        EXPECT_EQ(VstEditorWindow::clientSide(side[0]), side[1]) << side[0];
}

// Without a display the editor plug-in loads and processes; its editor is not opened.
TEST_F(VstEditor, WithoutADisplayThePluginRunsWithoutItsEditor)
{
    DisplayVariable noDisplay(nullptr);
    TestPlugin plugin("editor");
    setUrl(plugin.url());
    ASSERT_TRUE(wrapper.host().isRunning()) << wrapper.pluginError().c_str();
    EXPECT_EQ(wrapper.host().editorWindow(), nullptr);
    EXPECT_EQ(plugin.find(effEditOpen), -1);
    EXPECT_LT(deviation(pull(1000), 0.5f, 0.5f), 1e-6f);
}

// With a display: the editor opens in a top-level window of its own, sized to the editor's 50 x 30 rectangle raised
// to the minimum, gets idle time, and is closed before the plug-in when the plug-in is unloaded. A plug-in without
// the editor flag gets no window.
TEST_F(VstEditor, OpensTheEditorInAWindowOfItsOwn)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display";
    TestPlugin plugin("editor");
    setUrl(plugin.url());
    const VstEditorWindow* window = wrapper.host().editorWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isShown());
    EXPECT_NE(window->windowId(), 0u);
    EXPECT_EQ(plugin.state->editorParent.load(), window->windowId()) << "effEditOpen got the window";
    EXPECT_EQ(window->width(), 100);
    EXPECT_EQ(window->height(), 100);
    EXPECT_FALSE(wrapper.host().openEditor()) << "one window at a time";

    EXPECT_TRUE(eventually([&] { return plugin.state->editorIdles.load() > 0; })) << "idle time";

    setUrl(String(""));
    const int closed = plugin.find(effEditClose);
    ASSERT_NE(closed, -1);
    EXPECT_LT(closed, plugin.find(effClose, -1, closed));

    TestPlugin plain("gain");
    setUrl(plain.url());
    EXPECT_EQ(wrapper.host().editorWindow(), nullptr);
    EXPECT_EQ(plain.find(effEditOpen), -1);
}

// Closing the window from the desktop closes the editor and hides the window; the editor gets no idle time then, the
// plug-in keeps running, and opening the editor again shows it in a new window (once). Unloading closes the reopened
// editor, and the one closed from the desktop only once.
TEST_F(VstEditor, AnEditorClosedFromTheDesktopOpensAgain)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display";
    TestPlugin plugin("editor");
    const int from = plugin.calls(); // a library kept loaded remembers earlier tests' calls
    setUrl(plugin.url());
    const VstEditorWindow* window = wrapper.host().editorWindow();
    ASSERT_NE(window, nullptr);
    closeFromTheDesktop(window->windowId());
    ASSERT_TRUE(eventually([&] { return !window->isShown(); }));
    const int firstClose = plugin.find(effEditClose, -1, from);
    ASSERT_NE(firstClose, -1);
    const int idles = plugin.state->editorIdles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * VstEditorWindow::kIdleMilliseconds));
    EXPECT_EQ(plugin.state->editorIdles.load(), idles) << "no idle time for a closed editor";
    EXPECT_LT(deviation(pull(600), 0.5f, 0.5f), 1e-6f) << "the plug-in keeps running";

    ASSERT_TRUE(wrapper.host().openEditor());
    const VstEditorWindow* again = wrapper.host().editorWindow();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isShown());
    const int reopened = plugin.find(effEditOpen, -1, firstClose);
    ASSERT_NE(reopened, -1) << "the editor opened again";
    EXPECT_EQ(plugin.state->editorParent.load(), again->windowId());
    EXPECT_FALSE(wrapper.host().openEditor()) << "one window at a time";
    EXPECT_EQ(plugin.find(effEditClose, -1, firstClose + 1), -1) << "the closed editor was not closed again";

    setUrl(String(""));
    const int secondClose = plugin.find(effEditClose, -1, reopened);
    ASSERT_NE(secondClose, -1) << "unload closes the reopened editor";
    EXPECT_EQ(plugin.find(effEditClose, -1, secondClose + 1), -1) << "and only it";
}

} // namespace
} // namespace engine::fx::test

// The editor of a plug-in in an effects unit on a real X server (run under Xvfb): its top-level window is named after
// the plug-in, opens again after the user closed it from the desktop, and an X error on its connection closes that
// editor without ending the program.

#include "VstPluginTestSupport.h"

#include "platform/vst/VstAbi.h"
#include "platform/vst/VstEditorWindow.h"

#include <QElapsedTimer>
#include <QTest>

#include "X11Desktop.h" // last: the X headers define names that clash with the toolkit's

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

    engine::fx::test::X11Desktop desktop;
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
    engine::fx::test::TestPlugin plugin(engine::fx::test::TestPlugin::File{paths["editor"].toStdString()});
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

/*
 * Tests the QML harness itself by giving it small QML texts and checking which failures it
 * reports. The broken texts are created inside a callback with its own harness; the failures
 * raised there are collected as a list, which is then searched for a telling word. The remaining
 * cases use a harness directly: one takes the logged message out itself, and the other compares an
 * object with a contract of properties, methods and signals.
 */
#include "support/QmlHarness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The failures a piece of test code reports, caught instead of failing this test.
template <class Code> std::vector<std::string> failuresOf(Code code)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // The callbacks create and destroy their harness inside this call, so what its destructor
        // reports is collected too. Failures raised on other threads are not.
        code();
    }
    // The inner block has ended, so the reporter is gone and a failing expectation counts against
    // the running test again.
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i)
        messages.emplace_back(results.GetTestPartResult(i).message());
    return messages;
}

// True when one of the failures mentions the text.
bool mentions(const std::vector<std::string>& failures, const std::string& text)
{
    for (const std::string& failure : failures)
        if (failure.find(text) != std::string::npos)
            return true;
    return false;
}

// Errors in the inline texts are reported under this name, and relative imports start from its
// folder: "../common" leads back to qrc:/data/components/common.
const QUrl kBase(QStringLiteral("qrc:/data/components/common/HarnessProbe.qml"));

// The harness must fail a test for each kind of broken component, never let it pass quietly.
TEST(QmlHarness, FailsOnASyntaxError)
{
    const auto failures = failuresOf([] {
        kestro::test::QmlHarness harness;
        auto object = harness.createFromText("import QtQuick\nItem { width: }\n", kBase);
    });
    EXPECT_TRUE(mentions(failures, "HarnessProbe.qml"))
        << failures.size() << " failures, none mentions HarnessProbe.qml";
}

TEST(QmlHarness, FailsOnAnUnknownType)
{
    const auto failures = failuresOf([] {
        kestro::test::QmlHarness harness;
        auto object = harness.createFromText("import QtQuick\nimport \"../common\"\nSkinNoSuchBlock {}\n", kBase);
    });
    EXPECT_TRUE(mentions(failures, "SkinNoSuchBlock")) << failures.size() << " failures, none mentions SkinNoSuchBlock";
}

TEST(QmlHarness, FailsOnABindingThatReadsANullContextObject)
{
    const auto failures = failuresOf([] {
        kestro::test::QmlHarness harness;
        // This text has no syntax error. The fault shows when the binding is evaluated, so it is
        // expected as a logged QML message.
        auto object = harness.createFromText("import QtQuick\nItem { width: windowManager.width }\n", kBase);
    });
    EXPECT_TRUE(mentions(failures, "QML message")) << failures.size() << " failures, none mentions QML message";
}

TEST(QmlHarness, FailsOnAMissingImage)
{
    const auto failures = failuresOf([] {
        kestro::test::QmlHarness harness;
        auto object = harness.createFromText(
            "import QtQuick\nImage { source: \"qrc:/data/themes/default/no_such_image.png\" }\n", kBase);
        // An image may report its load error after the object exists, so the harness is kept alive
        // a little longer before the callback ends.
        harness.settle(20);
    });
    EXPECT_TRUE(mentions(failures, "no_such_image")) << failures.size() << " failures, none mentions no_such_image";
}

TEST(QmlHarness, TakenMessagesDoNotFail)
{
    kestro::test::QmlHarness harness;
    auto object =
        harness.createFromText("import QtQuick\nItem { Component.onCompleted: console.warn(\"expected\") }\n", kBase);
    // No failure catcher is used here, so a message that the harness still turned into a failure
    // would fail this test.
    const QStringList messages = harness.takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("expected")));
}

TEST(QmlHarness, ContractCheckNamesWhatIsMissing)
{
    kestro::test::QmlHarness harness;
    auto object = harness.createFromText("import QtQuick\nItem { property int minWidth: 3\n"
                                         "signal actionPerformed(string action, var value)\n"
                                         "function setButtonState(id, value) {} }\n",
                                         kBase);
    // Signatures use Qt's type names: a QML string parameter becomes QString, while var and
    // untyped function parameters become QVariant.
    kestro::test::QmlHarness::expectContract(
        object.get(), {{"minWidth"}, {"setButtonState(QVariant,QVariant)"}, {"actionPerformed(QString,QVariant)"}},
        QStringLiteral("probe"));
    // EXPECT_NONFATAL_FAILURE demands exactly one failure with this text. The other two lists stay
    // empty so that they cannot add one.
    EXPECT_NONFATAL_FAILURE(
        kestro::test::QmlHarness::expectContract(object.get(), {{"minHeight"}, {}, {}}, QStringLiteral("probe")),
        "lacks the property minHeight");
    EXPECT_NONFATAL_FAILURE(kestro::test::QmlHarness::expectContract(
                                object.get(), {{}, {"setMidiLearnEnabled(QVariant)"}, {}}, QStringLiteral("probe")),
                            "lacks the method setMidiLearnEnabled(QVariant)");
    EXPECT_NONFATAL_FAILURE(kestro::test::QmlHarness::expectContract(object.get(), {{}, {}, {"closeMenu(QVariant)"}},
                                                                     QStringLiteral("probe")),
                            "lacks the signal closeMenu(QVariant)");
}
} // namespace

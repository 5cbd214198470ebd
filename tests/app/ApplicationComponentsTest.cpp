// The application menu's components alone under the QML harness (any QML warning fails): their contracts, the
// options window's device rows over a test device list and what its steppers write, and the progress dialogs'
// read-outs.
#include "GuiApplication.h"
#include "OutputModelTestSupport.h"
#include "engine/ConnectionManager.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/SoundDeviceManager.h"
#include "support/QmlHarness.h"
#include "support/WorkspaceFixture.h"
#include "workspace/OutputDeviceSettingsTableModel.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using kestro::test::findItem;
using kestro::test::QmlHarness;

const QUrl kOptionsWindow(QStringLiteral("qrc:/data/components/workspace/GeneralOptionsWindow.qml"));
const QUrl kAboutDialog(QStringLiteral("qrc:/data/components/dialogs/AboutDialog.qml"));
const QUrl kAnalysisProgress(QStringLiteral("qrc:/data/components/dialogs/LibraryAnalysisProgress.qml"));
const QUrl kScanProgress(QStringLiteral("qrc:/data/components/dialogs/LibraryScanProgress.qml"));

// Gives each case a harness window and, on request, a test device list. Members are destroyed in
// reverse order of declaration, so the model goes before the device manager it points to, and that
// before the connection manager and clocks it was made with.
class ApplicationComponentsTest : public ::testing::Test
{
  protected:
    ApplicationComponentsTest() { kestro::test::registerWorkspaceQmlTypesOnce(); }
    void SetUp() override { KESTRO_SKIP_QML_UNDER_TSAN(); }

    // A device list of one low-latency device ("JACK: system", choosy) and one buffered output ("ALSA: Speakers").
    void makeDevices()
    {
        devices = kestro::test::makeTestDeviceManager(manager, clocks);
        // listed gives the tests the device objects themselves, so that a stepper's effect can be
        // read from the device and not just from the model.
        devices->getDevices(listed);
        model = std::make_unique<OutputDeviceSettingsTableModel>(nullptr, devices.get());
    }
    // A missing part is reported under its name and returned as null; text() and click() cope with
    // that null, so the failure stays readable instead of ending in a crash.
    QQuickItem* part(QQuickItem* root, const QString& name)
    {
        QQuickItem* found = findItem(root, name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    void click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        // The click goes to the item's centre in scene coordinates through the window, so an item
        // that is covered or lies outside it does not get it.
        QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        harness.settle(20);
    }
    [[nodiscard]] static QString text(QQuickItem* item)
    {
        return item != nullptr ? item->property("text").toString() : QString();
    }

    QmlHarness harness;
    ConnectionManager manager;
    DeviceClockSync clocks;
    std::unique_ptr<SoundDeviceManager> devices;
    std::vector<engine::output::SoundDeviceIf*> listed;
    std::unique_ptr<OutputDeviceSettingsTableModel> model;
};

TEST_F(ApplicationComponentsTest, ComponentsKeepTheirContracts)
{
    makeDevices();
    const struct
    {
        QUrl url;
        QStringList properties;
    } cases[] = {
        {kOptionsWindow,
         {"color", "gearColor", "windowId", "width", "height", "state", "minWidth", "minHeight", "deviceModel",
          "libraryLocation"}},
        {kAboutDialog, {"width", "height", "visible"}},
        {kAnalysisProgress, {"width", "height", "visible", "totalTracks", "analyzedTracks"}},
        {kScanProgress, {"width", "height", "visible", "scannedTracks"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        QVariantMap properties;
        // The options window alone is given a model; the other components are created without
        // properties.
        if (c.url == kOptionsWindow)
            properties.insert(QStringLiteral("deviceModel"), QVariant::fromValue<QObject*>(model.get()));
        auto object = harness.create(c.url, properties);
        ASSERT_NE(object, nullptr);
        QStringList methods;
        // Functions declared in QML take QVariant arguments, so the signatures are spelt that way.
        if (c.url == kOptionsWindow)
            methods = QStringList{QStringLiteral("setMidiLearnEnabled(QVariant)"),
                                  QStringLiteral("setButtonState(QVariant,QVariant)")};
        // All four components are expected to have the same signal, whatever their methods.
        QmlHarness::expectContract(object.get(), {c.properties, methods, {"actionPerformed(QString,QVariant)"}},
                                   c.url.fileName());
        harness.grab(1000, 700);
    }
}

// Compares the shown texts with the model, then presses steppers on row 0 and reads the result
// back from the device, the model and the text.
TEST_F(ApplicationComponentsTest, OptionsWindowRowsFollowTheDeviceListAndTheSteppersWriteIt)
{
    makeDevices();
    ASSERT_EQ(model->rowCount(), 2);
    auto window =
        harness.create(kOptionsWindow, {{QStringLiteral("deviceModel"), QVariant::fromValue<QObject*>(model.get())}});
    ASSERT_NE(window, nullptr);
    auto* root = qobject_cast<QQuickItem*>(window.get());
    harness.grab(1000, 700);
    EXPECT_EQ(root->property("deviceModel").value<QObject*>(), model.get()) << "no model of its own";
    EXPECT_FALSE(findItem(root, QStringLiteral("noDevices"))->isVisible());

    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        QQuickItem* line = part(root, QStringLiteral("deviceRow_%1").arg(row));
        ASSERT_NE(line, nullptr);
        // The rate cell's text ends in three characters that are not part of the number. They are
        // cut off so that toInt() can read it; with them it would return 0.
        const int rate = model->data(row, 1, 33).toString().chopped(3).toInt();
        const int frames = model->data(row, 3, 33).toInt();
        EXPECT_EQ(text(part(line, QStringLiteral("deviceName"))), model->data(row, 0, 33).toString());
        // The window shows kHz without trailing zeros: 44100 gives 44.1 and 48000 gives 48.
        EXPECT_EQ(text(part(part(line, QStringLiteral("rate")), QStringLiteral("valueText"))),
                  QString::number(rate / 1000.0) + QStringLiteral(" kHz"));
        EXPECT_EQ(text(part(part(line, QStringLiteral("buffer")), QStringLiteral("valueText"))),
                  QString::number(frames));
        // Latency is the buffer's length in time: 256 frames at 44100 give 5.8 ms.
        EXPECT_EQ(text(part(line, QStringLiteral("latency"))),
                  QString::number(frames * 1000.0 / rate, 'f', 1) + QStringLiteral(" ms"));
    }

    // The low-latency device: two rates; its buffer steps by the device's granularity inside its range.
    QQuickItem* first = part(root, QStringLiteral("deviceRow_0"));
    EXPECT_EQ(model->data(0, 1, 34).toList().size(), 2);
    engine::output::SoundDeviceIf* device = listed.at(0);
    ASSERT_EQ(device->name(), String("JACK: system"));
    const int frames = device->bufferSize();
    const int least = device->minBufferSize();
    const int granularity = device->granularity();
    // The formula below divides by the granularity and needs a positive step, so 0 and negative
    // values stop the test here.
    ASSERT_GT(granularity, 0);
    // The next size strictly above the present one, counted from the minimum: with least 480, step
    // 48 and frames 500, 20 / 48 is 0, so the result is 528.
    const int raised = least + granularity * ((frames - least) / granularity + 1);
    ASSERT_LE(raised, device->maxBufferSize());
    click(part(part(first, QStringLiteral("buffer")), QStringLiteral("raiseButton")));
    EXPECT_EQ(device->bufferSize(), raised) << "the next size on the device's grid";
    EXPECT_EQ(text(part(part(first, QStringLiteral("buffer")), QStringLiteral("valueText"))), QString::number(raised));

    const int rateBefore = device->sampleRate();
    const QVariantList rates = model->data(0, 1, 34).toList();
    // The click has to lead to the other of the two rates: up from the first entry, down from the
    // second.
    const int at = static_cast<int>(rates.indexOf(model->data(0, 1, 33)));
    ASSERT_GE(at, 0);
    click(part(part(first, QStringLiteral("rate")),
               at == 0 ? QStringLiteral("raiseButton") : QStringLiteral("lowerButton")));
    EXPECT_NE(device->sampleRate(), rateBefore);
    EXPECT_EQ(model->data(0, 1, 33), rates.at(at == 0 ? 1 : 0));
    EXPECT_EQ(text(part(first, QStringLiteral("latency"))),
              QString::number(raised * 1000.0 / device->sampleRate(), 'f', 1) + QStringLiteral(" ms"));
}

// The buffer steppers' sizes: powers of two for a device that takes only those, else the device's grid; always inside
// the range.
TEST_F(ApplicationComponentsTest, BufferStepsFollowTheDevicesGranularity)
{
    makeDevices();
    auto window =
        harness.create(kOptionsWindow, {{QStringLiteral("deviceModel"), QVariant::fromValue<QObject*>(model.get())}});
    ASSERT_NE(window, nullptr);
    // A granularity of -1 steps through powers of two: 300 goes up to 512 and down to 256. A
    // positive one counts steps from the minimum: 4096 lies between 480 + 75 * 48 = 4080 and 480 +
    // 76 * 48 = 4128. At a limit the size stays as it is, as it does when minimum and maximum are
    // equal.
    const struct
    {
        int size;
        int minimum;
        int maximum;
        int granularity;
        int by;
        int expected;
    } cases[] = {
        {256, 64, 2048, -1, 1, 512},    {256, 64, 2048, -1, -1, 128},    {300, 64, 2048, -1, 1, 512},
        {300, 64, 2048, -1, -1, 256},   {2048, 64, 2048, -1, 1, 2048},   {64, 64, 2048, -1, -1, 64},
        {4096, 480, 4800, 48, 1, 4128}, {4096, 480, 4800, 48, -1, 4080}, {528, 480, 4800, 48, -1, 480},
        {4800, 480, 4800, 48, 1, 4800}, {256, 256, 256, 0, 1, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " by " << c.by << " granularity " << c.granularity);
        QVariant next;
        const QVariantMap range{{QStringLiteral("minimum"), c.minimum},
                                {QStringLiteral("maximum"), c.maximum},
                                {QStringLiteral("granularity"), c.granularity}};
        // The QML function is found by name at run time, with QVariant for its arguments and
        // result; a wrong name or argument count makes the call return false.
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "nextBufferSize", Q_RETURN_ARG(QVariant, next),
                                              Q_ARG(QVariant, c.size), Q_ARG(QVariant, range), Q_ARG(QVariant, c.by)));
        EXPECT_EQ(next.toInt(), c.expected);
    }
}

TEST_F(ApplicationComponentsTest, OptionsWindowWithoutDevicesSaysSoAndCloseSendsItsWindowId)
{
    ConnectionManager none;
    // With no backends the manager has no devices to list. These locals are declared before the
    // window, so they outlive the QML that uses the model.
    SoundDeviceManager empty(SoundDeviceManager::Backends{}, {}, &none, &clocks);
    OutputDeviceSettingsTableModel noRows(nullptr, &empty);
    auto window =
        harness.create(kOptionsWindow, {{QStringLiteral("deviceModel"), QVariant::fromValue<QObject*>(&noRows)},
                                        {QStringLiteral("windowId"), QStringLiteral("{window}")}});
    ASSERT_NE(window, nullptr);
    auto* root = qobject_cast<QQuickItem*>(window.get());
    harness.grab(1000, 700);
    EXPECT_TRUE(part(root, QStringLiteral("noDevices"))->isVisible());
    EXPECT_EQ(text(part(root, QStringLiteral("libraryLocation"))), QStringLiteral("No library folder chosen"));

    // The window is held as a plain QObject, with no C++ member for the signal, hence the string
    // form.
    QSignalSpy actions(window.get(), SIGNAL(actionPerformed(QString, QVariant)));
    click(part(root, QStringLiteral("closeButton")));
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0).at(0).toString(), QStringLiteral("ACTION_REMOVE_UTILITY_WINDOW"));
    EXPECT_EQ(actions.at(0).at(1).value<QVariant>().toString(), QStringLiteral("{window}"));
}

TEST_F(ApplicationComponentsTest, ProgressDialogsShowTheirCounts)
{
    auto analysis = harness.create(kAnalysisProgress);
    ASSERT_NE(analysis, nullptr);
    auto* root = qobject_cast<QQuickItem*>(analysis.get());
    harness.grab(1000, 700);
    // Shown before either count is set, in place of a bare 0 of 0.
    EXPECT_EQ(text(part(root, QStringLiteral("countText"))), QStringLiteral("No tracks waiting"));
    // In the last row more tracks are done than were announced: the total follows the count,
    // giving 12 of 12 and a full bar instead of 12 of 10.
    const struct
    {
        int total;
        int done;
        const char* shown;
        double fill;
    } cases[] = {{10, 0, "0 of 10", 0.0}, {10, 4, "4 of 10", 0.4}, {10, 12, "12 of 12", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        root->setProperty("totalTracks", c.total);
        root->setProperty("analyzedTracks", c.done);
        harness.settle(200);
        EXPECT_EQ(text(part(root, QStringLiteral("countText"))), QLatin1String(c.shown));
        QQuickItem* bar = part(root, QStringLiteral("progressBar"));
        // The fill is measured against the bar's width less 2, within one pixel: a bar 202 wide at
        // 4 of 10 expects 80.
        EXPECT_NEAR(part(root, QStringLiteral("progressFill"))->width(), (bar->width() - 2) * c.fill, 1.0);
    }
    // Both dialogs use the same harness window, so the first goes before the second is made.
    analysis.reset();

    auto scan = harness.create(kScanProgress, {{QStringLiteral("scannedTracks"), 7}});
    ASSERT_NE(scan, nullptr);
    harness.grab(1000, 700);
    EXPECT_EQ(part(qobject_cast<QQuickItem*>(scan.get()), QStringLiteral("scannedCount"))->property("value").toString(),
              QStringLiteral("7"));
}

} // namespace

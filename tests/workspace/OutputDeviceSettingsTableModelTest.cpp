/*
 * Checks the table model that shows sound devices as rows and their settings as columns, reading
 * and writing through the row, column and role forms of data and setData. The fixture builds a
 * device manager, takes its device list, and puts the model on top, so a test can change a device
 * directly and read it back through the model, or the other way round. Role 33 carries the current
 * value and role 34 the choices for it. The last test covers the small range object that the
 * buffer size column hands out as its choices.
 */
#include "workspace/OutputDeviceSettingsTableModel.h"
#include "GuiApplication.h"
#include "OutputModelTestSupport.h"
#include "engine/ConnectionManager.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/BufferedDevice.h"
#include "engine/output/SoundDeviceManager.h"
#include "platform/audio/VirtualOutput.h"
#include "workspace/BufferSizeParameters.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using kestro::test::MessageCapture;

// A device manager over a virtual backend with one output ("ALSA: Speakers") and one low-latency device
// ("JACK: system", over a ChoosyOutput); the toolkit's model checker watches the model for the whole test.
class OutputDeviceSettingsTableModelTest : public ::testing::Test
{
  protected:
    // The order matters: the manager has to exist before it can list its devices or be given to
    // the model, and the checker needs a finished model. In Fatal mode a broken model rule ends
    // the run at once instead of adding a test failure.
    OutputDeviceSettingsTableModelTest()
    {
        devices = kestro::test::makeTestDeviceManager(manager, clocks);
        devices->getDevices(listed);
        model = std::make_unique<OutputDeviceSettingsTableModel>(nullptr, devices.get());
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Tears down in reverse: the checker before the model it watches, and the model before the
    // device manager it was given.
    ~OutputDeviceSettingsTableModelTest() override
    {
        tester.reset();
        model.reset();
    }

    // The device manager is built from this object and the clocks, so both are declared before it
    // and destroyed after it.
    ConnectionManager manager;
    DeviceClockSync clocks;
    std::unique_ptr<SoundDeviceManager> devices;
    // Borrowed pointers in the manager's order, which is also the row order: listed[0] is the
    // device behind row 0, "JACK: system".
    std::vector<engine::output::SoundDeviceIf*> listed;
    std::unique_ptr<OutputDeviceSettingsTableModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(OutputDeviceSettingsTableModelTest, ShowsEachDeviceInTheManagersOrder)
{
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->columnCount(), 4);
    EXPECT_EQ(model->roleNames(), (QHash<int, QByteArray>{{33, "value"}, {34, "valuelist"}}));
    const QVariantList firstRow{QStringLiteral("JACK: system"), QStringLiteral("44100 Hz"), QStringLiteral("PCM_FLOAT"),
                                4096, true};
    // Runs one past columnCount: column 4 is not counted as a column, yet reading it gives true.
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(model->data(0, column, 33), firstRow[column]) << column;
    EXPECT_EQ(model->data(1, 0, 33), QVariant(QStringLiteral("ALSA: Speakers")));

    // Changes the device behind the model's back; the next read must show 48000 Hz, which a value
    // cached in the model would not.
    listed[0]->setSampleRate(48000);
    EXPECT_EQ(model->data(0, 1, 33), QVariant(QStringLiteral("48000 Hz"))) << "read from the device at every read";
}

TEST_F(OutputDeviceSettingsTableModelTest, ValueListsHoldTheDistinctChoices)
{
    EXPECT_EQ(model->data(0, 1, 34), QVariant(QVariantList{QStringLiteral("44100 Hz"), QStringLiteral("48000 Hz")}));
    EXPECT_EQ(model->data(0, 2, 34), QVariant(QVariantList{QStringLiteral("PCM_S16"), QStringLiteral("PCM_FLOAT")}));
    EXPECT_EQ(model->data(0, 4, 34), QVariant(QVariantList{true, false}));
    // The name column offers no choices, so its list is an invalid value and not an empty list.
    EXPECT_FALSE(model->data(0, 0, 34).isValid());

    // A buffer size is picked from a range, so this column gives an object with minimum, maximum
    // and step in place of a list. It travels as a QObject pointer and has to be cast back.
    auto* sizes = qobject_cast<BufferSizeParameters*>(model->data(0, 3, 34).value<QObject*>());
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(sizes->minimum(), listed[0]->minBufferSize());
    EXPECT_EQ(sizes->maximum(), listed[0]->maxBufferSize());
    EXPECT_EQ(sizes->granularity(), listed[0]->granularity());
    EXPECT_EQ(sizes->parent(), model.get()) << "the model owns it";
    // Reading again must return the same object. A new one for each read would pile up under the
    // model until the model is destroyed.
    EXPECT_EQ(model->data(0, 3, 34).value<QObject*>(), sizes) << "one per row, not one per read";
    EXPECT_NE(model->data(1, 3, 34).value<QObject*>(), sizes);
}

TEST_F(OutputDeviceSettingsTableModelTest, ReadsOutsideTheDevicesGiveNoValueAndADebugLine)
{
    MessageCapture capture(QtDebugMsg);
    EXPECT_FALSE(model->data(-1, 0, 33).isValid());
    EXPECT_FALSE(model->data(2, 0, 33).isValid());
    EXPECT_FALSE(model->data(0, 5, 33).isValid());
    EXPECT_FALSE(model->data(0, 1, 35).isValid());
    const QStringList messages = capture.messages();
    // Four reads fail but only two leave a line, so the message count is not a count of failed
    // reads.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Index not valid! Index: "))) << messages[0].toStdString();
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Index out of bounds!"))) << messages[1].toStdString();
}

// Each write: what it does to the device (rate, format code, buffer size afterwards) and its result.
TEST_F(OutputDeviceSettingsTableModelTest, WritesSetTheDeviceOrAreRefused)
{
    // One write and the state the first device must have afterwards. The last three fields are
    // checked after refused writes too, which shows that a refusal changes nothing.
    struct Case
    {
        const char* what;
        int row;
        int column;
        QVariant value;
        int role;
        bool result;
        int rate;
        int format;
        int bufferSize;
    };
    // Taken before any write, so that rows can name the settings that are still untouched at their
    // point in the table.
    const int rate = listed[0]->sampleRate();
    const int format = listed[0]->sampleFormat().getType();
    const int size = listed[0]->bufferSize();
    // The rows run in order on one device and build on each other. The first sets 48000 and the
    // second sets 44100, which the refused "fast Hz" and "0 Hz" must leave alone; PCM_S16 and 960
    // likewise stay in force once written. Moving or removing a row changes what later rows have
    // to expect.
    const Case cases[] = {
        {"rate text", 0, 1, QStringLiteral("48000 Hz"), 33, true, 48000, format, size},
        {"rate without unit", 0, 1, QStringLiteral("44100"), 33, true, 44100, format, size},
        {"rate not a number", 0, 1, QStringLiteral("fast Hz"), 33, false, 44100, format, size},
        {"rate of zero", 0, 1, QStringLiteral("0 Hz"), 33, false, 44100, format, size},
        {"format", 0, 2, QStringLiteral("PCM_S16"), 33, true, 44100, engine::PCM_S16, size},
        {"buffer size", 0, 3, 960, 33, true, 44100, engine::PCM_S16, 960},
        {"buffer size below the range", 0, 3, listed[0]->minBufferSize() - 1, 33, false, 44100, engine::PCM_S16, 960},
        {"buffer size above the range", 0, 3, listed[0]->maxBufferSize() + 1, 33, false, 44100, engine::PCM_S16, 960},
        {"buffer size not a number", 0, 3, QStringLiteral("big"), 33, false, 44100, engine::PCM_S16, 960},
        {"value list role", 0, 1, QStringLiteral("48000 Hz"), 34, false, 44100, engine::PCM_S16, 960},
        {"row outside", 2, 1, QStringLiteral("48000 Hz"), 33, false, 44100, engine::PCM_S16, 960},
        {"name", 0, 0, QStringLiteral("other"), 33, true, 44100, engine::PCM_S16, 960},
        {"always-true flag", 0, 4, false, 33, true, 44100, engine::PCM_S16, 960},
    };
    // The first row only proves a change if the device does not already run at 48000.
    ASSERT_NE(rate, 48000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(model->setData(c.row, c.column, c.value, c.role), c.result);
        EXPECT_EQ(listed[0]->sampleRate(), c.rate);
        EXPECT_EQ(listed[0]->sampleFormat().getType(), c.format);
        EXPECT_EQ(listed[0]->bufferSize(), c.bufferSize);
    }
    // The write to the name column reported success, but the name stays as it was.
    EXPECT_EQ(model->data(0, 0, 33), QVariant(QStringLiteral("JACK: system")));
}

TEST_F(OutputDeviceSettingsTableModelTest, WritesTellTheViewsWithoutAReset)
{
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelAboutToBeReset);
    // The role is left out, so this also covers the default one. One changed setting must announce
    // just its own cell.
    EXPECT_TRUE(model->setData(1, 1, QStringLiteral("48000 Hz")));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(1, 1));
    // Nothing is stored for column 7, but the write succeeds and announces the whole table, from
    // cell 0, 0 to cell 1, 3 with two rows and four columns.
    EXPECT_TRUE(model->setData(0, 7, QStringLiteral("x"))) << "a column beyond 4 refreshes";
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[1][0].toModelIndex(), model->index(0, 0));
    EXPECT_EQ(changed[1][1].toModelIndex(), model->index(1, 3));
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(OutputDeviceSettingsTableModelTest, AddAndRemoveOnlySayTheyAreNotImplemented)
{
    MessageCapture capture(QtDebugMsg);
    model->remove(0);
    model->add();
    EXPECT_EQ(capture.messages(),
              (QStringList{QStringLiteral("Remove not implemented"), QStringLiteral("Add not implemented")}));
    EXPECT_EQ(model->rowCount(), 2);
}

TEST(BufferSizeParametersTest, SettersEmitAlsoForAnUnchangedValue)
{
    // The arguments are minimum, maximum and granularity. Setting 480 and 48 below repeats the
    // built values, while 9600 is new; each setter must signal exactly once either way, so a
    // listener cannot take the signal as proof of a change.
    BufferSizeParameters sizes(480, 4800, 48);
    QSignalSpy minimum(&sizes, &BufferSizeParameters::minimumValueChanged);
    QSignalSpy maximum(&sizes, &BufferSizeParameters::maximumValueChanged);
    QSignalSpy granularity(&sizes, &BufferSizeParameters::granularityChanged);
    sizes.setMinimum(480);
    sizes.setMaximum(9600);
    sizes.setGranularity(48);
    EXPECT_EQ(minimum.count(), 1);
    EXPECT_EQ(maximum.count(), 1);
    EXPECT_EQ(granularity.count(), 1);
    EXPECT_EQ(sizes.maximum(), 9600);
}

} // namespace

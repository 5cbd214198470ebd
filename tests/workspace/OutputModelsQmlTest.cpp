/*
 * Loads a small QML document that creates both routing models itself, and checks what its list
 * delegates and its script function read from them and from the settings model. Each delegate
 * pushes one string of joined role values when it is completed, so the test registers nodes, runs
 * the event loop until the strings arrive, and compares them. The settings values are collected
 * afterwards by a direct call into the script.
 */
#include "GuiApplication.h"
#include "OutputModelTestSupport.h"
#include "engine/ConnectionManager.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/SoundDeviceManager.h"
#include "platform/audio/VirtualOutput.h"
#include "workspace/OutputDeviceSettingsTableModel.h"
#include "workspace/WorkspaceQmlTypes.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using kestro::test::MessageCapture;
using kestro::test::SilentNode;

// The output window's way of reading the models: QML creates the two routing models itself (over the process-wide
// connection manager) and list views bind every role by name; the settings model (over a virtual device here) is
// read through its invokable data(), its buffer-size range included.
const char* const kQml = R"(
import QtQuick 2.15
import IXO 1.0
Item {
    width: 300; height: 300
    property var external: []
    property var internal: []
    property var settings: []
    property alias internalModel: internalOutputs
    OutputExternalListModel { id: externalOutputs }
    OutputInternalListModel { id: internalOutputs }
    ListView {
        width: 300; height: 100
        model: externalOutputs
        delegate: Item {
            width: 300; height: 20
            Component.onCompleted: ListView.view.parent.external.push([name, icon !== "", selected,
                selectedleftchannel, selectedrightchannel, channelcount, asioconfig].join("|"))
        }
    }
    ListView {
        y: 100; width: 300; height: 100
        model: internalOutputs
        delegate: Item {
            width: 300; height: 20
            Component.onCompleted: ListView.view.parent.internal.push([name, icon !== "", selected, uid].join("|"))
        }
    }
    function readSettings() {
        var sizes = settingsModel.data(0, 3, 34)
        settings = [settingsModel.data(0, 0, 33), settingsModel.data(0, 1, 33), settingsModel.data(0, 1, 34).length,
                    sizes.minimum, sizes.maximum, sizes.granularity, settingsModel.setData(0, 3, sizes.minimum)]
    }
}
)";

TEST(OutputModelsQmlTest, QmlCreatesTheModelsAndReadsEveryRole)
{
    KESTRO_SKIP_QML_UNDER_TSAN();
    // Captures warnings and above. QML reports a failed binding or an unknown name as a warning,
    // so the check at the end covers those too.
    MessageCapture capture;
    workspace::registerQmlTypes();
    // The document does not create this type, so its registration is checked by lookup; an unknown
    // type gives -1.
    EXPECT_GE(qmlTypeId("IXO", 1, 0, "OutputDeviceSettingsTableModel"), 0);

    // Models created by QML get no manager passed in and use the process-wide one, so the nodes
    // have to be registered there.
    ConnectionManager* processManager = ConnectionManager::instance();
    SilentNode device;
    SilentNode mixer;
    processManager->registerItem(nullptr, &device, true, false, "ALSA: Speakers", kOutputDevice, 2, 0);

    // The settings model's device lives on a separate manager; on the process-wide one it would
    // add a second row to the external list, which must hold exactly one.
    ConnectionManager manager;
    DeviceClockSync clocks;
    auto backend = std::make_unique<platform::audio::VirtualBackend>();
    backend->addDevice("Speakers");
    SoundDeviceManager::Backends backends;
    backends.push_back(std::move(backend));
    // No device factory is passed, so the virtual backend's device is the only one and sits in row
    // 0.
    SoundDeviceManager devices(std::move(backends), nullptr, &manager, &clocks);
    OutputDeviceSettingsTableModel settingsModel(nullptr, &devices);

    QQmlEngine engine;
    // The engine does not own the model, which is declared before it and so outlives it.
    engine.rootContext()->setContextProperty(QStringLiteral("settingsModel"), &settingsModel);
    QQmlComponent component(&engine);
    component.setData(kQml, QUrl(QStringLiteral("qrc:/OutputModels.qml")));
    std::unique_ptr<QObject> root(component.create());
    // create() returns null when the document fails to load, and the component's error string
    // tells why.
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(root.get());
    ASSERT_NE(item, nullptr);
    QQuickWindow window;
    // This makes the item a visual child only; the unique_ptr still owns it.
    item->setParentItem(window.contentItem());
    window.resize(300, 300);
    window.show();

    // The internal model QML made has no node of its own: it lists the internal outputs at the next registration.
    processManager->registerItem(nullptr, &mixer, true, true, "Mixer", kInternalOutput, 2, 2);
    // The refresh is posted and the delegates follow later, so the event loop has to run; the wait
    // ends after five seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("internal").toStringList().size() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("external").toStringList().size() == 1; }, 5000));
    // In order: name, icon present, selected, left channel 0, right channel 1, two channels, no
    // asioconfig.
    EXPECT_EQ(root->property("external").toStringList(),
              QStringList{QStringLiteral("ALSA: Speakers|true|false|0|1|2|false")});
    // The uid is 0 because the mixer was registered without a gear.
    EXPECT_EQ(root->property("internal").toStringList(), QStringList{QStringLiteral("Mixer|true|false|0")});

    // Caller and object share a thread, so the function has finished and the list is filled when
    // this returns.
    QMetaObject::invokeMethod(root.get(), "readSettings");
    const QVariantList settings = root->property("settings").toList();
    ASSERT_EQ(settings.size(), 7);
    EXPECT_EQ(settings[0], QVariant(QStringLiteral("ALSA: Speakers")));
    EXPECT_EQ(settings[1], QVariant(QStringLiteral("44100 Hz")));
    EXPECT_GE(settings[2].toInt(), 1) << "rate choices";
    // The buffer-size range runs from 480 to 4800 in steps of 48, which makes 91 sizes. Writing
    // the minimum back is accepted, as the last value shows.
    EXPECT_EQ(settings[3].toInt(), 480);
    EXPECT_EQ(settings[4].toInt(), 4800);
    EXPECT_EQ(settings[5].toInt(), 48);
    EXPECT_TRUE(settings[6].toBool());

    // The QML models go first, so they do not follow the removals below. Both nodes are locals
    // while the manager lives on, so they must be unregistered before the test returns.
    root.reset();
    processManager->unregisterItem(&mixer);
    processManager->unregisterItem(&device);
    // Checked last, so messages written while the document is torn down count as well.
    EXPECT_TRUE(capture.messages().isEmpty()) << capture.messages().join(QLatin1Char('\n')).toStdString();
}

} // namespace

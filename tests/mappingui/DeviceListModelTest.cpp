// The device list model as it stands without controllers: a well-formed empty list with the roles, view mode and
// slots the controller window binds to, usable from QML.

#include "mappingui/DeviceListModel.h"
#include "mappingui/MappingUiQmlTypes.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace
{

QCoreApplication& application()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it exists, so these
    // are static like the application itself.
    static int argc = 1;
    static char name[] = "test_mappingui";
    static char* argv[] = {name, nullptr};
    // Built on the first call and shared by the tests after it, since Qt allows one application
    // object per process.
    static QCoreApplication app(argc, argv);
    return app;
}

// Collects the warnings and errors printed while it lives.
class MessageCollector
{
  public:
    // The list is shared by every collector, so it is emptied first: messages left by an earlier
    // test would otherwise fail the next one.
    MessageCollector()
    {
        messages().clear();
        previous_ = qInstallMessageHandler(&MessageCollector::handle);
    }
    ~MessageCollector() { qInstallMessageHandler(previous_); }
    MessageCollector(const MessageCollector&) = delete;
    MessageCollector& operator=(const MessageCollector&) = delete;

    // Static because Qt's message handler is a plain function pointer and carries no object to
    // collect into.
    static QStringList& messages()
    {
        static QStringList collected;
        return collected;
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Keeps warnings and worse. Nothing is passed on to the previous handler, so a test has to
        // print the list itself when it fails.
        if (type != QtDebugMsg && type != QtInfoMsg)
            messages().append(text);
    }
    QtMessageHandler previous_ = nullptr;
};

// Numbers are written out so that a shifted role value fails the comparison. The first test also
// uses 34 and 35 directly.
const QHash<int, QByteArray> kRoles{{33, "icon"},     {34, "name"},      {35, "selected"},
                                    {36, "expanded"}, {37, "connected"}, {38, "disabled"}};

TEST(DeviceListModelTest, IsAWellFormedEmptyListThatFindsNoDevice)
{
    application();
    // Installed before the model and tester so that it hears both. In Warning mode the tester only
    // prints what it finds; the empty-messages check at the end turns that into a failure.
    MessageCollector collector;
    DeviceListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);

    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.roleNames(), kRoles);
    EXPECT_FALSE(model.data(model.index(0, 0), 34).isValid());
    EXPECT_FALSE(model.setData(model.index(0, 0), true, 35));
    // Neither row exists: 0 is just past the end of an empty list, -1 is before its start. Both
    // calls must leave the list as it is.
    model.setSelected(0, true);
    model.setExpanded(-1, true);
    model.restoreSelection({0, -1}, {QStringLiteral("Pads"), QStringLiteral("Deck")});
    EXPECT_EQ(model.rowCount(), 0);

    QList<int> indices;
    QStringList names;
    QList<bool> selected;
    model.collectSelection(indices, names, selected);
    // Reuses the lists from the call above, so an entry added by either call fails the check.
    model.listMappedDevices(indices, names);
    EXPECT_TRUE(indices.isEmpty() && names.isEmpty() && selected.isEmpty());
    EXPECT_FALSE(model.isDeviceEnabled(QStringLiteral("Pads")));
    EXPECT_FALSE(model.isDeviceEnabled(QString()));
    EXPECT_TRUE(model.rowNames().isEmpty());
    EXPECT_TRUE(collector.messages().isEmpty()) << collector.messages().join(QLatin1Char('\n')).toStdString();
}

TEST(DeviceListModelTest, StoringTheViewModeAlwaysAnnouncesIt)
{
    application();
    DeviceListModel model;
    QSignalSpy changed(&model, &DeviceListModel::viewModeChanged);
    EXPECT_EQ(model.getViewMode(), DeviceListModel::ModeConnected);
    model.setViewMode(DeviceListModel::ModeOther);
    model.setViewMode(DeviceListModel::ModeOther);
    EXPECT_EQ(model.getViewMode(), DeviceListModel::ModeOther);
    // The second call stores the value already held, yet counts: a setter that skipped equal
    // values would give 1.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.property("viewMode").toInt(), 1);
}

// The controller window's use: QML makes the list, sets its view mode by name, lists its rows and calls its slots.
TEST(DeviceListModelTest, LoadsInQmlWithItsRolesViewModeAndSlots)
{
    application();
    mappingui::registerQmlTypes();
    mappingui::registerQmlTypes();
    MessageCollector collector;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQml 2.15
import QtQml.Models 2.15
import IXO 1.0
QtObject {
    id: root
    property DeviceListModel devices: DeviceListModel { viewMode: DeviceListModel.ModeOther }
    property Instantiator rows: Instantiator {
        model: root.devices
        delegate: QtObject { property string text: name + icon + selected + expanded + connected + disabled }
    }
    property int listed: rows.count
    function touch() {
        devices.setSelected(0, true)
        devices.setExpanded(0, false)
        devices.viewMode = DeviceListModel.ModeConnected
        return devices.viewMode
    }
}
)",
                      QUrl(QStringLiteral("qrc:/DeviceList.qml")));
    // Declared after the engine and component, so the QML objects are destroyed before them.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();

    auto* model = qobject_cast<DeviceListModel*>(root->property("devices").value<QObject*>());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->roleNames(), kRoles);
    EXPECT_EQ(model->getViewMode(), DeviceListModel::ModeOther);
    // Without rows the Instantiator makes no delegate and its text binding never runs; the role
    // names are covered by the comparison above.
    EXPECT_EQ(root->property("listed").toInt(), 0);

    QVariant mode;
    // An untyped QML function returns a QVariant, so the return argument must be one. The mode
    // goes from 1 to 0 inside touch().
    ASSERT_TRUE(QMetaObject::invokeMethod(root.get(), "touch", Q_RETURN_ARG(QVariant, mode)));
    EXPECT_EQ(mode.toInt(), 0);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(collector.messages().isEmpty()) << collector.messages().join(QLatin1Char('\n')).toStdString();
}

} // namespace

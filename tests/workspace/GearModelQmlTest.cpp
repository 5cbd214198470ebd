/*
 * Shows that a QML list can read the gear model by role name. Two gears go into a model, an inline
 * ListView creates a delegate for each, and the delegates push their name, icon and type as one
 * text into a property that the test polls and compares. Meanwhile a message handler collects Qt's
 * messages apart from debug and info ones, and the test passes only if none came in.
 */
#include "GuiApplication.h"
#include "TestGear.h"
#include "workspace/GearModel.h"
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

using kestro::test::TestGear;

// Qt takes a plain function as its message handler, which cannot carry an object, so the target
// list has to be global. It is null while no capture is alive.
QStringList* capturedMessages = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (capturedMessages != nullptr && type != QtDebugMsg && type != QtInfoMsg)
        capturedMessages->append(text);
}

// Every QML warning or error while the test runs is collected instead of printed.
class MessageCapture
{
  public:
    MessageCapture()
    {
        // The list is set before the handler goes in and cleared after it is taken out, so the
        // handler has its target whenever it runs. Captures must not overlap: the first to end
        // clears the pointer for both.
        capturedMessages = &messages;
        previous_ = qInstallMessageHandler(captureMessage);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous_);
        capturedMessages = nullptr;
    }
    QStringList messages;

  private:
    QtMessageHandler previous_ = nullptr;
};

// The gear menu's way of reading the model: a ListView whose delegates bind the model's roles by name.
TEST(GearModelQmlTest, ListViewReadsNameIconAndTypeOfEveryGear)
{
    KESTRO_SKIP_QML_UNDER_TSAN();
    MessageCapture capture;
    workspace::registerQmlTypes();
    GearModel model;
    for (auto [type, name] : {std::pair{GEARTYPE_PLAYER, "Player"}, std::pair{GEARTYPE_BROWSER, "Browser"}}) {
        // The model takes ownership and deletes its gears in its destructor.
        auto* gear = new TestGear(type, 0, nullptr);
        gear->setName(QString::fromLatin1(name));
        model.addGear(gear);
    }

    QQmlEngine engine;
    // The context does not own the model. The model is declared before the engine and so outlives
    // it.
    engine.rootContext()->setContextProperty(QStringLiteral("gearModel"), &model);
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\n"
                      "ListView {\n"
                      "    width: 200; height: 200\n"
                      "    model: gearModel\n"
                      "    property var rows: []\n"
                      "    delegate: Item {\n"
                      "        width: 200; height: 20\n"
                      "        Component.onCompleted: ListView.view.rows.push(name + '|' + icon + '|' + gearType)\n"
                      "    }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/GearList.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* view = qobject_cast<QQuickItem*>(root.get());
    ASSERT_NE(view, nullptr);
    QQuickWindow window;
    view->setParentItem(window.contentItem());
    window.resize(200, 200);
    window.show();

    // Two delegates of height 20 fit into the 200 high view, so both get created. They may need
    // the event loop to run, hence the wait of up to 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->property("rows").toStringList().size() == 2; }, 5000));
    EXPECT_EQ(root->property("rows").toStringList(),
              (QStringList{QStringLiteral("Player|image://geariconprovider/player_#555555|1"),
                           QStringLiteral("Browser|image://geariconprovider/library_#555555|3")}));
    // Destroys the view before the messages are read, so that warnings during its teardown count
    // too.
    root.reset();
    EXPECT_TRUE(capture.messages.isEmpty()) << capture.messages.join(QLatin1Char('\n')).toStdString();
}

} // namespace

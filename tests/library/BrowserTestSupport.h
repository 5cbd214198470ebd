#pragma once

// The browser gear's test bench pieces: its window replaced by a recorder, controller Controls as a controller sends
// them, and the options' controller list recorded.

#include "../workspace/FakeDeviceListModel.h"
#include "library/BrowserGear.h"
#include "library/BrowserWindowIf.h"
#include "support/ControlMakers.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <ostream>
#include <thread>

// Journal lines in test messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kestro::test
{

// Every call of the gear becomes a journal line ("method selectNextTrack 0", "property previewVolume 1",
// "position 0.5", "learn ACTION_TRACK set", "maximize"); calls off the GUI thread are counted.
class RecordingBrowserWindow : public BrowserWindowIf
{
  public:
    explicit RecordingBrowserWindow(QStringList& journal)
        : journal_(journal)
    {}

    void invokeContentMethod(const QString& method, const QVariant& value) override
    {
        note(QStringLiteral("method %1 %2").arg(method, value.toString()));
    }
    void setContentValue(const QString& name, const QVariant& value) override
    {
        note(QStringLiteral("property %1 %2").arg(name, value.toString()));
    }
    void setPreviewPosition(double relativePosition) override
    {
        note(QStringLiteral("position %1").arg(relativePosition));
    }
    [[nodiscard]] sw::application::LibraryTableBrowser* trackTable() const override { return table; }
    void setMidiLearnButtonState(const QString& action, const QVariant& state) override
    {
        note(QStringLiteral("learn %1 %2").arg(action, state.toString()));
    }
    void bringToFrontAndToggleMaximized() override { note(QStringLiteral("maximize")); }

    sw::application::LibraryTableBrowser* table = nullptr;
    std::atomic<int> offGuiThread{0};

  private:
    void note(const QString& line)
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offGuiThread;
        journal_.append(line);
    }

    QStringList& journal_;
};

// The controller's device thread hands the Control to the gear.
inline void sendFromDevice(BrowserGear& gear, const os::mapping::Control& control)
{
    std::thread device([&] { gear.handleAction(control); });
    device.join();
}

} // namespace kestro::test

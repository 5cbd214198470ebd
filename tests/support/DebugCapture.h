#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kestro::test
{

// Collects the debug lines printed while it lives.
class DebugCapture
{
  public:
    DebugCapture()
    {
        lines().clear();
        previous() = qInstallMessageHandler(&DebugCapture::handle);
    }
    ~DebugCapture() { qInstallMessageHandler(previous()); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }

  private:
    // Debug lines are kept; everything else goes on to the handler before (the QML harness counts warnings).
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtDebugMsg)
            lines().append(text);
        else if (previous() != nullptr)
            previous()(type, context, text);
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

} // namespace kestro::test

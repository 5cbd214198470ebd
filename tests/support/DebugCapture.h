#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace kestro::test
{

// Collects the debug lines printed while it lives, on any thread.
class DebugCapture
{
  public:
    DebugCapture()
    {
        {
            std::lock_guard<std::mutex> guard(lock());
            collected().clear();
        }
        previous() = qInstallMessageHandler(&DebugCapture::handle);
    }
    ~DebugCapture() { qInstallMessageHandler(previous()); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    // The lines so far (a copy: a worker thread may print while the test reads them).
    static QStringList lines()
    {
        std::lock_guard<std::mutex> guard(lock());
        return collected();
    }

  private:
    // Debug lines are kept; everything else goes on to the handler before (the QML harness counts warnings).
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtDebugMsg) {
            std::lock_guard<std::mutex> guard(lock());
            collected().append(text);
        } else if (previous() != nullptr) {
            previous()(type, context, text);
        }
    }
    static QStringList& collected()
    {
        static QStringList lines;
        return lines;
    }
    static std::mutex& lock()
    {
        static std::mutex guard;
        return guard;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

} // namespace kestro::test

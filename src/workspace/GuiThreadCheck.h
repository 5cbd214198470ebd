#pragma once

#include <QObject>
#include <QThread>
#include <QtGlobal>

namespace workspace
{

// Checks that a model is touched on the thread it lives on (the GUI thread). A call from another thread is a
// programming error: debug builds stop on it, release builds write a critical line naming the operation, so that
// a wrong caller shows in the log (and in tests, which treat such lines as failures).
inline void checkGuiThread(const QObject* object, const char* operation)
{
    if (QThread::currentThread() != object->thread()) {
        qCritical("%s: called off the GUI thread", operation);
        Q_ASSERT_X(false, operation, "called off the GUI thread");
    }
}

} // namespace workspace

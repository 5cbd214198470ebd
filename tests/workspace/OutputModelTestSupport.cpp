#include "OutputModelTestSupport.h"

namespace kestro::test
{
namespace
{
MessageCapture* active = nullptr;

// Fatal is the highest kind but not the highest value: rank them by severity.
int severity(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 0;
    case QtInfoMsg:
        return 1;
    case QtWarningMsg:
        return 2;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 4;
    }
    return 4;
}
} // namespace

MessageCapture::MessageCapture(QtMsgType lowest)
    : lowest_(lowest)
{
    active = this;
    previous_ = qInstallMessageHandler(&MessageCapture::handle);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(previous_);
    active = nullptr;
}

QStringList MessageCapture::messages() const
{
    std::lock_guard<std::mutex> locker(lock_);
    return messages_;
}

void MessageCapture::handle(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (active == nullptr || severity(type) < severity(active->lowest_))
        return;
    std::lock_guard<std::mutex> locker(active->lock_);
    active->messages_.append(text);
}

} // namespace kestro::test

#pragma once

// Pieces shared by the output model tests: an engine node that plays silence, and a capture of the toolkit's
// messages.

#include "prisk/DataReadAbs.h"

#include <QStringList>
#include <QtGlobal>
#include <mutex>

#include <cstring>

namespace kestro::test
{

class SilentNode : public prisk::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override
    {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return bytes;
    }
};

// Collects every message of at least `lowest` kind written while it lives (from any thread) instead of printing
// it.
class MessageCapture
{
  public:
    explicit MessageCapture(QtMsgType lowest = QtWarningMsg);
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    [[nodiscard]] QStringList messages() const;

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QtMsgType lowest_;
    QtMessageHandler previous_ = nullptr;
    mutable std::mutex lock_;
    QStringList messages_;
};

} // namespace kestro::test

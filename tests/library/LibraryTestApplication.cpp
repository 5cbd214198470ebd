// One QCoreApplication for the whole test binary, made on the main thread before the first test runs: the tag
// reader posts its results to the thread of the reader object through the event loop.

#include "LibraryTestApplication.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace
{

class CoreApplicationEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_library";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
        // A test's QSettings() reads and writes the program's store (os::file::Settings).
        QCoreApplication::setOrganizationName(QStringLiteral("Quintar"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestro"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QCoreApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment());

} // namespace

namespace kestro::test
{

bool eventuallyWithEvents(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        QCoreApplication::processEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace kestro::test

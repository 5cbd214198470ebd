// One QGuiApplication for the whole test binary, made on the main thread before the first test runs (the QML tests
// need a GUI application; QSettings needs the organisation and application names), and settings kept in a temporary
// folder.

#include "GuiApplication.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{

std::unique_ptr<QTemporaryDir> temporarySettings;

class GuiApplicationEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_workspace";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Quintar"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestro"));

        temporarySettings = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(temporarySettings->isValid());
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, temporarySettings->path());
        }
        // A test's QSettings() reads and writes the program's store (os::file::Settings).
        QSettings::setDefaultFormat(QSettings::IniFormat);
    }
    void TearDown() override
    {
        temporarySettings.reset();
        app_.reset();
    }

  private:
    std::unique_ptr<QGuiApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment());

} // namespace

namespace kestro::test
{

QString settingsFolder()
{
    return temporarySettings != nullptr ? temporarySettings->path() : QString();
}

} // namespace kestro::test

#pragma once

// Plug-in folders of test plug-ins for the plug-in list and the effects unit: copies of the host's test plug-ins
// (tests/engine/fx/plugins) in a temporary VST_PATH folder, a catalogue that scans them with the real scanner child,
// and a view of what a copy recorded.

#include "EffectsUnitFixture.h"

#include "VstTestSupport.h"
#include "engine/fx/VstHost.h"
#include "engine/fx/VstWrapper.h"
#include "mixer/VstPluginCatalogue.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kestro::test
{

namespace fs = std::filesystem;

// The scan's time limit in the tests: 5 s, which a child meets on a machine loaded by a parallel test run (1 s did not:
// plug-ins that answer at once timed out); a sanitizer build starts its children many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::milliseconds kTestScanLimit{20000};
#else
inline constexpr std::chrono::milliseconds kTestScanLimit{5000};
#endif

// A built test plug-in of a kind ("gain", "mono", "crash", ...).
inline std::string builtVstPlugin(const std::string& kind)
{
    return std::string(KESTRO_TEST_VST_DIR) + "/kestro_test_vst_" + kind + ".so";
}

// Sets (or with null removes) an environment variable for the object's lifetime.
class EnvironmentVariable
{
  public:
    EnvironmentVariable(const char* name, const char* value)
        : nameM(name)
    {
        if (const char* old = std::getenv(name))
            oldM = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (oldM)
            setenv(nameM.c_str(), oldM->c_str(), 1);
        else
            unsetenv(nameM.c_str());
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

  private:
    std::string nameM;
    std::optional<std::string> oldM;
};

// A temporary home with a plug-in folder as VST_PATH and a data folder for the catalogue's files.
class VstPluginHome
{
  public:
    VstPluginHome()
        : folderM(home.file("plugins"))
        , vstPathM("VST_PATH", folderM.c_str())
    {
        fs::create_directories(folderM);
    }

    // Copies the test plug-in of `kind` into the folder as "<kind>.so"; its canonical path as the catalogue lists it.
    QString add(const std::string& kind)
    {
        const fs::path target = fs::path(folderM) / (kind + ".so");
        fs::copy_file(builtVstPlugin(kind), target, fs::copy_options::overwrite_existing);
        return QString::fromStdString(fs::canonical(target).string());
    }
    // Moves a plug-in file's modification time on, as a new version of it would.
    static void touch(const QString& path)
    {
        const fs::path file(path.toStdString());
        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
    }

    // A catalogue as the program makes one, on the temporary data folder and the built scanner, with the tests' time
    // limit; its cache and load marker read.
    std::unique_ptr<VstPluginCatalogue> catalogue()
    {
        auto made = std::make_unique<VstPluginCatalogue>();
        made->setDataFolder(dataFolder());
        made->setScannerPath(QStringLiteral(KESTRO_VST_SCAN));
        made->setTimeLimit(kTestScanLimit);
        made->load();
        return made;
    }
    static void scan(VstPluginCatalogue& catalogue)
    {
        catalogue.rescan();
        ASSERT_TRUE(catalogue.waitForScan(std::chrono::seconds(60)));
    }
    [[nodiscard]] QString dataFolder() const { return QString::fromStdString(home.file("data")); }

    TempHome home;

  private:
    std::string folderM;
    EnvironmentVariable vstPathM;
};

// An effects unit with a catalogue of test plug-in copies (gain, wide, crash, editor), scanned.
class VstUnitTest : public EffectsUnitTest
{
  protected:
    void SetUp() override
    {
        EffectsUnitTest::SetUp();
        for (const char* kind : {"gain", "wide", "crash", "editor"})
            paths[kind] = plugins.add(kind);
        catalogue = plugins.catalogue();
        VstPluginHome::scan(*catalogue);
        unit->setVstCatalogue(catalogue.get());
    }
    void TearDown() override
    {
        EffectsUnitTest::TearDown();
        catalogue.reset();
    }

    [[nodiscard]] MixerEffect* vst() const { return unit->getEffect(QStringLiteral("VstWrapper")); }
    [[nodiscard]] engine::fx::VstWrapper* wrapper() const
    {
        return dynamic_cast<engine::fx::VstWrapper*>(unit->engineEffect(QStringLiteral("VstWrapper")));
    }
    [[nodiscard]] QStringList knobNames() const
    {
        QStringList names;
        for (MixerEffectParameter* parameter : vst()->getParameterList())
            names.append(parameter->getName());
        return names;
    }
    static float peak(const std::vector<float>& samples)
    {
        float largest = 0.0f;
        for (size_t i = samples.size() / 2; i < samples.size(); ++i)
            largest = std::max(largest, std::fabs(samples[i]));
        return largest;
    }

    VstPluginHome plugins;
    std::unique_ptr<VstPluginCatalogue> catalogue;
    std::map<std::string, QString> paths;
};

} // namespace kestro::test

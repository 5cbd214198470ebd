#pragma once

// Death tests of the thread guards: a call that breaks a thread rule, made from a thread of the test's own, must stop
// the program with the guard's own message. The guards are assertions, kept only where the build keeps them (the
// tests' build, KESTRO_TEST_ASSERTS); elsewhere these tests skip and say so rather than pass.
//
// A table per model: each case names the guarded operation (the case's name) and makes the call that breaks its rule.
// Qt and the engine start threads of their own, so the death tests run in the "threadsafe" style (the child starts
// the binary afresh and runs only the one case).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>

namespace kestro::test
{

#ifdef NDEBUG
inline constexpr bool kAssertsKept = false;
#else
inline constexpr bool kAssertsKept = true;
#endif

#if defined(QT_NO_DEBUG) && !defined(QT_FORCE_ASSERTS)
inline constexpr bool kQtAssertsKept = false;
#else
inline constexpr bool kQtAssertsKept = true;
#endif

// One guarded operation and the call that breaks its rule, given the test's fixture.
template <class Fixture> struct GuardCase
{
    const char* operation; // letters and digits only: it names the case
    std::function<void(Fixture&)> call;

    friend void PrintTo(const GuardCase& guardCase, std::ostream* out) { *out << guardCase.operation; }
};

template <class Fixture> std::string guardCaseName(const ::testing::TestParamInfo<GuardCase<Fixture>>& info)
{
    return info.param.operation;
}

// Runs `call` on a new thread and waits for it.
inline void callOffThread(const std::function<void()>& call)
{
    std::thread(call).join();
}

// A death test's child stops without its clean-up, so the temporary folders it made (its settings folder, its
// temporary home) would stay behind. While this lives, TMPDIR names a folder of its own, which the child inherits and
// which is removed afterwards, with whatever the child left in it. A member of the death test's fixture.
class ChildTempFolder
{
  public:
    ChildTempFolder()
    {
        if (const char* previous = std::getenv("TMPDIR")) {
            hadPrevious_ = true;
            previous_ = previous;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "kestro-death-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            setenv("TMPDIR", path_.c_str(), 1);
        }
    }
    ~ChildTempFolder()
    {
        if (path_.empty())
            return;
        if (hadPrevious_)
            setenv("TMPDIR", previous_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ChildTempFolder(const ChildTempFolder&) = delete;
    ChildTempFolder& operator=(const ChildTempFolder&) = delete;

  private:
    std::string path_;
    bool hadPrevious_ = false;
    std::string previous_;
};

} // namespace kestro::test

// Use at the start of a death test (or of its fixture's SetUp); `kept` is kAssertsKept for assert(), kQtAssertsKept
// for Q_ASSERT.
#define KESTRO_DEATH_TEST_NEEDS_ASSERTS(kept)                                                                          \
    do {                                                                                                               \
        if (!(kept))                                                                                                   \
            GTEST_SKIP() << "assertions are compiled out in this build: configure with -DKESTRO_TEST_ASSERTS=ON";      \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                                \
    } while (false)

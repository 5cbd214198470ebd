/*
 * Redirects the process's home variables into a new folder and undoes it on destruction. The
 * environment is shared by the whole process, so objects whose lifetimes overlap must end in
 * reverse order to restore the right values.
 */
#include "support/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kestro::test
{

TempHome::TempHome()
    : saved_{{"HOME", false, {}}, {"XDG_DATA_HOME", false, {}}, {"XDG_CONFIG_HOME", false, {}},
             {"XDG_CACHE_HOME", false, {}}}
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-test-XXXXXX").string();
    // mkdtemp() writes the real name over the X's in place. A failure throws before any variable
    // has changed.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    root_ = pattern;
    for (Saved& s : saved_) {
        const char* value = std::getenv(s.name);
        // Keeps an unset variable apart from an empty one, so the destructor can unset it again.
        s.was_set = value != nullptr;
        if (value != nullptr)
            s.value = value;
    }
    std::filesystem::create_directories(root_ + "/.local/share");
    std::filesystem::create_directories(root_ + "/.config");
    std::filesystem::create_directories(root_ + "/.cache");
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "/.cache").c_str(), 1);
}

TempHome::~TempHome()
{
    for (const Saved& s : saved_) {
        if (s.was_set)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

} // namespace kestro::test

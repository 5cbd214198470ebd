#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kestro::test
{

// A fresh temporary folder set as HOME and as every XDG base folder for the lifetime of the object; the previous
// values come back and the folder is removed afterwards. Use it wherever code finds its data folder by itself.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // The temporary folder (no trailing '/').
    [[nodiscard]] const std::string& path() const { return root_; }
    // A path inside the temporary folder.
    [[nodiscard]] std::string file(const std::string& relative) const { return root_ + "/" + relative; }

private:
    struct Saved
    {
        const char* name;
        bool was_set;
        std::string value;
    };
    std::string root_;
    Saved saved_[4];
};

// Fixture for tests that need a temporary home.
class TempHomeTest : public ::testing::Test
{
protected:
    TempHome home;
};

} // namespace kestro::test

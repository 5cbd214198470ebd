#pragma once

// A temporary folder for the files a benchmark generates: made at construction, removed with everything in it when
// the object goes. path() is empty when the folder could not be made.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kestro::bench
{

class BenchFolder
{
public:
    // `prefix` names the folder in the system's temporary folder, e.g. "kestro-cache-bench".
    explicit BenchFolder(const char* prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    // A file inside the folder.
    [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace kestro::bench

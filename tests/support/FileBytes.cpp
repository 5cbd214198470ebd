/*
 * Reads and writes whole files in binary mode, so no line ending is translated, and makes uniquely
 * named temporary folders.
 */
#include "support/FileBytes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestro::test
{

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that did not open gives the end iterator at once, so it looks the same as an empty
    // file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string makeTemporaryFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // Replaces the six X in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

} // namespace kestro::test

#pragma once

// Whole files as bytes, for tests that write fixtures byte by byte or compare what a file holds.

#include <string>

namespace kestro::test
{

// The file's bytes; empty when it cannot be read.
[[nodiscard]] std::string fileBytes(const std::string& path);
// Creates or empties the file and writes `bytes` to it.
void writeFileBytes(const std::string& path, const std::string& bytes);
// A new, empty folder in the system's temporary folder, its name `prefix` and six characters no other process has
// (mkdtemp); throws when it cannot be made.
[[nodiscard]] std::string makeTemporaryFolder(const std::string& prefix);

} // namespace kestro::test

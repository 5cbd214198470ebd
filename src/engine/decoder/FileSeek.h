#pragma once

#include "os/file/File.h"

#include <cstdint>

namespace engine::decoder
{

// The seek that the decoders hand their libraries as a file callback: `offset` from the start (origin 0 and any
// other value), from the current position (1) or from the end (2). Returns the position after the seek, or -1 when
// the position cannot be reached (it is then unchanged), so that a library never believes it is where it is not.
// The end of the file itself is reachable in both modes of the File. Thread of the file's user.
[[nodiscard]] int64_t seekFile(os::file::File& file, int64_t offset, int origin);

} // namespace engine::decoder

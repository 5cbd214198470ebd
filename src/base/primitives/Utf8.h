#pragma once

#include <cstdint>
#include <vector>

namespace base
{

// The code points of the UTF-8 text `bytes` (`count` bytes). Decoding stops at the first byte that begins no
// well-formed sequence (an illegal byte, an overlong form, a surrogate, a sequence cut short by the end of the
// input); with `replaceInvalid` each such byte becomes one U+FFFD instead and decoding goes on after it.
[[nodiscard]] std::vector<uint32_t> decodeUtf8(const char* bytes, uint64_t count, bool replaceInvalid);

} // namespace base

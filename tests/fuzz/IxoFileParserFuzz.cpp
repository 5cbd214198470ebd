// libFuzzer target for the track-data file parser (built by `scripts/test --fuzz`).
//
// Any input must parse without a crash, a sanitizer report, or an allocation beyond libFuzzer's limits; and whatever
// the parser keeps must write back to a file that reads back to the very same bytes (a second write of a parsed
// file changes nothing).

#include "engine/cache/IxoFileParser.h"
#include "support/MemoryFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kestro::test::MemoryFile file(data, size);
    engine::tools::IxoFileParser parser;
    if (!parser.parse(file)) {
        if (!parser.blocks().empty()) {
            std::fprintf(stderr, "a failed parse kept %zu blocks\n", parser.blocks().size());
            std::abort();
        }
        return 0;
    }
    const std::vector<uint8_t> written = parser.fileBytes();
    kestro::test::MemoryFile again(written);
    engine::tools::IxoFileParser second;
    if (!second.parse(again) || second.blocks().size() != parser.blocks().size() || second.fileBytes() != written) {
        std::fprintf(stderr, "a parsed file does not read back to what was written\n");
        std::abort();
    }
    return 0;
}

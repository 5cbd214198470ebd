// libFuzzer target for the reader of a clip's effect-automation blob (built by `scripts/test --fuzz`).
//
// Any input must read without a crash, a sanitizer report or a large allocation, however its counts and lengths lie.
// Whatever the reader accepts, the writer must turn into bytes that read back as the same map.

#include "library/CollectionTrack.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const FxParameterData read = CollectionTrack::deserializeFxParameterData(input);
    const QByteArray written = CollectionTrack::serializeFxParameterData(read);
    const FxParameterData again = CollectionTrack::deserializeFxParameterData(written);
    // NaN never equals itself: compare the bytes of the second writing instead of the maps.
    if (CollectionTrack::serializeFxParameterData(again) != written) {
        std::fprintf(stderr, "the blob did not read back as written\n");
        std::abort();
    }
    return 0;
}

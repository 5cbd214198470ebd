// Layout files come from other users and machines: no input may crash the reader, and a layout that reads must write
// bytes that read back and write again identically.
#include "workspace/LayoutCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!kestro::test::layoutRoundTripHolds(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))))
        std::abort();
    return 0;
}

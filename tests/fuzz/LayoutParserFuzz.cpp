// Layout files come from other users and machines: no input may crash the reader, a layout that reads must write
// bytes that read back and write again identically, and its miniature in the layout menus is drawn without fault.
#include "workspace/LayoutCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!kestro::test::layoutRoundTripHolds(bytes) || !kestro::test::layoutMiniatureDraws(bytes))
        std::abort();
    return 0;
}

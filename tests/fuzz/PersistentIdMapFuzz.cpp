// libFuzzer target for the reader of the persistent-id map file (built by `scripts/test --fuzz`).
//
// Any input must read without a crash, a sanitizer report, a stack overflow or a large allocation, however its counts
// and lengths lie. A damaged input leaves an empty tree. Whatever the reader accepts, the writer must turn into bytes
// that read back as the same tree.

#include "library/PersistentIdProgressive.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PersistentIdProgressive maker;
    if (!maker.fromBytes(input)) {
        if (!maker.root().childNodes.empty())
            fail("a damaged map left nodes behind");
        return 0;
    }
    PersistentIdProgressive again;
    if (!again.fromBytes(maker.toBytes()))
        fail("the written map does not read");
    if (!(again.root() == maker.root()))
        fail("the written map reads as another tree");
    return 0;
}

/*
 * Checks the text form of Uuid and the results of the aligned allocator. The first test reads a
 * thousand fresh identifiers character by character and collects them in a set. The second walks a
 * table of sizes and alignments, writes to the blocks it gets and frees each result, null
 * included.
 */
#include "os/tools/AlignedMemory.h"
#include "os/tools/Uuid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace
{

TEST(Uuid, TextIsLowerCaseGroupsWithoutBraces)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const os::tools::Uuid guid;
        const std::string text = guid.text().c_str();
        ASSERT_EQ(text.size(), 36u) << text;
        for (size_t k = 0; k < text.size(); ++k) {
            const char c = text[k];
            // The dashes separate groups of 8, 4, 4, 4 and 12 digits, so they stand at 8, 13, 18
            // and 23.
            if (k == 8 || k == 13 || k == 18 || k == 23)
                ASSERT_EQ(c, '-') << text;
            else
                ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << text;
        }
        EXPECT_EQ(guid.text().size(), 37u) << "36 characters and the terminator";
        seen.insert(text);
    }
    // A set drops duplicates, so a single repeated identifier would leave 999.
    EXPECT_EQ(seen.size(), 1000u) << "every GUID is new";
}

TEST(AlignedMemory, AllocatesAlignedWritableMemoryOrNull)
{
    struct Case
    {
        size_t bytes;
        size_t alignment;
        bool allocated;
    };
    // A size of 0, an alignment of 0 and an alignment of 24, which is no power of two, give null.
    const Case cases[] = {
        {1, 16, true},    {4096, 16, true}, {100, 64, true}, {3, 1, true},
        {10, 4096, true}, {0, 16, false},   {16, 0, false},  {16, 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bytes << " bytes aligned to " << c.alignment);
        void* memory = alignedAllocate(c.bytes, c.alignment);
        EXPECT_EQ(memory != nullptr, c.allocated);
        if (memory != nullptr) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % c.alignment, 0u);
            // Writes the whole block, so that a memory checker can notice one that is too short.
            std::memset(memory, 0xAB, c.bytes);
        }
        alignedFree(memory);
    }
    alignedFree(nullptr);
}

} // namespace

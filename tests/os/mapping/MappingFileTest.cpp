/*
 * Loads kFullMapping through the fixture and prints the bytes that bytesOf makes of the loaded
 * mapping.
 */
#include "MappingFixture.h"
#include "MappingTestSupport.h"

#include <gtest/gtest.h>

using namespace os::mapping;
using namespace kestro::test;

class MappingRoundTrip : public MappingFolder
{};

TEST_F(MappingRoundTrip, Scratch)
{
    auto m = load(kFullMapping);
    std::string first = bytesOf(*m);
    std::cout << first;
}

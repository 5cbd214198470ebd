// The half-band decimator fed block by block gives what it gives sample by sample, whatever the block sizes.
#include "platform/beats/HalfBandDecimator.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace platform::beats
{
namespace
{

TEST(HalfBandDecimator, BlocksOfAnySizeGiveTheSamplesOutputs)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> input(20000);
    for (float& v : input)
        v = noise(random);

    HalfBandDecimator bySample;
    std::vector<float> expected;
    for (float v : input) {
        float out = 0.0f;
        if (bySample.push(v, out))
            expected.push_back(out);
    }

    // Odd and even sizes, single samples, empty blocks and full ones, so that the parity carries across blocks.
    HalfBandDecimator byBlock;
    std::vector<float> found;
    std::vector<float> out(HalfBandDecimator::kBlock);
    const int sizes[] = {1, 0, 7, 2048, 1, 31, 30, 2, 1000, 513};
    size_t at = 0;
    for (size_t k = 0; at < input.size(); ++k) {
        const int count = std::min<int>(sizes[k % std::size(sizes)], static_cast<int>(input.size() - at));
        const int produced = byBlock.pushBlock(input.data() + at, count, out.data());
        found.insert(found.end(), out.begin(), out.begin() + produced);
        at += static_cast<size_t>(count);
    }
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i)
        ASSERT_EQ(found[i], expected[i]) << "output " << i;
}

} // namespace
} // namespace platform::beats

#pragma once

// A waveform generator of known entries for the drawing tests: entry k of a request is entryAt(first column + k),
// and every request is recorded.

#include "deck/timeline/WaveformRendering.h"
#include "engine/cache/GeneratorAbs.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace sw::application::test
{

class FakeWaveform : public engine::cache::GeneratorAbs, public WaveformColumnsIf
{
  public:
    struct Request
    {
        double start;
        int32_t count;
        double framesPerUnit;
    };

    explicit FakeWaveform(std::function<uint32_t(int64_t)> entryAt)
        : entryAt_(std::move(entryAt))
    {}

    [[nodiscard]] bool needsData() const override { return false; }
    [[nodiscard]] int64_t nextNeededPosition() const override { return 0; }
    void process(const float*, int32_t, int64_t) override {}

    int32_t waveformForRange(double start, int32_t count, double framesPerUnit, const uint32_t** values) override
    {
        requests.push_back({start, count, framesPerUnit});
        buffer_.assign(static_cast<size_t>(std::max(count, 0)), 0u);
        const auto first = static_cast<int64_t>(std::floor(start));
        for (int32_t k = 0; k < count; ++k)
            buffer_[static_cast<size_t>(k)] = entryAt_(first + k);
        *values = buffer_.data();
        return decoded >= 0 ? std::min(decoded, count) : count;
    }

    std::vector<Request> requests;
    // How many entries are decoded (-1: all).
    int32_t decoded = -1;

  private:
    std::function<uint32_t(int64_t)> entryAt_;
    std::vector<uint32_t> buffer_;
};

} // namespace sw::application::test

#pragma once

#include "engine/fx/InsertEffectAbs.h"

#include <cstdint>
#include <vector>

// The Compressor's level detector: the root of the mean square over a sliding window of N frames (the running sum
// holds the newest N - 1 squares, each divided by N). The sum is recomputed from the window whenever the index wraps,
// so rounding never accumulates, and never goes below 0.
class RmsDetector
{
  public:
    explicit RmsDetector(int32_t length);

    // Pushes x and returns the new level.
    double push(double x) noexcept;
    [[nodiscard]] double level() const noexcept { return levelM; }
    [[nodiscard]] int32_t length() const noexcept { return static_cast<int32_t>(ringM.size()); }
    void clear() noexcept;

  private:
    std::vector<double> ringM;
    int32_t indexM = 0;
    double sumM = 0.0;
    double levelM = 0.0;
};

namespace engine::fx
{

// A feed-forward compressor per channel. Above the threshold plus a knee of 0.2, the gain brings the level to thr +
// (level - thr) / (32 x "Rat" + 1); inside the knee it blends linearly to 1; below the threshold it is 1. The gain
// envelope moves towards its target by 1 / ("Att" x 10,000 + 1) of the way per frame when rising and 1 / ("Rel" x
// 10,000 + 1) when falling; it starts at 0, so the output fades in after construction. Output = input x (1 + 4 x
// "Mkup") x envelope.
//
// Parameters, in order: id 0 "Thrs" 0.5, id 1 "Rat" 0.35, id 2 "Att" 0.1, id 3 "Rel" 0.3 (the last three as floats),
// id 4 "Mkup" 0.0; left knobs, automated. Both faces run the same step. "Thrs", "Rat", "Att" and "Rel" below 0 count
// as 0 (below 0 the gain or the envelope step can divide by zero or change sign); a detected level of 0 gives the
// target gain 1. Values that are not finite read as the initial ones.
class Compressor : public InsertEffectAbs
{
  public:
    explicit Compressor(ConnectionManager* manager = nullptr);
    ~Compressor() override;

    EffectParameter thresholdM;
    EffectParameter ratioM;
    EffectParameter attackM;
    EffectParameter releaseM;
    EffectParameter makeupM;

    // The target gain for a detected level (the static curve).
    [[nodiscard]] static double targetGain(double level, double threshold, double ratio) noexcept;

  protected:
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    struct Channel
    {
        explicit Channel(int32_t length)
            : detector(length)
        {}
        RmsDetector detector;
        double envelope = 0.0;
    };
    [[nodiscard]] static float compress(Channel& channel, float x, double thr, double ratio, double gain, double att,
                                        double rel) noexcept;

    Channel leftM;
    Channel rightM;
};

} // namespace engine::fx

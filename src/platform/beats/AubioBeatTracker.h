#pragma once

#include "platform/beats/BeatFeatures.h"
#include "platform/beats/BeatTrackerIf.h"
#include "platform/beats/ComplexDomainOnset.h"
#include "platform/beats/HalfBandDecimator.h"
#include "platform/beats/HighPassFilter.h"
#include "platform/beats/PowerSpectrum.h"

#include <array>
#include <memory>
#include <vector>

namespace platform::beats
{

// The platform's beat tracker, built on aubio (libaubio): the channels are mixed down to mono, their energy is kept
// every 32 frames (and the energy above 100 Hz), and the mix, halved to about 22,050 Hz, runs through aubio's tempo
// tracking (its beats are kept; its complex-domain onset function computed here, without the phase of every bin, see
// ComplexDomainOnset) and through a power spectrum framed as aubio's phase vocoder frames it, from which onset
// strengths in three bands and each band's level contrast are kept (BeatFeatures; the audio itself is not kept).
// analyse() hands all of it to fitBeatGrid, which turns it into the grid a DJ expects: one constant tempo folded into
// 70-180 BPM, or, where the tempo really changes or pieces were joined with a phase break, pieces of constant tempo;
// either on the hits' attacks, with the tempo of the grid itself. A track without hits or without a steady pulse gets
// no grid, and noBeatsReason() says which.
//
// Threads: one thread at a time, never the audio thread (see BeatTrackerIf).
class AubioBeatTracker : public BeatTrackerIf
{
  public:
    // Use createBeatTracker, which checks the arguments and the library's objects.
    AubioBeatTracker(int32_t sampleRate, int32_t channels);
    ~AubioBeatTracker() override;
    AubioBeatTracker(const AubioBeatTracker&) = delete;
    AubioBeatTracker& operator=(const AubioBeatTracker&) = delete;

    // False when aubio could not create its objects; such a tracker finds nothing.
    [[nodiscard]] bool isValid() const;

    // Read twice: while the audio comes in, aubio's beats are gathered only when following (the one reader of them);
    // at analyse, the grid follows them or not. (The evaluation command gathers them and then fits the usual grid.)
    void setFollowTempoChanges(bool on) override { followTempoChanges_ = on; }
    void expectFrames(int64_t frames) override;
    void process(const float* const* channels, int32_t frames) override;
    void endOfInput() override;
    void analyse() override;
    [[nodiscard]] int32_t resultCount() const override;
    [[nodiscard]] int32_t resultItem(int32_t index) const override;
    [[nodiscard]] float bpm() const override { return bpm_; }
    [[nodiscard]] const char* noBeatsReason() const override;

    // What has been gathered so far (for tests and the evaluation command).
    [[nodiscard]] const BeatFeatures& features() const { return features_; }
    // The last analysis in full precision.
    [[nodiscard]] const BeatGrid& grid() const { return grid_; }

  private:
    void pushAnalysis(float sample); // one sample at the analysis rate
    void pushAnalysis(const float* samples, int32_t count);
    void runOnsetHop();
    void runTempoHop();

    int32_t channels_;
    double sampleRate_;
    std::vector<HalfBandDecimator> decimators_; // the input halved down to the analysis rate (about 22,050 Hz)
    int32_t factor_;                            // input frames per analysis frame
    double delay_ = 0.0;                        // the decimators' delay, in input frames
    // Sizes in analysis frames:
    int32_t tempoHop_;    // aubio's tempo tracker: 256 frames at 22,050 Hz (window 512)
    int32_t onsetHop_;    // the band onset strengths: 128 frames at 22,050 Hz
    int32_t onsetWindow_; // 512 frames at 22,050 Hz
    bool followTempoChanges_ = false;
    bool ended_ = false;

    struct Aubio; // aubio's objects and buffers (its C types stay out of this header)
    std::unique_ptr<Aubio> aubio_;
    PowerSpectrum onsetSpectrum_; // the band onset strengths' spectrum, and every second hop the tempo tracker's
    ComplexDomainOnset tempoOnset_;
    int32_t tempoFill_ = 0;
    int32_t onsetFill_ = 0;
    HighPassFilter bassCut_; // the mono mix without its bass, for the upper energy envelope
    int32_t energyFill_ = 0;
    float energySum_ = 0.0f;
    float upperEnergySum_ = 0.0f;
    std::array<float, 4> previousAmplitude_{}; // each band's magnitude at the last hop
    // The band contrasts (see BeatFeatures): each band's magnitude over two hops, per hop of the current stretch.
    void pushBandLevels(const std::array<float, 4>& amplitude);
    static constexpr size_t kBandSmoothingHops = 4;
    std::array<std::array<float, kBandSmoothingHops>, 4> bandRecent_{}; // each band's last magnitudes
    std::array<float, 4> bandSums_{};
    size_t bandRecentAt_ = 0;
    std::array<std::vector<float>, 4> bandLevels_; // sized at construction: one stretch of hops
    size_t bandLevelCount_ = 0;
    std::array<int32_t, 5> bandEdges_{}; // first bin of each band (see the .cpp), and one past the last bin

    BeatFeatures features_;
    BeatGrid grid_;
    std::vector<int32_t> items_;
    float bpm_ = 0.0f;
};

} // namespace platform::beats

#include "platform/beats/AubioBeatTracker.h"

#include "platform/beats/BeatGridFitter.h"
#include "platform/fft/FftwPlanner.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::beats
{

struct AubioBeatTracker::Aubio
{
    aubio_tempo_t* tempo = nullptr;
    fvec_t* tempoIn = nullptr;
    fvec_t* tempoOut = nullptr;
    fvec_t* onsetIn = nullptr;

    ~Aubio()
    {
        if (tempo)
            del_aubio_tempo(tempo);
        if (tempoIn)
            del_fvec(tempoIn);
        if (tempoOut)
            del_fvec(tempoOut);
        if (onsetIn)
            del_fvec(onsetIn);
    }
};

namespace
{

// The band edges of the onset strengths, in Hz: kicks below kLowTop; snares and claps between kMidBottom and
// kMidTop, clear of the kick's body and its window leakage; hi-hats and cymbals above.
constexpr double kLowTop = 150.0;
constexpr double kMidBottom = 400.0;
constexpr double kMidTop = 5000.0;

// Tempo and onsets need nothing above 11 kHz: the spectral analysis runs at about 22,050 Hz (the input halved
// as often as that takes), which halves its cost at 44,100 Hz. The sizes at 22,050 Hz, in frames; other analysis
// rates scale them by the power of two nearest to their ratio, so that they keep about the same length in time.
constexpr double kAnalysisRate = 22050.0;
constexpr int32_t kTempoHop = 256; // aubio's tempo tracker: hop and window
constexpr int32_t kTempoWindow = 512;
constexpr int32_t kOnsetHop = 128; // the band onset strengths: hop and window
constexpr int32_t kOnsetWindow = 512;
// The energy envelope, at the input's own rate: 32 frames at 44,100 Hz.
constexpr int32_t kEnergyHop = 32;

int32_t scaled(int32_t frames, double sampleRate, double reference)
{
    const double octaves = std::round(std::log2(sampleRate / reference));
    return static_cast<int32_t>(std::lround(frames * std::exp2(octaves)));
}

// How many times the input is halved: while the halved rate stays at 15 kHz or above (the snare band reaches 5 kHz).
int32_t halvings(int32_t sampleRate)
{
    int32_t count = 0;
    for (double rate = sampleRate; rate / 2.0 >= 15000.0 && count < 3; rate /= 2.0)
        ++count;
    return count;
}

} // namespace

AubioBeatTracker::AubioBeatTracker(int32_t sampleRate, int32_t channels)
    : channels_(channels)
    , sampleRate_(sampleRate)
    , decimators_(static_cast<size_t>(halvings(sampleRate)))
    , factor_(1 << decimators_.size())
    , tempoHop_(scaled(kTempoHop, sampleRate / static_cast<double>(factor_), kAnalysisRate))
    , onsetHop_(scaled(kOnsetHop, sampleRate / static_cast<double>(factor_), kAnalysisRate))
    , onsetWindow_(scaled(kOnsetWindow, sampleRate / static_cast<double>(factor_), kAnalysisRate))
    , aubio_(std::make_unique<Aubio>())
    , onsetSpectrum_(onsetWindow_, onsetHop_)
{
    const double analysisRate = sampleRate_ / factor_;
    // The decimators' delay in input frames: stage s (input rate halved s times) delays by kDelay of its samples.
    for (size_t s = 0; s < decimators_.size(); ++s)
        delay_ += HalfBandDecimator::kDelay * static_cast<double>(1 << s);
    // aubio plans FFTs here (and destroys them in the destructor) while other analyses do the same on their threads.
    platform::fft::makePlannerThreadSafe();
    const auto rate = static_cast<uint_t>(std::lround(analysisRate));
    // The complex-domain onset function: at the analysis rate, without the top octave that the spectral flux leans
    // on, it keeps aubio's beats steadier (measured on generated drums).
    aubio_->tempo = new_aubio_tempo("complex", static_cast<uint_t>(scaled(kTempoWindow, analysisRate, kAnalysisRate)),
                                    static_cast<uint_t>(tempoHop_), rate);
    aubio_->tempoIn = new_fvec(static_cast<uint_t>(tempoHop_));
    aubio_->tempoOut = new_fvec(1);
    aubio_->onsetIn = new_fvec(static_cast<uint_t>(onsetHop_));

    const int32_t bins = onsetWindow_ / 2 + 1;
    const double binHz = analysisRate / onsetWindow_;
    auto bin = [&](double hz) { return std::clamp(static_cast<int32_t>(std::ceil(hz / binHz)), 2, bins - 1); };
    bandEdges_ = {1, bin(kLowTop), bin(kMidBottom), bin(kMidTop), bins};

    features_.sampleRate = sampleRate_;
    features_.hop = onsetHop_ * factor_;
    features_.energyHop = std::max<int32_t>(1, scaled(kEnergyHop, sampleRate, 44100.0));
    // Onset value h is computed once (h + 1) hops have arrived; it is placed at its window's centre. Measured on
    // generated drums, the beats found this way lie within a millisecond of kicks and snares and about 2.5 ms
    // before short clicks.
    features_.firstHopFrame = (onsetHop_ - onsetWindow_ / 2.0) * factor_ - delay_;
}

AubioBeatTracker::~AubioBeatTracker() = default;

bool AubioBeatTracker::isValid() const
{
    return aubio_->tempo && aubio_->tempoIn && aubio_->tempoOut && aubio_->onsetIn && onsetSpectrum_.isValid();
}

void AubioBeatTracker::process(const float* const* channels, int32_t frames)
{
    if (ended_ || !isValid() || !channels || frames <= 0)
        return;
    const float scale = 1.0f / static_cast<float>(channels_);
    for (int32_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int32_t c = 0; c < channels_; ++c)
            sum += channels[c][i];
        // A broken sample (NaN, infinity) would poison aubio's running state for the rest of the track.
        pushMono(std::isfinite(sum) ? sum * scale : 0.0f);
    }
    features_.frames += frames;
}

void AubioBeatTracker::pushMono(float sample)
{
    energySum_ += sample * sample;
    if (++energyFill_ == features_.energyHop) {
        features_.energy.push_back(energySum_);
        energyFill_ = 0;
        energySum_ = 0.0f;
    }
    for (HalfBandDecimator& decimator : decimators_)
        if (!decimator.push(sample, sample))
            return;
    aubio_->tempoIn->data[tempoFill_++] = sample;
    if (tempoFill_ == tempoHop_)
        runTempoHop();
    aubio_->onsetIn->data[onsetFill_++] = sample;
    if (onsetFill_ == onsetHop_)
        runOnsetHop();
}

void AubioBeatTracker::runTempoHop()
{
    tempoFill_ = 0;
    aubio_tempo_do(aubio_->tempo, aubio_->tempoIn, aubio_->tempoOut);
    if (aubio_->tempoOut->data[0] != 0.0f) {
        const double beat = aubio_tempo_get_last(aubio_->tempo) * factor_ - delay_;
        if (features_.trackerBeats.empty() || beat > features_.trackerBeats.back())
            features_.trackerBeats.push_back(beat);
    }
}

void AubioBeatTracker::runOnsetHop()
{
    onsetFill_ = 0;
    onsetSpectrum_.push(aubio_->onsetIn->data);
    const float* power = onsetSpectrum_.power();
    // Per band: the rise of its magnitude (the root of its energy) since the last hop. Taken over the band as a
    // whole, a noise floor stays level from hop to hop, where a sum of per-bin rises would add up its flicker.
    std::array<float, 4> rise{}; // low, between low and mid (not kept), mid, high
    for (size_t band = 0; band < 4; ++band) {
        float energy = 0.0f;
        for (int32_t k = bandEdges_[band]; k < bandEdges_[band + 1]; ++k)
            energy += power[k];
        const float amplitude = std::sqrt(energy);
        rise[band] = std::max(0.0f, amplitude - previousAmplitude_[band]);
        previousAmplitude_[band] = amplitude;
    }
    features_.low.push_back(rise[0]);
    features_.mid.push_back(rise[2]);
    features_.high.push_back(rise[3]);
}

void AubioBeatTracker::endOfInput()
{
    if (ended_ || !isValid())
        return;
    ended_ = true;
    if (tempoFill_ > 0) {
        std::fill(aubio_->tempoIn->data + tempoFill_, aubio_->tempoIn->data + tempoHop_, 0.0f);
        runTempoHop();
    }
    if (onsetFill_ > 0) {
        std::fill(aubio_->onsetIn->data + onsetFill_, aubio_->onsetIn->data + onsetHop_, 0.0f);
        runOnsetHop();
    }
}

void AubioBeatTracker::analyse()
{
    grid_ = fitBeatGrid(features_, followTempoChanges_);
    items_.clear();
    // Positions are 32-bit: a track longer than that (13 hours at 44,100 Hz) keeps the beats that fit.
    constexpr double kLastItem = std::numeric_limits<int32_t>::max();
    for (size_t k = 0; k < grid_.beats.size() && grid_.beats[k] <= kLastItem; ++k) {
        if (k > 0)
            items_.push_back(static_cast<int32_t>(std::llround(0.5 * (grid_.beats[k - 1] + grid_.beats[k]))));
        items_.push_back(static_cast<int32_t>(std::llround(grid_.beats[k])));
    }
    bpm_ = items_.empty() ? 0.0f : static_cast<float>(grid_.bpm);
}

int32_t AubioBeatTracker::resultCount() const
{
    return static_cast<int32_t>(items_.size());
}

int32_t AubioBeatTracker::resultItem(int32_t index) const
{
    if (index < 0 || index >= resultCount())
        return 0;
    return items_[static_cast<size_t>(index)];
}

int createBeatTracker(int32_t sampleRate, int32_t channels, std::unique_ptr<BeatTrackerIf>& tracker)
{
    tracker.reset();
    if (sampleRate < 8000 || sampleRate > 192000)
        return kBeatTrackerBadSampleRate;
    if (channels < 1 || channels > 8)
        return kBeatTrackerBadChannelCount;
    auto aubio = std::make_unique<AubioBeatTracker>(sampleRate, channels);
    if (!aubio->isValid())
        return kBeatTrackerLibraryFailed;
    tracker = std::move(aubio);
    return kBeatTrackerCreated;
}

} // namespace platform::beats

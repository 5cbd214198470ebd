#include "platform/beats/AubioBeatTracker.h"

#include "platform/beats/BeatGridFitter.h"
#include "platform/fft/FftwPlanner.h"

#include <aubio/aubio.h>
#include <aubio/onset/peakpicker.h>
#include <aubio/tempo/beattracking.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::beats
{

// aubio's tempo tracker, taken apart: its onset function (complex domain) comes from ComplexDomainOnset, and its
// adaptive threshold (the peak picker) and causal beat tracking are aubio's own, called as its tempo object calls
// them. The tempo object's phase vocoder takes every bin's phase with an arc tangent, which made up most of the
// analysis time; the beats are the same.
struct AubioBeatTracker::Aubio
{
    aubio_peakpicker_t* peakPicker = nullptr;
    aubio_beattracking_t* beatTracking = nullptr;
    fvec_t* tempoIn = nullptr;    // one tempo hop of samples
    fvec_t* onsetIn = nullptr;    // one onset-strength hop of samples
    fvec_t* onsetValue = nullptr; // the onset function's value at this hop
    fvec_t* peak = nullptr;       // the peak picker's verdict (not used)
    fvec_t* window = nullptr;     // the thresholded onset function over the beat tracker's window
    fvec_t* predicted = nullptr;  // the beat tracker's output: count + 1, then beat places in hops of the next step
    uint_t windowHops = 0;
    uint_t stepHops = 0;
    int32_t position = 0; // hops since the last beat tracking, as aubio's tempo object counts them
    int64_t hops = 0;     // tempo hops run

    ~Aubio()
    {
        if (peakPicker)
            del_aubio_peakpicker(peakPicker);
        if (beatTracking)
            del_aubio_beattracking(beatTracking);
        for (fvec_t* v : {tempoIn, onsetIn, onsetValue, peak, window, predicted})
            if (v)
                del_fvec(v);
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
// The tempo tracker takes the onset strengths' spectrum of every second hop: the same window.
static_assert(kTempoWindow == kOnsetWindow && kTempoHop % kOnsetHop == 0);
// The energy envelope, at the input's own rate: 32 frames at 44,100 Hz.
constexpr int32_t kEnergyHop = 32;
// The upper energy envelope leaves out what lies below this: a bass line's fundamentals and a kick's body.
constexpr double kBassTopHz = 100.0;
// aubio's tempo object's settings: its peak picker's threshold, and the level (dB) below which a hop is silent and
// gets no beat.
constexpr float kPeakPickerThreshold = 0.3f;
constexpr float kSilenceDb = -90.0f;
// The band contrasts' stretch.
constexpr double kBandStretchSeconds = 2.0;

uint_t nextPowerOfTwo(uint_t value)
{
    uint_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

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
    , tempoOnset_(onsetSpectrum_.bins())
    , bassCut_(kBassTopHz, sampleRate)
{
    const double analysisRate = sampleRate_ / factor_;
    // The decimators' delay in input frames: stage s (input rate halved s times) delays by kDelay of its samples.
    for (size_t s = 0; s < decimators_.size(); ++s)
        delay_ += HalfBandDecimator::kDelay * static_cast<double>(1 << s);
    const auto rate = static_cast<uint_t>(std::lround(analysisRate));
    // As aubio's tempo object sets itself up: a window of about six seconds of onset values (a power of two),
    // tracked every quarter of it; a peak picker with the threshold 0.3. The onset function is the complex domain:
    // at the analysis rate, without the top octave that the spectral flux leans on, it keeps aubio's beats steadier
    // (measured on generated drums). The peak picker and the beat tracking are aubio's own (its headers outside the
    // stable aubio.h), unchanged since aubio 0.4.
    aubio_->windowHops = std::max<uint_t>(4, nextPowerOfTwo(static_cast<uint_t>(5.8 * rate / tempoHop_)));
    aubio_->stepHops = aubio_->windowHops / 4;
    aubio_->peakPicker = new_aubio_peakpicker();
    if (aubio_->peakPicker)
        aubio_peakpicker_set_threshold(aubio_->peakPicker, kPeakPickerThreshold);
    aubio_->beatTracking = new_aubio_beattracking(aubio_->windowHops, static_cast<uint_t>(tempoHop_), rate);
    aubio_->tempoIn = new_fvec(static_cast<uint_t>(tempoHop_));
    aubio_->onsetIn = new_fvec(static_cast<uint_t>(onsetHop_));
    aubio_->onsetValue = new_fvec(1);
    aubio_->peak = new_fvec(1);
    aubio_->window = new_fvec(aubio_->windowHops);
    aubio_->predicted = new_fvec(aubio_->stepHops);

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
    const auto stretchHops =
        static_cast<size_t>(std::max(8L, std::lround(kBandStretchSeconds * analysisRate / onsetHop_)));
    for (std::vector<float>& levels : bandLevels_)
        levels.assign(stretchHops, 0.0f);
}

AubioBeatTracker::~AubioBeatTracker() = default;

bool AubioBeatTracker::isValid() const
{
    return aubio_->peakPicker && aubio_->beatTracking && aubio_->tempoIn && aubio_->onsetIn && aubio_->onsetValue &&
           aubio_->peak && aubio_->window && aubio_->predicted && onsetSpectrum_.isValid();
}

void AubioBeatTracker::expectFrames(int64_t frames)
{
    // Room for the track's features (a little more for the hops the last ones pad): what a track of that length
    // fills. A length beyond two hours (a long mix, or a header's wrong guess) keeps room for two hours; the rest
    // grows as it comes.
    constexpr double kMostSeconds = 2.0 * 3600.0;
    if (frames <= 0 || ended_)
        return;
    frames = std::min(frames, static_cast<int64_t>(kMostSeconds * sampleRate_));
    const auto energyValues = static_cast<size_t>(frames / features_.energyHop + 1);
    const auto hops = static_cast<size_t>(frames / features_.hop + 2);
    features_.energy.reserve(energyValues);
    features_.upperEnergy.reserve(energyValues);
    for (std::vector<float>* band : {&features_.low, &features_.mid, &features_.high})
        band->reserve(hops);
}

void AubioBeatTracker::process(const float* const* channels, int32_t frames)
{
    if (ended_ || !isValid() || !channels || frames <= 0)
        return;
    const float scale = 1.0f / static_cast<float>(channels_);
    // Block by block: the mono mix and its energy, then each halving over the whole block.
    std::array<float, HalfBandDecimator::kBlock> mono;
    std::array<float, HalfBandDecimator::kBlock> upper; // the mono mix above 100 Hz
    for (int32_t start = 0; start < frames; start += HalfBandDecimator::kBlock) {
        const int32_t count = std::min<int32_t>(HalfBandDecimator::kBlock, frames - start);
        int32_t first = 0;
#if defined(__SSE2__)
        if (channels_ == 2) {
            // Stereo four frames at a time: the same sum from zero, the same check and scale.
            const __m128 zero = _mm_setzero_ps();
            const __m128 factor = _mm_set1_ps(scale);
            for (; first + 4 <= count; first += 4) {
                const __m128 sum = _mm_add_ps(_mm_add_ps(zero, _mm_loadu_ps(channels[0] + start + first)),
                                              _mm_loadu_ps(channels[1] + start + first));
                // x - x is 0 for a finite x, NaN for infinities and NaN.
                const __m128 finite = _mm_cmpeq_ps(_mm_sub_ps(sum, sum), zero);
                _mm_storeu_ps(mono.data() + first, _mm_and_ps(finite, _mm_mul_ps(sum, factor)));
            }
        }
#endif
        for (int32_t i = first; i < count; ++i) {
            float sum = 0.0f;
            for (int32_t c = 0; c < channels_; ++c)
                sum += channels[c][start + i];
            // A broken sample (NaN, infinity) would poison aubio's running state for the rest of the track.
            mono[static_cast<size_t>(i)] = std::isfinite(sum) ? sum * scale : 0.0f;
        }
        bassCut_.process(mono.data(), upper.data(), count);
        for (int32_t i = 0; i < count; ++i) {
            const float sample = mono[static_cast<size_t>(i)];
            energySum_ += sample * sample;
            upperEnergySum_ += upper[static_cast<size_t>(i)] * upper[static_cast<size_t>(i)];
            if (++energyFill_ == features_.energyHop) {
                features_.energy.push_back(energySum_);
                features_.upperEnergy.push_back(upperEnergySum_);
                energyFill_ = 0;
                energySum_ = 0.0f;
                upperEnergySum_ = 0.0f;
            }
        }
        int32_t analysed = count;
        for (HalfBandDecimator& decimator : decimators_)
            analysed = decimator.pushBlock(mono.data(), analysed, mono.data());
        pushAnalysis(mono.data(), analysed);
    }
    features_.frames += frames;
}

void AubioBeatTracker::pushAnalysis(float sample)
{
    // The onset hop first: a tempo hop ends where an onset hop does, on the same window, whose spectrum it takes.
    aubio_->onsetIn->data[onsetFill_++] = sample;
    if (onsetFill_ == onsetHop_)
        runOnsetHop();
    aubio_->tempoIn->data[tempoFill_++] = sample;
    if (tempoFill_ == tempoHop_)
        runTempoHop();
}

void AubioBeatTracker::pushAnalysis(const float* samples, int32_t count)
{
    // As pushAnalysis(float) sample by sample, in runs up to the next hop's end: the onset hop, which no tempo hop
    // reads the samples of, runs before the tempo hop that ends with it.
    for (int32_t i = 0; i < count;) {
        const int32_t run = std::min({count - i, onsetHop_ - onsetFill_, tempoHop_ - tempoFill_});
        std::copy(samples + i, samples + i + run, aubio_->onsetIn->data + onsetFill_);
        std::copy(samples + i, samples + i + run, aubio_->tempoIn->data + tempoFill_);
        onsetFill_ += run;
        tempoFill_ += run;
        i += run;
        if (onsetFill_ == onsetHop_)
            runOnsetHop();
        if (tempoFill_ == tempoHop_)
            runTempoHop();
    }
}

void AubioBeatTracker::runTempoHop()
{
    tempoFill_ = 0;
    // aubio's beats are read only to follow the tempo beat by beat (the option, set before the first process).
    if (!followTempoChanges_)
        return;
    Aubio& a = *aubio_;
    a.onsetValue->data[0] = tempoOnset_.push(onsetSpectrum_.complexBins());
    // Every step, the beat tracker looks at the window and predicts the beats of the next step; the window moves on.
    const auto window = static_cast<int32_t>(a.windowHops);
    const auto step = static_cast<int32_t>(a.stepHops);
    if (a.position == step - 1) {
        aubio_beattracking_do(a.beatTracking, a.window, a.predicted);
        std::copy(a.window->data + step, a.window->data + window, a.window->data);
        std::fill(a.window->data + window - step, a.window->data + window, 0.0f);
        a.position = -1;
    }
    ++a.position;
    aubio_peakpicker_do(a.peakPicker, a.onsetValue, a.peak);
    a.window->data[window - step + a.position] = aubio_peakpicker_get_thresholded_input(a.peakPicker)->data[0];
    // A predicted beat in this hop, unless the hop is silent; its place inside the hop is the prediction's fraction.
    float fraction = 0.0f;
    for (int32_t i = 1; static_cast<float>(i) < a.predicted->data[0]; ++i) {
        const float at = a.predicted->data[i];
        if (static_cast<float>(a.position) == std::floor(at))
            fraction = aubio_silence_detection(a.tempoIn, kSilenceDb) == 1 ? 0.0f : at - std::floor(at);
    }
    if (fraction != 0.0f) {
        const double hopStart = static_cast<double>(a.hops) * tempoHop_;
        const double inHop = std::round(static_cast<double>(fraction) * tempoHop_);
        const double beat = (hopStart + inHop) * factor_ - delay_;
        if (features_.trackerBeats.empty() || beat > features_.trackerBeats.back())
            features_.trackerBeats.push_back(beat);
    }
    ++a.hops;
}

void AubioBeatTracker::runOnsetHop()
{
    onsetFill_ = 0;
    onsetSpectrum_.push(aubio_->onsetIn->data);
    const float* power = onsetSpectrum_.power();
    // Per band: the rise of its magnitude (the root of its energy) since the last hop. Taken over the band as a
    // whole, a noise floor stays level from hop to hop, where a sum of per-bin rises would add up its flicker.
    std::array<float, 4> rise{};  // low, between low and mid (not kept), mid, high
    std::array<float, 4> level{}; // the magnitude over this hop and the last
    for (size_t band = 0; band < 4; ++band) {
        float energy = 0.0f;
        for (int32_t k = bandEdges_[band]; k < bandEdges_[band + 1]; ++k)
            energy += power[k];
        const float amplitude = std::sqrt(energy);
        rise[band] = std::max(0.0f, amplitude - previousAmplitude_[band]);
        previousAmplitude_[band] = amplitude;
        level[band] = amplitude;
    }
    pushBandLevels(level);
    features_.low.push_back(rise[0]);
    features_.mid.push_back(rise[2]);
    features_.high.push_back(rise[3]);
}

void AubioBeatTracker::pushBandLevels(const std::array<float, 4>& amplitude)
{
    // Each band's magnitude over the last kBandSmoothingHops hops: consecutive windows overlap, and over a band of a
    // few bins alone steady noise still flickers by a factor of three.
    for (size_t band = 0; band < amplitude.size(); ++band) {
        float& sum = bandSums_[band];
        sum += amplitude[band] - bandRecent_[band][bandRecentAt_];
        bandRecent_[band][bandRecentAt_] = amplitude[band];
        bandLevels_[band][bandLevelCount_] = std::max(0.0f, sum) / kBandSmoothingHops;
    }
    bandRecentAt_ = (bandRecentAt_ + 1) % kBandSmoothingHops;
    if (++bandLevelCount_ < bandLevels_[0].size())
        return;
    bandLevelCount_ = 0;
    ++features_.contrastStretches;
    std::array<float, 4> loudest{};
    std::array<float, 4> quietest{};
    for (size_t band = 0; band < bandLevels_.size(); ++band) {
        std::vector<float>& levels = bandLevels_[band];
        const auto quiet = levels.begin() + static_cast<long>(levels.size() / 10);
        const auto loud = levels.begin() + static_cast<long>(levels.size() * 99 / 100);
        std::nth_element(levels.begin(), loud, levels.end());
        loudest[band] = *loud;
        std::nth_element(levels.begin(), quiet, loud);
        quietest[band] = *quiet;
    }
    // A band more than 60 dB under the loudest band holds nothing but another band's leakage, whose level flickers
    // with the window; it is measured against that floor. A stretch quieter than about -100 dBFS has no contrast to
    // tell (the spectrum's magnitudes are unscaled sums over the window: a sine's reads about a quarter of the
    // window's length times its amplitude).
    const float top = *std::max_element(loudest.begin(), loudest.end());
    if (!(top > 2.5e-6f * static_cast<float>(onsetWindow_)))
        return;
    for (size_t band = 0; band < bandLevels_.size(); ++band)
        features_.bandContrast[band].push_back(loudest[band] / std::max(quietest[band], 1e-3f * top));
}

void AubioBeatTracker::endOfInput()
{
    if (ended_ || !isValid())
        return;
    ended_ = true;
    // The last hops padded with silence (the tempo hop's end is an onset hop's end too).
    while (tempoFill_ > 0)
        pushAnalysis(0.0f);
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

const char* AubioBeatTracker::noBeatsReason() const
{
    return items_.empty() && grid_.reason != NoBeatReason::None ? describe(grid_.reason) : "";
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

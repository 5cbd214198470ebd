#pragma once

#include <cstdint>

namespace engine::cache::waveform
{

// The waveform's summary entry (uint32): bits 31-24 the maximum byte, 23-16 the minimum byte, 15-0 a 5-6-5 colour
// (red 15-11, green 10-5, blue 4-0; 0 while not computed). A sample v maps to the byte trunc((v + 1) * 0.5 * 255);
// samples outside [-1, 1] are taken as -1 or 1, so silence is 127 (0x7F).

// Frames per FFT window and per section (the hop between windows).
constexpr int32_t kWindowFrames = 2048;
constexpr int32_t kSectionFrames = 512;
// Magnitudes used for the colour: bins 0 to 1,023 (the bin at half the sample rate is left out).
constexpr int32_t kColourBins = 1024;
// The value of a unit with no analysed audio: a silent peak pair, no colour.
constexpr uint32_t kSilentEntry = 0x7F7F0000u;

[[nodiscard]] constexpr uint32_t makeEntry(uint16_t peak, uint16_t colour) noexcept
{
    return static_cast<uint32_t>(peak) << 16 | colour;
}
[[nodiscard]] constexpr uint8_t maxByte(uint32_t entry) noexcept
{
    return static_cast<uint8_t>(entry >> 24);
}
[[nodiscard]] constexpr uint8_t minByte(uint32_t entry) noexcept
{
    return static_cast<uint8_t>(entry >> 16);
}
[[nodiscard]] constexpr uint16_t peakOf(uint32_t entry) noexcept
{
    return static_cast<uint16_t>(entry >> 16);
}
[[nodiscard]] constexpr uint16_t colourOf(uint32_t entry) noexcept
{
    return static_cast<uint16_t>(entry & 0xFFFFu);
}
[[nodiscard]] constexpr uint32_t withColour(uint32_t entry, uint16_t colour) noexcept
{
    return (entry & 0xFFFF0000u) | colour;
}

// The byte of a sample, clamped to [-1, 1]; NaN counts as silence.
[[nodiscard]] uint8_t sampleByte(float value) noexcept;

// The peak pair (maximum byte << 8 | minimum byte) of `frames` interleaved frames: one channel sample by sample, two
// channels as (left + right) * 0.5, more channels every sample of every channel. `frames` below 1 gives silence.
[[nodiscard]] uint16_t peakPair(const float* samples, int64_t frames, int32_t channels) noexcept;

// The colour of one analysed window from its 1,024 magnitudes (overwritten with the normalised energies): how the
// energy divides between the low (bins 0-3), middle (13-53) and high (55-1,022) bands, the strongest at full scale.
// All equal energies (silence) or three empty bands give 0.
[[nodiscard]] uint16_t windowColour(float* magnitudes) noexcept;

// The colour of averaged red, green and blue components (each on the 0-255 scale of an entry's bits): scaled so that
// the largest is 255, then packed 5-6-5. All components 0 gives 0.
[[nodiscard]] uint16_t packSmoothedColour(double red, double green, double blue) noexcept;

} // namespace engine::cache::waveform

#pragma once

#include "engine/SampleFormat.h"

#include <cstdint>

// Resamples interleaved float or double audio by `step` source frames per output frame, optionally limits every
// sample to [-1, 1], and stores it in `destinationFormat`. Keeps no state; its tables are constant: any thread, the
// audio threads included. Allocates nothing, takes no lock.
//
// Output frame i is interpolated at source position t = startPosition + i x step (t grows by `step` per frame) with
// a 33-tap windowed sinc that reaches from source frame floor(t) to floor(t) + 32; the output therefore lies 16
// frames later in the source than t: with step 1 and start 0, output frame i equals source frame i + 16.
// - step <= 1: the coefficient row of the fraction of t rounded to 1/512 frame (a fraction of 0.9995 takes row 512,
//   the impulse on tap 17); the cut-off sits at the source's Nyquist frequency.
// - step > 1: a kernel for the exact fraction whose cut-off follows the destination's Nyquist frequency (source
//   content above it is removed instead of folding into the output).
//
// source: `sourceFrames` + 33 frames of `channels` interleaved samples of `sourceFormat`, which is PCM_FLOAT or
//   PCM_DOUBLE — the window a ResampleStaging prepares for `sourceFrames` frames. Taps that would reach past it read
//   silence, and positions below 0 or past it give silence; nothing outside it is read.
// destination: room for `frames` frames of `channels` samples of `destinationFormat`: PCM_S16, PCM_S24, PCM_S32,
//   PCM_U16, PCM_U24, PCM_U32, PCM_FLOAT or PCM_DOUBLE. Integer values are truncated toward zero and clipped to the
//   format's range (1.0 gives 32767 in PCM_S16, -1.0 gives -32767); NaN gives silence.
// Callers that convert period after period from a ResampleStaging pass as `startPosition` the fraction that the
// earlier periods left over (ResampleStaging::nextPeriod), so the phase runs on across the period seams.
//
// Another source format: nothing is written (reported at the debug level). Another destination format: nothing is
// written.
void LimiterSampleformatConversion(const void* source, int32_t sourceFrames, const engine::SampleFormat& sourceFormat,
                                   void* destination, int32_t frames, const engine::SampleFormat& destinationFormat,
                                   int32_t channels, double step, double startPosition, bool limit) noexcept;

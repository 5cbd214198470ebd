#pragma once

namespace platform::fft
{

// FFTW's planner (making and destroying plans) is one process-wide state that is not thread-safe by itself, and it
// is shared by every user of single-precision FFTW in the process: aubio inside the beat tracker and our own real
// FFT. Analyses run on several threads at once, so every such user calls this before it makes or destroys a plan:
// the first call has FFTW serialise its planner from then on (fftwf_make_planner_thread_safe); the others return at
// once. Any thread; not on the audio thread (the first call may allocate).
void makePlannerThreadSafe();

} // namespace platform::fft

#pragma once

#include "base/primitives/String.h"

#include <cstdint>

namespace engine
{

// How the analysis of one track ended.
enum class AnalysisOutcome : int
{
    // Analysed to the end; the track-data file beside the track is written.
    Complete = 0,
    // Analysed to the end in the item a deck holds in the track cache; that item writes the track-data file when
    // the deck lets the track go.
    CompleteHeldByDeck = 1,
    // The file does not exist: nothing was analysed or written.
    Missing = 2,
    // The file could not be decoded: nothing was analysed or written.
    Unreadable = 3,
    // Stopped before the end (cancelled, or decoding failed part-way): what was analysed is stored and the track's
    // analysis resumes from there the next time.
    Stopped = 4,
};

// The listener of the analysis queue (the track library).
//
// Threads: started, trackAnalyzed and progress run on the queue's work threads, allFinished on its queue thread;
// every call is made under the queue's notification lock, so no two overlap. A listener may call analyze() from
// here, never cancel().
class AnalyzerNotificationIf
{
  public:
    virtual ~AnalyzerNotificationIf() = default;

    // Never called by the queue.
    virtual void started(const String& path) = 0;
    // The analysis of `path` has ended, with `outcome`: once per path the queue took up (paths dropped by a cancel
    // before they were taken up are not reported).
    virtual void trackAnalyzed(const String& path, AnalysisOutcome outcome) = 0;
    // Frames analysed so far of the track's `totalFrames`; a completed analysis ends with position == total.
    virtual void progress(const String& path, int64_t totalFrames, int64_t positionFrames) = 0;
    // The queue is empty and every analysis has ended (also after a cancel, and for an empty list).
    virtual void allFinished() = 0;
};

} // namespace engine

#pragma once

#include "base/primitives/String.h"

#include <vector>

namespace engine
{

class AnalyzerNotificationIf;

// The analysis queue as the track library sees it: hand it paths, cancel what is left.
//
// Threads: both calls on the library's thread (the GUI thread); never from inside a report of the queue's listener
// (a cancel there would wait for the report that is calling it).
class AnalyzerIf
{
  public:
    virtual ~AnalyzerIf() = default;

    // Queues the paths for analysis and reports to `listener` (which becomes the listener of the reports from now
    // on). Paths handed while a run is under way join that run.
    virtual void analyze(AnalyzerNotificationIf* listener, const std::vector<String>& paths) = 0;
    // Stops the analyses under way after their current decoding step (each still reports trackAnalyzed), drops the
    // paths still queued, and returns after allFinished was reported.
    virtual void cancel() = 0;
};

} // namespace engine

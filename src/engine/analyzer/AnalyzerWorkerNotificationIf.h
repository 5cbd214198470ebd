#pragma once

#include "base/primitives/String.h"
#include "engine/analyzer/AnalyzerNotificationIf.h"

#include <cstdint>

namespace engine
{

class AnalyzerWorker;

// The owner of analysis workers (the analyzer): hears from each worker's thread.
//
// Threads: called on the worker's own thread ("Analyzer Work Thread"), with no lock of the worker held.
class AnalyzerWorkerNotificationIf
{
  public:
    virtual ~AnalyzerWorkerNotificationIf() = default;

    // Not reported by the workers.
    virtual void started(AnalyzerWorker* worker, const String& path) = 0;
    // The worker's analysis has ended; its track-data file is written (see AnalysisOutcome). The last report of a
    // worker: it ends right after.
    virtual void finished(AnalyzerWorker* worker, const String& path, AnalysisOutcome outcome) = 0;
    virtual void progress(AnalyzerWorker* worker, const String& path, int64_t totalFrames, int64_t positionFrames) = 0;
};

} // namespace engine

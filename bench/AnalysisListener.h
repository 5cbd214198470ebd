#pragma once
// The listener the analysis benchmarks wait on: one engine::Analyzer run, told when it is over and whether the track
// was analysed to its end.
#include "engine/analyzer/AnalyzerNotificationIf.h"

#include <condition_variable>
#include <mutex>

namespace kestro::bench
{

class AnalysisListener : public engine::AnalyzerNotificationIf
{
  public:
    void started(const String&) override {}
    void trackAnalyzed(const String&, engine::AnalysisOutcome outcome) override
    {
        complete_ = outcome == engine::AnalysisOutcome::Complete;
    }
    void progress(const String&, int64_t, int64_t) override {}
    void allFinished() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
        changed_.notify_all();
    }
    // Waits for the run's end; true when the track was analysed to its end.
    bool wait()
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return finished_; });
        return complete_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool complete_ = false; // under the analyzer's notification lock, read after allFinished
};

} // namespace kestro::bench

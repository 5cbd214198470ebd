// TimelineContainer: the timeline export (worker thread), and the request made by the deck (GUI thread).
#include "engine/SampleFormat.h"
#include "engine/decoder/FFMpeg.h"
#include "engine/output/LimiterSampleformatConversion.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "os/file/FileFunctions.h"
#include "os/file/LogFile.h"
#include "os/thread/Thread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace engine::timeline
{

using os::thread::ScopedCriticalSection;

namespace
{

constexpr int kTimelineRate = 44100;
constexpr int kFrameBytes = 2 * 4; // stereo float
constexpr unsigned kStartPollMilliseconds = 10;
// The converter's kernel spans 33 window frames centred on the 17th: a window that starts 16 frames before a position
// puts output frame 0 on that position.
constexpr int64_t kKernelCentre = (ResampleStaging::HistoryFrames - 1) / 2;

// Holds the export lock (a recursive mutex) for a scope.
class ExportLockHolder
{
  public:
    explicit ExportLockHolder(os::thread::Mutex& mutex)
        : mutex_(mutex)
    {
        mutex_.lock(String("TimelineContainer export"));
    }
    ~ExportLockHolder() { mutex_.unlock(); }
    ExportLockHolder(const ExportLockHolder&) = delete;
    ExportLockHolder& operator=(const ExportLockHolder&) = delete;

  private:
    os::thread::Mutex& mutex_;
};

} // namespace

void TimelineContainer::startExport(const String& path, int format)
{
    {
        ScopedCriticalSection guard(exportRequestLock_);
        exportPath_ = path;
        exportFormat_ = format;
        exportRequested_ = true;
    }
    wakeWorker();
}

String TimelineContainer::lastExportError() const
{
    ScopedCriticalSection guard(exportRequestLock_);
    return exportError_;
}

bool TimelineContainer::failExport(const String& text)
{
    {
        ScopedCriticalSection guard(exportRequestLock_);
        if (!exportError_.isEmpty())
            return false; // the first failure is the one reported
        exportError_ = text;
    }
    log_message("", "Timeline export failed: %s", text.c_str());
    return false;
}

void TimelineContainer::setExportOutputs(ExportOutputs outputs)
{
    ScopedCriticalSection guard(exportRequestLock_);
    exportOutputs_ = std::move(outputs);
}

bool TimelineContainer::openEncoder(const String& path)
{
    std::function<std::unique_ptr<decoder::EncoderIf>()> make;
    {
        ScopedCriticalSection guard(exportRequestLock_);
        make = exportOutputs_.encoder;
    }
    encoder_ = make ? make() : std::make_unique<decoder::FFMpeg>();
    return encoder_ != nullptr && encoder_->open(path);
}

bool TimelineContainer::openRawFile(const String& path)
{
    std::function<std::unique_ptr<os::file::File>()> make;
    {
        ScopedCriticalSection guard(exportRequestLock_);
        make = exportOutputs_.rawFile;
    }
    rawFile_ = make ? make() : std::make_unique<os::file::File>(false);
    return rawFile_ != nullptr && rawFile_->open(path, true, true, true);
}

bool TimelineContainer::waitExportStart()
{
    // The acknowledgement is cleared before the request is raised, so that an audio thread that takes the request at
    // once is not missed.
    exportStartAck_.store(false, std::memory_order_seq_cst);
    exportStartRequest_.store(true, std::memory_order_seq_cst);
    const int timeout = exportStartTimeout_.load();
    for (int waited = 0;; waited += static_cast<int>(kStartPollMilliseconds)) {
        if (exportStartAck_.load(std::memory_order_acquire))
            return true;
        if (waited > timeout)
            break;
        os::thread::sleep(kStartPollMilliseconds);
    }
    // No device pulls the deck. The request is withdrawn, so that a device starting later does not take it (and
    // silence the deck for good); if the audio thread took it meanwhile, its acknowledgement follows at once.
    if (!exportStartRequest_.exchange(false, std::memory_order_seq_cst)) {
        while (!exportStartAck_.load(std::memory_order_acquire))
            std::this_thread::yield();
        return true;
    }
    exporting_.store(true, std::memory_order_seq_cst);
    // A period that began before exporting was set may still be reading the clips: let it end. Every later period
    // sees exporting and stays silent.
    while (periodActive_.load(std::memory_order_seq_cst))
        std::this_thread::yield();
    return false;
}

int64_t TimelineContainer::clipListEnd() const
{
    int64_t end = 0;
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* item : reader.list()) {
        if (!item->isPreview())
            end = std::max(end, item->timelineStart() + item->timelineLength());
    }
    return end;
}

void TimelineContainer::activateExportRange(int64_t from, int64_t to)
{
    activateClips(std::max<int64_t>(from, 0));
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* item : reader.list()) {
        const int64_t start = item->timelineStart();
        if (item->isPreview() || start <= from || start >= to || item->playMode() == TimelineItem::kPlaying)
            continue;
        // A clip that starts inside the frames about to be read is only near: its reader would serve silence for a
        // block that the cache workers have not decoded yet. Playing, it decodes them on the spot.
        item->setPlayMode(TimelineItem::kPlaying, static_cast<int64_t>(item->cutIn()));
    }
}

void TimelineContainer::resetClipFilters()
{
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* item : reader.list()) {
        if (PositionWrapper* wrapper = item->positionWrapper())
            wrapper->resetSeekableFilter();
    }
}

int TimelineContainer::renderExport(float* out, int bytes, int64_t position, int rate)
{
    const double ratio = static_cast<double>(kTimelineRate) / static_cast<double>(rate);
    const int frames = bytes / kFrameBytes;
    const double exact = static_cast<double>(position) * ratio;
    const double first = std::floor(exact);
    const auto sourceFrames = static_cast<int32_t>(std::ceil(static_cast<double>(frames) * ratio)) + 1;
    const ResampleStaging::Pull pull =
        exportStaging_.prepare(static_cast<int64_t>(first) - kKernelCentre, sourceFrames);
    if (pull.buffer == nullptr) {
        std::memset(out, 0, static_cast<size_t>(bytes));
        return 0;
    }
    if (pull.frames > 0)
        readClips(reinterpret_cast<float*>(pull.buffer + pull.keptBytes), pull.frames * kFrameBytes, pull.position);
    const SampleFormat format(PCM_FLOAT);
    LimiterSampleformatConversion(pull.buffer, sourceFrames, format, out, frames, format, 2, ratio, exact - first,
                                  false);
    return frames;
}

bool TimelineContainer::exportPass(float* buffer, int64_t total, int rate, float* peak, float divisor)
{
    const double ratio = static_cast<double>(kTimelineRate) / static_cast<double>(rate);
    const bool analysis = peak != nullptr;
    // Both passes filter the clips as from silence, so that the writing pass repeats the analysed samples.
    resetClipFilters();
    for (int64_t t = 0; t < total;) {
        if (!running_.load())
            return failExport(String("The export was stopped"));
        const auto n = static_cast<int>(std::min<int64_t>(total - t, kExportChunkFrames));
        const auto from = static_cast<int64_t>(std::floor(static_cast<double>(t) * ratio));
        activateExportRange(from - kKernelCentre,
                            from + static_cast<int64_t>(std::ceil(n * ratio)) + 1 + ResampleStaging::HistoryFrames);
        renderExport(buffer, n * kFrameBytes, t, rate);
        const int samples = 2 * n;
        if (analysis) {
            float largest = *peak;
            for (int i = 0; i < samples; ++i)
                largest = std::max(largest, std::fabs(buffer[i]));
            *peak = largest;
        } else {
            if (divisor != 0.0f) {
                for (int i = 0; i < samples; ++i)
                    buffer[i] /= divisor;
            }
            const int bytes = n * kFrameBytes;
            if (encoder_ != nullptr) {
                if (!encoder_->encode(buffer, bytes))
                    return failExport(encoder_->lastError());
            } else if (rawFile_->write(buffer, static_cast<uint64_t>(bytes)) != static_cast<uint64_t>(bytes)) {
                return failExport(String("Could not write the export file"));
            }
        }
        t += n;
        const auto progress = static_cast<float>(static_cast<double>(t) / static_cast<double>(total));
        notifier_.post(analysis ? TimelineNotification::onExportAnalyzeProgressChange(progress)
                                : TimelineNotification::onExportProgressChange(progress));
    }
    return true;
}

bool TimelineContainer::closeExportOutput(bool complete, const String& temporary, const String& path)
{
    bool written = complete;
    if (encoder_ != nullptr) {
        if (!encoder_->close() && complete)
            written = failExport(encoder_->lastError().isEmpty() ? String("Could not finish the export file")
                                                                 : encoder_->lastError());
        encoder_.reset();
        if (written) {
            // The encoder closes its file without waiting for the disk: only bytes on disk may replace the old file.
            os::file::File file(false);
            if (!file.open(temporary, true, false, true) || !file.sync())
                written = failExport(String("Could not write the export file"));
        }
    }
    if (rawFile_ != nullptr) {
        if (rawFile_->isOpen() && !rawFile_->sync() && complete)
            written = failExport(String("Could not write the export file"));
        rawFile_->close();
        rawFile_.reset();
    }
    if (written && !os::file::renameFile(temporary, path))
        written = failExport(String("Could not replace the export file: ") + path);
    if (!written)
        os::file::deleteFile(temporary); // nothing, when the output never created it
    return written;
}

bool TimelineContainer::exportStep()
{
    ExportLockHolder hold(exportLock_);
    String path("");
    int format = 0;
    {
        ScopedCriticalSection guard(exportRequestLock_);
        if (!exportRequested_)
            return true;
        exportRequested_ = false;
        path = exportPath_;
        format = exportFormat_;
        exportError_ = String("");
    }

    // The output, written to a sibling of the path that replaces it only when the whole export is on disk: a failed
    // or stopped export leaves an earlier file of that name as it was. A failure ends the request with the end
    // notification and the reason in lastExportError().
    const String temporary = os::file::temporarySibling(path, true);
    int rate = kTimelineRate;
    bool opened = false;
    if (format >= kExportWav && format <= kExportWma) {
        opened = openEncoder(temporary);
        if (!opened)
            failExport(encoder_ == nullptr || encoder_->lastError().isEmpty()
                           ? String("Could not open the export file: ") + path
                           : encoder_->lastError());
        else
            rate = encoder_->samplerate();
    } else if (format == kExportRaw) {
        opened = openRawFile(temporary);
        if (!opened)
            failExport(String("Could not open the export file: ") + path);
    } else {
        debugMessage("", "Unsupported export format");
        failExport(String("Unsupported export format"));
    }
    if (opened && rate <= 0)
        opened = failExport(String("The encoder has no sample rate"));
    if (!opened) {
        (void)closeExportOutput(false, temporary, path);
        notifier_.post(TimelineNotification::onExportProgressVisibleChange(false));
        return false;
    }

    (void)waitExportStart(); // from here the plain face is silent and this thread alone reads the clips

    const double scale = static_cast<double>(rate) / static_cast<double>(kTimelineRate);
    const auto total = static_cast<int64_t>(scale * static_cast<double>(clipListEnd()));
    std::vector<float> buffer(static_cast<size_t>(2 * kExportChunkFrames));

    notifier_.post(TimelineNotification::onExportAnalyzeProgressVisibleChange(true));
    float peak = 0.0f;
    bool complete = exportPass(buffer.data(), total, rate, &peak, 0.0f);
    notifier_.post(TimelineNotification::onExportAnalyzeProgressVisibleChange(false));
    if (complete) {
        notifier_.post(TimelineNotification::onExportProgressVisibleChange(true));
        complete = exportPass(buffer.data(), total, rate, nullptr, peak);
    }

    exportStaging_.release();
    buffer = std::vector<float>();
    complete = closeExportOutput(complete, temporary, path) && complete;

    // The clips go back to the deck's position before the deck is heard again.
    activateClips(seekCommitted_.load(std::memory_order_acquire) ? seekTarget_.load(std::memory_order_acquire)
                                                                 : lastPosition_.load(std::memory_order_relaxed));
    exporting_.store(false, std::memory_order_seq_cst);
    notifier_.post(TimelineNotification::onExportProgressVisibleChange(false));
    return complete;
}

} // namespace engine::timeline

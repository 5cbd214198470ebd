#pragma once

#include "engine/DoubleBufferedVector.h"
#include "engine/cache/IxoFileBlock.h"

#include <atomic>
#include <cstdint>

namespace engine::tools
{

// The "BEAT" block of a track-data container: the tempo and the beat positions (frames at 44,100 Hz from the start
// of the track, ascending).
//
// Body: code 0x2420 and the float32 tempo; code 0x2020 and the int32 beat count n; the positions' code (0x4040)
// once, then n int64 positions. Size field: 22 + 8n.
//
// Threads: the block belongs to its parser's thread, except the beat list: drawing and the audio path read it
// lock-free (DoubleBufferedVector readers) while the beat generator or a tap alignment edits it. read() publishes
// the positions with one edit and commit; write() serialises one pinned list, so the count and the positions it
// writes always belong together.
class IxoFileBeat : public IxoFileBlock
{
  public:
    // A new, empty block: tempo 0, no beats.
    IxoFileBeat();
    // A block whose header was read; read() then reads its body.
    explicit IxoFileBeat(const IxoFileBlock& header);
    ~IxoFileBeat() override = default;
    IxoFileBeat(const IxoFileBeat&) = delete;
    IxoFileBeat& operator=(const IxoFileBeat&) = delete;

    // Reads the body (the size field's worth of bytes). False when the block is rejected: a body shorter than its
    // values, a negative beat count, a count whose positions do not fit in the body, or positions of an unusable
    // code. A rejected block keeps its beats unchanged. The whole body is consumed whenever it fits in the file.
    // A tempo that is not a number or lies outside 20-999 BPM reads as 0 (unknown).
    bool read(os::file::FileIf& file) override;
    // 22 + 8 × the number of beats.
    int32_t size() override;
    // Refuses (false, nothing appended) only a list too long for the int32 size field.
    bool appendTo(std::vector<uint8_t>& out) override;

    // Any thread: the tempo is set by the timeline view's tempo box while cache workers read it.
    [[nodiscard]] float bpm() const { return bpmM.load(std::memory_order_relaxed); }
    void setBpm(float bpm) { bpmM.store(bpm, std::memory_order_relaxed); }
    [[nodiscard]] DoubleBufferedVector<int64_t>& beats() { return beatsM; }

  private:
    std::atomic<float> bpmM{0.0f};
    DoubleBufferedVector<int64_t> beatsM;
    uint16_t beatTypeM = 0x4040;
};

} // namespace engine::tools

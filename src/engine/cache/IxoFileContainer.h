#pragma once

#include "base/primitives/String.h"
#include "engine/cache/IxoFileBeat.h"
#include "engine/cache/IxoFileBlock.h"
#include "engine/cache/IxoFileWave.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::tools
{

// The "FICO" block: one track's facts, cue point, ten hot cues, five texts and its child blocks.
//
// Body, in file order: the GUID as 36 ASCII characters; int64 duration (frames the decoder announced); int64 length
// (frames analysed so far); int32 channels; int32 sample rate; uint8 cue point set and int64 cue point; per hot cue
// uint8 set and int64 position; five texts, each an int32 count of UTF-16 units and the units (UTF-16LE, no
// terminator); then every "BEAT" child and every "WAVE" child.
//
// Size field: 187 + 2 × the texts' UTF-16 units + the size fields of the children. A child's own size field is not
// counted, so a container declares 4 bytes per child fewer than it occupies after its size field; stored files rely
// on this.
//
// Texts, by index: 0 artist, 1 title, 2 and 4 the two decoder tag texts after the year (2 the second, 4 the first),
// 3 year.
//
// One thread at a time: the cache item's lock or the library's own parser (see IxoFileParser).
class IxoFileContainer : public IxoFileBlock
{
  public:
    static constexpr int kHotcueCount = 10;
    static constexpr int kTextCount = 5;
    static constexpr int kGuidBytes = 36;

    // A new container: no GUID, all facts 0, empty texts, no cue point or hot cues, no children.
    IxoFileContainer();
    // A container whose header was read; read() then reads its body.
    explicit IxoFileContainer(const IxoFileBlock& header);
    ~IxoFileContainer() override = default;
    IxoFileContainer(const IxoFileContainer&) = delete;
    IxoFileContainer& operator=(const IxoFileContainer&) = delete;

    // Reads the body and the children. Returns whether reading may go on after the container (its end was found).
    //  - GUID and facts cut short: false; the GUID stays unset and the parser drops the container.
    //  - A text count that cannot be read, or that the file or the declared size cannot hold: false; that text and
    //    the following ones stay empty, no children are read, and the container keeps what it read.
    //  - Children are read while the declared size is not used up. A child whose header or body is cut short, or
    //    whose size field is below 8, ends the reading (false). A "BEAT" or "WAVE" child that is rejected (see
    //    those blocks) is dropped and reading goes on after it; a child of another type is skipped by its size.
    // GUID bytes that are not printable ASCII read as '?'.
    bool read(os::file::FileIf& file) override;
    // 187 + 2 × the texts' UTF-16 units + the sizes of the children that will be written.
    int32_t size() override;
    // Refuses (false, nothing appended) a container without a valid GUID: a text of at least 35 characters
    // ("Tried to write IXO File container but there was no valid guid to write!" at the debug level). Its first 36
    // UTF-8 bytes are written, padded with zero bytes. "WAVE" children that refuse to be written are left out, and
    // the size field counts only the children that are written.
    bool appendTo(std::vector<uint8_t>& out) override;

    [[nodiscard]] const String& guid() const { return guidM; }
    void setGuid(const String& guid) { guidM = guid; }
    [[nodiscard]] int64_t durationSamples() const { return durationSamplesM; }
    void setDurationSamples(int64_t frames) { durationSamplesM = frames; }
    [[nodiscard]] int64_t lengthSamples() const { return lengthSamplesM; }
    void setLengthSamples(int64_t frames) { lengthSamplesM = frames; }
    [[nodiscard]] int32_t channels() const { return channelsM; }
    void setChannels(int32_t channels) { channelsM = channels; }
    [[nodiscard]] int32_t samplerate() const { return samplerateM; }
    void setSamplerate(int32_t rate) { samplerateM = rate; }

    // Text `index` (0 to 4, roles in the class comment); an index outside that range gives an empty text and is
    // not stored.
    [[nodiscard]] String text(int index) const;
    void setText(int index, const String& text);

    [[nodiscard]] bool isCuePointSet() const { return cuePointSetM != 0; }
    [[nodiscard]] int64_t cuePoint() const { return cuePointM; }
    // Stores the position and marks the cue point set.
    void setCuePoint(int64_t position);

    // Hot cue `index` (0 to 9). An index outside that range reads as unset at 0 and changes nothing.
    [[nodiscard]] bool isHotcueSet(int index) const;
    [[nodiscard]] int64_t hotcue(int index) const;
    // Stores the position and marks the hot cue set.
    void setHotcue(int index, int64_t position);
    // Marks the hot cue unset; its position stays.
    void clearHotcue(int index);

    // The children, in file order within each type; callers append new children.
    [[nodiscard]] std::vector<std::unique_ptr<IxoFileBeat>>& beatBlocks() { return beatBlocksM; }
    [[nodiscard]] std::vector<std::unique_ptr<IxoFileWave>>& waveBlocks() { return waveBlocksM; }

  private:
    // Reads the five texts and adds their bytes to `consumed`; false when one cannot be read or held.
    bool readTexts(os::file::FileIf& file, int64_t& consumed);
    // Reads children while `consumed` is below the declared size.
    bool readChildren(os::file::FileIf& file, int64_t consumed);

    String guidM;
    int64_t lengthSamplesM = 0;
    int64_t durationSamplesM = 0;
    int32_t channelsM = 0;
    int32_t samplerateM = 0;
    std::array<String, kTextCount> textsM;
    std::vector<std::unique_ptr<IxoFileBeat>> beatBlocksM;
    std::vector<std::unique_ptr<IxoFileWave>> waveBlocksM;
    uint8_t cuePointSetM = 0;
    int64_t cuePointM = 0;
    std::array<uint8_t, kHotcueCount> hotcueSetM{};
    std::array<int64_t, kHotcueCount> hotcuePointM{};
};

} // namespace engine::tools

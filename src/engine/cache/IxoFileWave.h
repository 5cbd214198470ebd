#pragma once

#include "engine/cache/IxoFileBlock.h"

#include <array>
#include <cstdint>
#include <vector>

namespace engine::tools
{

// The "WAVE" block of a track-data container: the waveform summaries that the deck draws, eight byte arrays, each
// stored as one zlib stream of its bytes.
//
// | array | content                                                                   |
// |-------|---------------------------------------------------------------------------|
// | 1     | coarse peaks: per 8,192-frame section its maximum byte, then its minimum   |
// | 2     | coarse colours: per 8,192-frame section the colour's high, then low byte   |
// | 3, 4  | maximum, minimum byte per 512-frame section                                |
// | 5, 6  | colour high, low byte per 512-frame section                                |
// | 7     | reserved, always empty                                                     |
// | 8     | state: [1] analysis incomplete, [2] complete                               |
//
// Body: code 0x2420 and reserved value A (an integer stored as float32); code 0x2020 and the int32 compressed
// lengths c1 and c2 (one code for both); the element code 0x0A08; arrays 1 and 2 compressed; code 0x2420 and
// reserved value B; code 0x2020 and c3 to c8 (one code); the element code; arrays 3 to 8 compressed. Size field:
// 60 + c1 + ... + c8.
//
// Consistent arrays: arrays 1 and 2 of one even length (two bytes per section), arrays 3 to 6 of one length. A
// block that breaks this is neither written nor accepted when read, so the waveform code can index the arrays of a
// section together.
//
// One thread at a time (the parser's thread, or the waveform generator once the analysis has ended).
class IxoFileWave : public IxoFileBlock
{
  public:
    // Largest decompressed array accepted when reading: one byte per 512-frame section of the longest track the
    // cache serves (100 hours at 44,100 Hz). A stream that inflates beyond it rejects the block.
    static constexpr int kMaxArrayBytes = 31007813;

    // A new block: reserved values 0, every array empty.
    IxoFileWave();
    // A block whose header was read; read() then reads its body.
    explicit IxoFileWave(const IxoFileBlock& header);
    ~IxoFileWave() override = default;

    // Reads the body. False, with the block unchanged, when it is rejected: values cut short, an element code
    // whose elements are not one byte, a compressed length beyond the body, a stream that is corrupt or inflates
    // beyond kMaxArrayBytes, or inconsistent arrays. A length of 0 or less gives an empty array. The whole body is
    // consumed whenever it fits in the file.
    bool read(os::file::FileIf& file) override;
    // 60 + the compressed lengths: compresses all eight arrays.
    int32_t size() override;
    // Refuses (false, nothing appended) inconsistent arrays ("Waveforms left and right channels contents are of
    // different length. This is unsupported! Bailing!" at the debug level), a failed compression, and a block too
    // large for the int32 size field.
    bool appendTo(std::vector<uint8_t>& out) override;

    // Arrays 1 and 2 of one even length, arrays 3 to 6 of one length.
    [[nodiscard]] bool hasConsistentArrays() const;

    [[nodiscard]] int32_t reservedA() const { return reservedAM; }
    [[nodiscard]] int32_t reservedB() const { return reservedBM; }
    void setReservedA(int32_t value) { reservedAM = value; }

    // Array `number` (1 to 8, as numbered above); callers keep to that range.
    [[nodiscard]] std::vector<uint8_t>& array(int number);
    [[nodiscard]] const std::vector<uint8_t>& array(int number) const;
    [[nodiscard]] std::vector<uint8_t>& coarsePeaks() { return coarsePeaksM; }
    [[nodiscard]] std::vector<uint8_t>& coarseColours() { return coarseColoursM; }
    [[nodiscard]] std::vector<uint8_t>& sectionMaxima() { return sectionMaximaM; }
    [[nodiscard]] std::vector<uint8_t>& sectionMinima() { return sectionMinimaM; }
    [[nodiscard]] std::vector<uint8_t>& sectionColourHigh() { return sectionColourHighM; }
    [[nodiscard]] std::vector<uint8_t>& sectionColourLow() { return sectionColourLowM; }
    [[nodiscard]] std::vector<uint8_t>& reservedArray() { return reservedArrayM; }
    [[nodiscard]] std::vector<uint8_t>& state() { return stateM; }

  private:
    using Compressed = std::array<std::vector<uint8_t>, 8>;
    // The eight arrays compressed, in file order; false when a compression fails.
    bool compressAll(Compressed& compressed) const;

    int32_t reservedAM = 0;
    int32_t reservedBM = 0;
    std::vector<uint8_t> coarsePeaksM;       // array 1
    std::vector<uint8_t> coarseColoursM;     // array 2
    std::vector<uint8_t> sectionMaximaM;     // array 3
    std::vector<uint8_t> sectionColourLowM;  // array 6
    std::vector<uint8_t> sectionMinimaM;     // array 4
    std::vector<uint8_t> reservedArrayM;     // array 7
    std::vector<uint8_t> sectionColourHighM; // array 5
    std::vector<uint8_t> stateM;             // array 8
    uint16_t elementTypeM = 0x0A08;
};

} // namespace engine::tools

/*
 * Turns eight byte arrays into one block body of compressed streams and back. read() loads the
 * body, decodes it into a scratch block and takes the result over only when everything has passed.
 * appendTo() runs the other way: it checks the arrays, compresses them all, computes the size
 * field and only then appends. Both directions walk the same two groups, arrays 1 and 2 and then 3
 * to 8, so a change to the layout has to be made in both and in the fixed 60 bytes.
 */
#include "engine/cache/IxoFileWave.h"

#include "engine/cache/IxoFileBytes.h"
#include "engine/cache/IxoFileVariableType.h"
#include "os/file/LogFile.h"
#include "os/tools/Compression.h"

#include <climits>
#include <memory>

namespace engine::tools
{

namespace
{

// Inflates `length` bytes at the cursor into `array`; an array with length 0 or less stays empty. False when the
// bytes are not there or do not inflate to at most kMaxArrayBytes.
bool inflateArray(bytes::ByteCursor& cursor, int32_t length, std::vector<uint8_t>& array)
{
    array.clear();
    if (length <= 0)
        return true;
    const uint8_t* stored = nullptr;
    if (!cursor.take(static_cast<size_t>(length), stored))
        return false;
    uint8_t* inflated = nullptr;
    int inflatedLength = 0;
    if (!uncompressData(stored, length, &inflated, &inflatedLength, IxoFileWave::kMaxArrayBytes))
        return false;
    // Takes ownership before the copy, so the buffer is released even if assign() throws.
    const std::unique_ptr<uint8_t[]> owned(inflated);
    array.assign(inflated, inflated + inflatedLength);
    return true;
}

// Reads a code and then `count` values of it as int32 into `values`.
bool readLengths(bytes::ByteCursor& cursor, int32_t* values, int count)
{
    IxoFileVariableType type;
    if (!type.readCode(cursor))
        return false;
    for (int i = 0; i < count; ++i) {
        // Fails only when bytes run out. A code that cannot be decoded gives lengths of 0, which
        // inflateArray() treats as empty arrays.
        if (!type.read(cursor, values[i]))
            return false;
    }
    return true;
}

// Reads the element code; elements must be stored as one byte each.
bool readElementCode(bytes::ByteCursor& cursor)
{
    // Only the stored width matters, since the inflated bytes are kept as they are: 0x0A08 >> 11 =
    // 1 passes. The code read here is not kept; writing uses elementTypeM.
    IxoFileVariableType type;
    return type.readCode(cursor) && type.storageBytes() == 1;
}

// `compressed` points to the first of `count` adjacent vectors. The cast to int32 cannot overflow,
// because appendTo() has already limited the sum of all lengths to INT32_MAX.
void appendLengths(std::vector<uint8_t>& out, const std::vector<uint8_t>* compressed, int count)
{
    const IxoFileVariableType type(IxoFileVariableType::kInt32);
    type.writeCode(out);
    for (int i = 0; i < count; ++i)
        type.write(out, static_cast<int32_t>(compressed[i].size()));
}

} // namespace

IxoFileWave::IxoFileWave()
    : IxoFileBlock("WAVE")
{}

IxoFileWave::IxoFileWave(const IxoFileBlock& header)
    : IxoFileBlock(header)
{}

std::vector<uint8_t>& IxoFileWave::array(int number)
{
    // Reuses the const overload so that the numbering lives in one place. Casting const away is
    // valid because this object is not const.
    return const_cast<std::vector<uint8_t>&>(static_cast<const IxoFileWave*>(this)->array(number));
}

const std::vector<uint8_t>& IxoFileWave::array(int number) const
{
    // The members are declared in a different order from the array numbers, so the mapping must be
    // spelled out. Number 8 is served by the default case.
    switch (number) {
    case 1:
        return coarsePeaksM;
    case 2:
        return coarseColoursM;
    case 3:
        return sectionMaximaM;
    case 4:
        return sectionMinimaM;
    case 5:
        return sectionColourHighM;
    case 6:
        return sectionColourLowM;
    case 7:
        return reservedArrayM;
    default:
        return stateM;
    }
}

bool IxoFileWave::hasConsistentArrays() const
{
    // Arrays 7 and 8 take no part in the check, and a block with every array empty passes. Three
    // coarse sections, for example, need 6 bytes in both array 1 and array 2.
    const size_t coarse = coarsePeaksM.size();
    const size_t sections = sectionMaximaM.size();
    return coarseColoursM.size() == coarse && coarse % 2 == 0 && sectionMinimaM.size() == sections &&
           sectionColourHighM.size() == sections && sectionColourLowM.size() == sections;
}

bool IxoFileWave::read(os::file::FileIf& file)
{
    std::vector<uint8_t> body;
    if (!readBody(file, body))
        return false;
    bytes::ByteCursor cursor(body.data(), body.size());
    // Receives every decoded value, so each early return below leaves this block's own members
    // untouched.
    IxoFileWave decoded;
    IxoFileVariableType reservedType;
    int32_t lengths[8] = {};
    // Arrays 1 and 2 with their values, then arrays 3 to 8 with theirs.
    if (!reservedType.readCode(cursor) || !reservedType.read(cursor, decoded.reservedAM) ||
        !readLengths(cursor, lengths, 2) || !readElementCode(cursor) ||
        !inflateArray(cursor, lengths[0], decoded.array(1)) || !inflateArray(cursor, lengths[1], decoded.array(2)))
        return false;
    // The six lengths land in lengths[2] to lengths[7], so array `number` finds its length at
    // lengths[number - 1] in the loop below.
    if (!reservedType.readCode(cursor) || !reservedType.read(cursor, decoded.reservedBM) ||
        !readLengths(cursor, lengths + 2, 6) || !readElementCode(cursor))
        return false;
    for (int number = 3; number <= 8; ++number) {
        if (!inflateArray(cursor, lengths[number - 1], decoded.array(number)))
            return false;
    }
    if (!decoded.hasConsistentArrays())
        return false;
    // From here on nothing can fail. Swapping avoids copying the arrays, and the old contents are
    // released with `decoded`.
    reservedAM = decoded.reservedAM;
    reservedBM = decoded.reservedBM;
    for (int number = 1; number <= 8; ++number)
        array(number).swap(decoded.array(number));
    return true;
}

bool IxoFileWave::compressAll(Compressed& compressed) const
{
    for (int number = 1; number <= 8; ++number) {
        const std::vector<uint8_t>& source = array(number);
        // compressData() takes its length as an int, so a larger array has to be refused before
        // the cast.
        if (source.size() > static_cast<size_t>(INT_MAX))
            return false;
        uint8_t* packed = nullptr;
        int packedLength = 0;
        // Empty arrays are passed on like the others. When a later array fails, `compressed` is
        // left partly filled, so callers use it only after true.
        if (!compressData(source.data(), static_cast<int>(source.size()), &packed, &packedLength))
            return false;
        const std::unique_ptr<uint8_t[]> owned(packed);
        compressed[static_cast<size_t>(number - 1)].assign(packed, packed + packedLength);
    }
    return true;
}

int32_t IxoFileWave::size()
{
    Compressed compressed;
    // The 60 bytes are the 8 header bytes after the size field, 18 for the first group (6
    // reserved, 2 + 2 * 4 lengths, 2 element code) and 34 for the second (6, 2 + 6 * 4, 2). If
    // compression fails, the result is just this 60.
    int64_t total = 60;
    if (compressAll(compressed)) {
        for (const std::vector<uint8_t>& array : compressed)
            total += static_cast<int64_t>(array.size());
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

bool IxoFileWave::appendTo(std::vector<uint8_t>& out)
{
    if (!hasConsistentArrays()) {
        debugMessage("", "Waveforms left and right channels contents are of different length. This is unsupported! "
                         "Bailing!");
        return false;
    }
    Compressed compressed;
    if (!compressAll(compressed))
        return false;
    // Summed in 64 bits, because eight lengths that each fit an int can together exceed int32.
    int64_t total = 60;
    for (const std::vector<uint8_t>& array : compressed)
        total += static_cast<int64_t>(array.size());
    if (total > INT32_MAX)
        return false;

    // Every refusal lies above this point, which is why `out` is unchanged on false. The extra 4
    // bytes are the size field, which does not count itself.
    out.reserve(out.size() + 4 + static_cast<size_t>(total));
    appendHeader(out, static_cast<int32_t>(total));
    const IxoFileVariableType reservedType(IxoFileVariableType::kFloat32);
    const IxoFileVariableType elementType(elementTypeM);
    reservedType.writeCode(out);
    reservedType.write(out, reservedAM);
    appendLengths(out, &compressed[0], 2);
    elementType.writeCode(out);
    bytes::putBytes(out, compressed[0].data(), compressed[0].size());
    bytes::putBytes(out, compressed[1].data(), compressed[1].size());
    reservedType.writeCode(out);
    reservedType.write(out, reservedBM);
    // Index 2 is array 3, so this covers arrays 3 to 8, the same ones whose streams the loop below
    // appends.
    appendLengths(out, &compressed[2], 6);
    elementType.writeCode(out);
    for (size_t i = 2; i < compressed.size(); ++i)
        bytes::putBytes(out, compressed[i].data(), compressed[i].size());
    return true;
}

} // namespace engine::tools

/*
 * Converts a tempo and a list of beat positions to and from the bytes of one block. Reading loads
 * the whole body and decodes it through a cursor, and changes the tempo or the list only once
 * every check has passed. Writing pins the list once and takes size field, count and positions
 * from it.
 */
#include "engine/cache/IxoFileBeat.h"

#include "engine/cache/IxoFileBytes.h"
#include "engine/cache/IxoFileVariableType.h"
#include "engine/cache/TempoRange.h"
#include "os/file/LogFile.h"

#include <climits>
#include <cmath>

namespace engine::tools
{

IxoFileBeat::IxoFileBeat()
    : IxoFileBlock("BEAT")
{}

IxoFileBeat::IxoFileBeat(const IxoFileBlock& header)
    : IxoFileBlock(header)
{}

bool IxoFileBeat::read(os::file::FileIf& file)
{
    std::vector<uint8_t> body;
    if (!readBody(file, body))
        return false;
    bytes::ByteCursor cursor(body.data(), body.size());
    IxoFileVariableType type;
    float bpm = 0.0f;
    int32_t count = 0;
    // Each code must be read before its value, since `type` decodes by the code it read last.
    if (!type.readCode(cursor) || !type.read(cursor, bpm) || !type.readCode(cursor) || !type.read(cursor, count) ||
        !type.readCode(cursor)) {
        debugMessage("", "Failed to read all storage bytes for IXO File variable!");
        return false;
    }
    // Positions come from the bytes that are there, never from the count alone.
    const auto stored = static_cast<uint64_t>(type.storageBytes());
    // With 8-byte positions, a count of 3 needs 24 remaining bytes. The product is taken in 64
    // bits, so a huge count cannot wrap round to a small one.
    if (count < 0 || (count > 0 && (!type.isDecodable() || stored * static_cast<uint64_t>(count) > cursor.remaining())))
        return false;

    // A tempo outside the usable range (a damaged file) reads as unknown, as 0 does.
    setBpm(engine::cache::isUsableTempo(bpm) ? bpm : 0.0f);
    std::vector<int64_t>& list = beatsM.beginEdit();
    list.resize(static_cast<size_t>(count));
    for (int64_t& position : list)
        type.read(cursor, position);
    beatsM.commit();
    return true;
}

int32_t IxoFileBeat::size()
{
    const DoubleBufferedVector<int64_t>::Reader reader(beatsM);
    // 22 is type and version (8), tempo code and value (2 + 4), count code and value (2 + 4) and
    // the positions' code (2); three beats give 22 + 24 = 46.
    const int64_t total =
        22 + IxoFileVariableType(beatTypeM).storageBytes() * static_cast<int64_t>(reader.list().size());
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

bool IxoFileBeat::appendTo(std::vector<uint8_t>& out)
{
    const DoubleBufferedVector<int64_t>::Reader reader(beatsM);
    const std::vector<int64_t>& list = reader.list();
    const IxoFileVariableType positionType(beatTypeM);
    const int64_t total = 22 + positionType.storageBytes() * static_cast<int64_t>(list.size());
    if (total > INT32_MAX)
        return false;
    out.reserve(out.size() + 4 + static_cast<size_t>(total));
    // Takes the total of the list pinned above; size() would pin again and could see a list
    // committed in between.
    appendHeader(out, static_cast<int32_t>(total));
    const IxoFileVariableType tempoType(IxoFileVariableType::kFloat32);
    tempoType.writeCode(out);
    tempoType.write(out, bpm());
    const IxoFileVariableType countType(IxoFileVariableType::kInt32);
    countType.writeCode(out);
    countType.write(out, static_cast<int32_t>(list.size()));
    positionType.writeCode(out);
    for (const int64_t position : list)
        positionType.write(out, position);
    return true;
}

} // namespace engine::tools

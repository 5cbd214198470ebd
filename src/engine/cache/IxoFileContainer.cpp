/*
 * Turns one track's facts, texts and child blocks into bytes and back. Reading goes through
 * fixed-size facts, then texts, then children, and carries a running `consumed` total that is held
 * against the declared size to bound the texts and to tell when the children end. Writing appends
 * everything behind a placeholder size and fills that in last, from the bytes really produced.
 * Both directions leave each child's own 4-byte size field out of the count, and must keep doing
 * so together.
 */
#include "engine/cache/IxoFileContainer.h"

#include "engine/cache/IxoFileBytes.h"
#include "os/file/LogFile.h"

#include <climits>
#include <string>

namespace engine::tools
{

namespace
{

// GUID, duration, length, channels, sample rate, cue point (flag and position) and the ten hot cues.
constexpr size_t kFactBytes = IxoFileContainer::kGuidBytes + 8 + 8 + 4 + 4 + 9 + 9 * IxoFileContainer::kHotcueCount;
// The size field of a container with empty texts and no children: type, version, facts and five text counts.
constexpr int64_t kEmptySize = 8 + static_cast<int64_t>(kFactBytes) + 4 * IxoFileContainer::kTextCount;
// The facts take 36 + 8 + 8 + 4 + 4 + 9 + 90 = 159 bytes; with type and version (8) and five
// counts (20) that makes 187. A changed field size or count stops the build here, because stored
// files depend on this layout.
static_assert(kEmptySize == 187);

// The UTF-16 units of a text (a text holding U+0000 ends there).
std::u16string utf16Of(const String& text)
{
    return std::u16string(text.toWideChar());
}

// Must pass before an index is cast to size_t, where a negative one would become a huge offset.
bool validIndex(int index, int count)
{
    return index >= 0 && index < count;
}

} // namespace

IxoFileContainer::IxoFileContainer()
    : IxoFileBlock("FICO")
{
    textsM.fill(String(""));
}

IxoFileContainer::IxoFileContainer(const IxoFileBlock& header)
    : IxoFileBlock(header)
{
    textsM.fill(String(""));
}

bool IxoFileContainer::read(os::file::FileIf& file)
{
    uint8_t facts[kFactBytes];
    // The facts are read in one piece before any member changes, so a cut block leaves the GUID
    // unset, which is how the parser knows to drop it.
    if (!bytes::readExactly(file, facts, kFactBytes)) {
        debugMessage("", "Failed to read IXO File guid");
        return false;
    }
    char guid[kGuidBytes + 1] = {};
    for (int i = 0; i < kGuidBytes; ++i)
        guid[i] = facts[i] >= 0x20 && facts[i] < 0x7F ? static_cast<char>(facts[i]) : '?';
    guidM = String(guid);
    // Offsets from here: duration 0, length 8, channels 16, sample rate 20, cue flag 24, cue
    // position 25. The hot cues start at 33 and take 9 bytes each, flag first.
    const uint8_t* p = facts + kGuidBytes;
    durationSamplesM = bytes::getI64(p);
    lengthSamplesM = bytes::getI64(p + 8);
    channelsM = bytes::getI32(p + 16);
    samplerateM = bytes::getI32(p + 20);
    cuePointSetM = p[24];
    cuePointM = bytes::getI64(p + 25);
    p += 33;
    for (int i = 0; i < kHotcueCount; ++i, p += 9) {
        hotcueSetM[static_cast<size_t>(i)] = p[0];
        hotcuePointM[static_cast<size_t>(i)] = bytes::getI64(p + 1);
    }

    // Counts type, version, facts and all five text counts in advance, so readTexts() adds only
    // the bytes of the units.
    int64_t consumed = kEmptySize;
    if (!readTexts(file, consumed))
        return false;
    return readChildren(file, consumed);
}

bool IxoFileContainer::readTexts(os::file::FileIf& file, int64_t& consumed)
{
    for (String& text : textsM) {
        text = String("");
        uint8_t field[4];
        if (!bytes::readExactly(file, field, 4)) {
            debugMessage("", "Failed to read string length in IxoFileContainer");
            return false;
        }
        const int32_t count = bytes::getI32(field);
        if (count <= 0)
            continue;
        // The text must lie inside the file and inside the container's declared size.
        const int64_t byteCount = 2 * static_cast<int64_t>(count);
        // With a declared size of 197, 10 bytes are left for texts: a first text of 3 units takes
        // 6, and a second of 3 is refused because only 4 remain. A declared size below 187 makes
        // the difference negative, which refuses every text that is not empty.
        if (byteCount > bytes::remainingIn(file) || byteCount > static_cast<int64_t>(sizeM) - consumed) {
            debugMessage("", "Failed to read string in IxoFileContainer");
            return false;
        }
        std::vector<uint8_t> raw(static_cast<size_t>(byteCount));
        if (!bytes::readExactly(file, raw.data(), raw.size())) {
            debugMessage("", "Failed to read string in IxoFileContainer");
            return false;
        }
        std::u16string units(static_cast<size_t>(count), u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        text.appendUtf16(units.data(), units.size());
        consumed += byteCount;
    }
    return true;
}

bool IxoFileContainer::readChildren(os::file::FileIf& file, int64_t consumed)
{
    while (consumed < static_cast<int64_t>(sizeM)) {
        IxoFileBlock header;
        if (!header.read(file))
            return false;
        const int64_t body = static_cast<int64_t>(header.declaredSize()) - 8;
        // Checked before the type is looked at, so the body is known to lie in the file. A "BEAT"
        // child rejected for its contents has then been read to its end, and the next header is
        // found in place.
        if (body < 0 || body > bytes::remainingIn(file))
            return false;
        // Adds the declared size without the 4 bytes of the size field, as the writer does. A
        // container of 233 with one child of 46 goes from 187 to 233 and stops, although the child
        // took up 50 bytes.
        consumed += header.declaredSize();
        if (header.isType("BEAT")) {
            auto beat = std::make_unique<IxoFileBeat>(header);
            if (beat->read(file))
                beatBlocksM.push_back(std::move(beat));
        } else if (header.isType("WAVE")) {
            auto wave = std::make_unique<IxoFileWave>(header);
            if (wave->read(file))
                waveBlocksM.push_back(std::move(wave));
        } else if (!bytes::skipBytes(file, body)) {
            return false;
        }
    }
    return true;
}

// Only an estimate for callers: appendTo() measures its own output instead. The sum is kept in 64
// bits and capped at INT32_MAX.
int32_t IxoFileContainer::size()
{
    int64_t total = kEmptySize;
    for (const String& text : textsM)
        total += 2 * static_cast<int64_t>(utf16Of(text).size());
    for (const auto& beat : beatBlocksM)
        total += beat->size();
    for (const auto& wave : waveBlocksM) {
        if (wave->hasConsistentArrays())
            total += wave->size();
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

bool IxoFileContainer::appendTo(std::vector<uint8_t>& out)
{
    if (guidM.isEmpty() || guidM.size() - 1 < 35) {
        debugMessage("", "Tried to write IXO File container but there was no valid guid to write!");
        return false;
    }
    // `out` may already hold earlier blocks, so a refusal cuts back to this point. It is an offset
    // because growing the vector moves its bytes.
    const size_t start = out.size();
    appendHeader(out, 0); // the size field is filled in below
    const char* guid = guidM.c_str();
    char guidBytes[kGuidBytes] = {};
    for (int i = 0; i < kGuidBytes && guid[i] != '\0'; ++i)
        guidBytes[i] = guid[i];
    bytes::putBytes(out, guidBytes, kGuidBytes);
    bytes::putI64(out, durationSamplesM);
    bytes::putI64(out, lengthSamplesM);
    bytes::putI32(out, channelsM);
    bytes::putI32(out, samplerateM);
    bytes::putU8(out, cuePointSetM);
    bytes::putI64(out, cuePointM);
    for (int i = 0; i < kHotcueCount; ++i) {
        bytes::putU8(out, hotcueSetM[static_cast<size_t>(i)]);
        bytes::putI64(out, hotcuePointM[static_cast<size_t>(i)]);
    }
    for (const String& text : textsM) {
        const std::u16string units = utf16Of(text);
        // Keeps the byte length, twice the unit count, within an int32.
        if (units.size() > static_cast<size_t>(INT32_MAX / 2)) {
            out.resize(start);
            return false;
        }
        bytes::putI32(out, static_cast<int32_t>(units.size()));
        for (const char16_t unit : units)
            bytes::putUnsigned(out, unit, 2);
    }
    // Counts only the children that were appended, since a refused one adds no size field to
    // subtract. One child of 46 makes 4 + 187 + 50 = 241 bytes here, and 241 - 4 - 4 = 233 is
    // stored.
    int64_t children = 0;
    for (const auto& beat : beatBlocksM)
        children += beat->appendTo(out) ? 1 : 0;
    for (const auto& wave : waveBlocksM)
        children += wave->appendTo(out) ? 1 : 0;

    // Everything after the size field, less the children's own size fields.
    const int64_t total = static_cast<int64_t>(out.size() - start) - 4 - 4 * children;
    if (total > INT32_MAX) {
        out.resize(start);
        return false;
    }
    bytes::patchI32(out, start, static_cast<int32_t>(total));
    return true;
}

String IxoFileContainer::text(int index) const
{
    return validIndex(index, kTextCount) ? textsM[static_cast<size_t>(index)] : String("");
}

void IxoFileContainer::setText(int index, const String& text)
{
    if (validIndex(index, kTextCount))
        textsM[static_cast<size_t>(index)] = text;
}

void IxoFileContainer::setCuePoint(int64_t position)
{
    cuePointM = position;
    cuePointSetM = 1;
}

bool IxoFileContainer::isHotcueSet(int index) const
{
    return validIndex(index, kHotcueCount) && hotcueSetM[static_cast<size_t>(index)] != 0;
}

// Gives the stored position even when the hot cue is unset, so ask isHotcueSet() first.
int64_t IxoFileContainer::hotcue(int index) const
{
    return validIndex(index, kHotcueCount) ? hotcuePointM[static_cast<size_t>(index)] : 0;
}

void IxoFileContainer::setHotcue(int index, int64_t position)
{
    if (!validIndex(index, kHotcueCount))
        return;
    hotcuePointM[static_cast<size_t>(index)] = position;
    hotcueSetM[static_cast<size_t>(index)] = 1;
}

// The position that stays behind is still written by appendTo(), with the flag at 0.
void IxoFileContainer::clearHotcue(int index)
{
    if (validIndex(index, kHotcueCount))
        hotcueSetM[static_cast<size_t>(index)] = 0;
}

} // namespace engine::tools

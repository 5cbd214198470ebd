/*
 * Describes the known sample formats in a table indexed by format code, and converts single
 * samples between them. A SampleFormat copies its bits and kind from the table; convertSample()
 * then reads the source into a double or a 64-bit integer, scales it in double precision by powers
 * of two, and clips it to the destination's range. The same table backs the conversion between
 * codes and names. The only state that changes at run time is the flag that limits logging of
 * unknown names.
 */
#include "engine/SampleFormat.h"

#include "os/file/LogFile.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "samples are read and written as little-endian words");

namespace
{

struct FormatEntry
{
    const char* name;
    int32_t validBits;
    int32_t containerBits;
    engine::SampleKind kind;
};

using engine::SampleKind;

// The row index is the format code, so the rows must stay in the order of SampleFormatType. A row
// inserted in the middle would shift the meaning of each code after it, including codes already
// stored in settings.
constexpr FormatEntry kFormats[] = {
    {"PCM_S8", 8, 8, SampleKind::SignedInteger},
    {"PCM_S12_P16", 12, 16, SampleKind::SignedInteger},
    {"PCM_S16", 16, 16, SampleKind::SignedInteger},
    {"PCM_S18_P24", 18, 24, SampleKind::SignedInteger},
    {"PCM_S20_P24", 20, 24, SampleKind::SignedInteger},
    {"PCM_S24", 24, 24, SampleKind::SignedInteger},
    {"PCM_S24_P32", 24, 32, SampleKind::SignedInteger},
    {"PCM_S32", 32, 32, SampleKind::SignedInteger},
    {"PCM_S64", 64, 64, SampleKind::SignedInteger},
    {"PCM_U8", 8, 8, SampleKind::UnsignedInteger},
    {"PCM_U12_P16", 12, 16, SampleKind::UnsignedInteger},
    {"PCM_U16", 16, 16, SampleKind::UnsignedInteger},
    {"PCM_U18_P24", 18, 24, SampleKind::UnsignedInteger},
    {"PCM_U20_P24", 20, 24, SampleKind::UnsignedInteger},
    {"PCM_U24", 24, 24, SampleKind::UnsignedInteger},
    {"PCM_U24_P32", 24, 32, SampleKind::UnsignedInteger},
    {"PCM_U32", 32, 32, SampleKind::UnsignedInteger},
    {"PCM_U64", 64, 64, SampleKind::UnsignedInteger},
    {"PCM_FLOAT", 32, 32, SampleKind::Float},
    {"PCM_DOUBLE", 64, 64, SampleKind::Double},
};
constexpr int32_t kFormatCount = static_cast<int32_t>(sizeof kFormats / sizeof kFormats[0]);

// Codes can be arbitrary integers read from a file, so both bounds are checked; callers take null
// to mean an unknown format.
const FormatEntry* entryOf(int32_t code)
{
    return code >= 0 && code < kFormatCount ? &kFormats[code] : nullptr;
}

// One sample as read from memory: a real value for float and double, an integer for the integer kinds.
struct ReadValue
{
    double real = 0.0;
    int64_t integer = 0;      // signed kinds, sign-extended from the top valid bit
    uint64_t unsignedInt = 0; // unsigned kinds
};

uint64_t loadLittleEndian(const uint8_t* bytes, int32_t count)
{
    // Starting from zero leaves the bytes above `count` clear, and on a little-endian machine the
    // copied bytes land in the low end of the word. `count` must not exceed 8.
    uint64_t word = 0;
    std::memcpy(&word, bytes, static_cast<size_t>(count));
    return word;
}

ReadValue readSample(const uint8_t* source, const engine::SampleFormat& format)
{
    ReadValue value;
    switch (format.getKind()) {
    case SampleKind::Float: {
        float f;
        std::memcpy(&f, source, sizeof f);
        value.real = std::isnan(f) ? 0.0 : f;
        break;
    }
    case SampleKind::Double: {
        double d;
        std::memcpy(&d, source, sizeof d);
        value.real = std::isnan(d) ? 0.0 : d;
        break;
    }
    case SampleKind::SignedInteger:
    case SampleKind::UnsignedInteger: {
        const int32_t valid = format.getValidBits();
        uint64_t word = loadLittleEndian(source, format.bytesPerSample());
        // Drops whatever the padding bits hold. The test for 64 is needed because shifting a
        // 64-bit value by 64 is undefined; the sign extension below has it for the same reason.
        // With 12 valid bits, the word 0x0800 has its top valid bit set and becomes -2048.
        if (valid < 64)
            word &= (uint64_t{1} << valid) - 1;
        if (format.getKind() == SampleKind::UnsignedInteger) {
            value.unsignedInt = word;
        } else {
            if (valid < 64 && (word >> (valid - 1)) != 0)
                word |= ~uint64_t{0} << valid; // sign-extend from the top valid bit
            value.integer = static_cast<int64_t>(word);
        }
        break;
    }
    case SampleKind::Unknown:
        break;
    }
    return value;
}

// Truncates toward zero and clips to [low, high]; NaN gives 0.
int64_t truncateToRange(double v, double low, double high, int64_t lowInt, int64_t highInt)
{
    // The range tests come before the cast, because casting an out-of-range double to an integer
    // is undefined. NaN fails both comparisons and so reaches its own test.
    if (v >= high)
        return highInt;
    if (v <= low)
        return lowInt;
    if (std::isnan(v))
        return 0;
    return static_cast<int64_t>(v); // |v| < 2^63 here
}

// The destination integer of a value already scaled to the destination's range, truncated toward zero and clipped to
// that range. Returned as the bit pattern to store (two's complement for signed kinds).
uint64_t scaledToInteger(double scaled, int32_t bits, bool isSigned)
{
    if (isSigned) {
        // The limit is a power of two because a double holds it exactly, whereas 2^63 - 1 would be
        // rounded. For 16 bits, 32768.0 meets the limit and gives 32767, while 32767.9 passes and
        // is truncated to 32767.
        const double high = std::ldexp(1.0, bits - 1); // 2^(bits-1), one past the largest value
        const int64_t highInt = bits >= 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
        const int64_t lowInt = bits >= 64 ? INT64_MIN : -(int64_t{1} << (bits - 1));
        if (scaled >= high)
            return static_cast<uint64_t>(highInt);
        return static_cast<uint64_t>(truncateToRange(scaled, -high, high, lowInt, highInt));
    }
    const double high = std::ldexp(1.0, bits); // 2^bits, one past the largest value
    const uint64_t highInt = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
    if (scaled >= high)
        return highInt;
    if (!(scaled > 0.0))
        return 0; // also NaN
    return static_cast<uint64_t>(scaled);
}

} // namespace

namespace engine
{

SampleFormat::SampleFormat(SampleFormatType type) noexcept
    : typeM(type)
{
    // A code without an entry leaves the members at their defaults, and kind Unknown is what the
    // conversions test for.
    if (const FormatEntry* entry = entryOf(type)) {
        validBitsM = entry->validBits;
        containerBitsM = entry->containerBits;
        kindM = entry->kind;
    }
}

// The general rule. All arithmetic is in double precision. Integer destinations take the value truncated toward
// zero and clipped to their range, so that a float of exactly +1.0 gives the largest value and a float beyond
// [-1, 1] gives the extreme of its side instead of wrapping; the whole container is written, a negative signed value
// sign-extended into padding bytes (24 valid bits in a 32-bit container).
void SampleFormat::convertSample(const void* source, const SampleFormat& destinationFormat,
                                 void* destination) const noexcept
{
    const SampleKind from = kindM;
    const SampleKind to = destinationFormat.kindM;
    if (from == SampleKind::Unknown || to == SampleKind::Unknown) {
        debugMessage("", "trying to do conversion with unknown sampleformat");
        return;
    }
    const ReadValue in = readSample(static_cast<const uint8_t*>(source), *this);
    const int32_t v = validBitsM;
    const int32_t d = destinationFormat.validBitsM;
    // Scaling by these powers of two changes only a double's exponent, so it adds no rounding of
    // its own. Integers of up to 53 bits pass through exactly; 64-bit ones are rounded to 53
    // significant bits.
    const double halfSource = std::ldexp(1.0, v - 1);
    const double fullSource = std::ldexp(1.0, v);
    const double halfDestination = std::ldexp(1.0, d - 1);
    const double fullDestination = std::ldexp(1.0, d);
    const bool fromReal = from == SampleKind::Float || from == SampleKind::Double;
    auto* out = static_cast<uint8_t*>(destination);

    if (to == SampleKind::Float || to == SampleKind::Double) {
        // Integers are divided by half their range, so 16-bit -32768 gives -1.0 and 32767 gives
        // just under 1.0. Unsigned values are first centred on mid-range: 8-bit 128 gives 0.0.
        // Nothing is clipped here, so a real source keeps values beyond [-1, 1].
        double x;
        if (fromReal)
            x = in.real;
        else if (from == SampleKind::SignedInteger)
            x = static_cast<double>(in.integer) / halfSource;
        else
            x = (static_cast<double>(in.unsignedInt) - halfSource) / halfSource;
        if (to == SampleKind::Float) {
            const auto f = static_cast<float>(x);
            std::memcpy(out, &f, sizeof f);
        } else {
            std::memcpy(out, &x, sizeof x);
        }
        return;
    }

    uint64_t word;
    if (to == SampleKind::SignedInteger) {
        // An unsigned source is truncated while still unsigned, before mid-range is subtracted, so
        // that it rounds down instead of toward zero. From 16 to 8 bits, 32767 scales to 127.996,
        // becomes 127 and ends as -1; without the inner truncation it would end as 0.
        double scaled;
        if (fromReal)
            scaled = in.real * halfDestination;
        else if (from == SampleKind::SignedInteger)
            scaled = static_cast<double>(in.integer) / halfSource * fullDestination * 0.5;
        else
            scaled = std::trunc(static_cast<double>(in.unsignedInt) / fullSource * fullDestination) - halfDestination;
        word = scaledToInteger(scaled, d, true);
    } else {
        // Silence must land on mid-range: for an 8-bit destination a real 0.0 gives 128, and so
        // does a signed 0. A real 1.0 scales to 256 and is clipped to 255. NaN was already read as
        // 0.0 and therefore gives 128 too.
        double scaled;
        if (fromReal)
            scaled = (in.real + 1.0) * 0.5 * fullDestination;
        else if (from == SampleKind::SignedInteger)
            scaled = (static_cast<double>(in.integer) + halfSource) / fullSource * fullDestination;
        else
            scaled = static_cast<double>(in.unsignedInt) / fullSource * fullDestination;
        word = scaledToInteger(scaled, d, false);
    }
    std::memcpy(out, &word, static_cast<size_t>(destinationFormat.bytesPerSample()));
}

} // namespace engine

String sampleFormatToString(engine::SampleFormatType type)
{
    const FormatEntry* entry = entryOf(type);
    return String(entry != nullptr ? entry->name : "UNKNOWN SAMPLEFORMAT ENUM");
}

namespace
{

bool equalsAscii(const String& text, const char* name)
{
    // size() has to be one more than the number of characters, so the 7 characters of "PCM_S16"
    // need a size of 8. Comparing lengths first keeps at() within the text and stops "PCM_S24"
    // from matching "PCM_S24_P32".
    const uint64_t length = std::strlen(name);
    if (text.size() != length + 1)
        return false;
    for (uint64_t i = 0; i < length; ++i) {
        if (text.at(i) != static_cast<unsigned char>(name[i]))
            return false;
    }
    return true;
}

std::atomic<bool> unknownNameLogged{false};

} // namespace

engine::SampleFormatType sampleFormatFromString(const String& name)
{
    for (int32_t code = 0; code < kFormatCount; ++code) {
        if (equalsAscii(name, kFormats[code].name))
            return static_cast<engine::SampleFormatType>(code);
    }
    // exchange() returns the old value, so just one caller logs even when several threads meet
    // unknown names at once. Relaxed order is enough, as the flag guards no other data.
    if (!unknownNameLogged.exchange(true, std::memory_order_relaxed))
        log_message("", "Unknown sample format name \"%s\", using PCM_S16", name.c_str());
    return engine::PCM_S16;
}

int64_t bytesToFrames(int64_t bytes, const engine::SampleFormat& format, int32_t channels) noexcept
{
    const int64_t sampleBytes = format.bytesPerSample();
    if (bytes <= 0 || sampleBytes <= 0 || channels <= 0)
        return 0;
    // Both divisions round down, which drops an incomplete last frame: 1000 bytes of 24-bit stereo
    // are 333 samples and 166 frames, leaving 4 bytes over.
    return bytes / sampleBytes / channels;
}

int64_t framesToBytes(int64_t frames, const engine::SampleFormat& format, int32_t channels) noexcept
{
    // Widening `channels` first makes the whole product 64-bit. An unknown format has 0 bytes per
    // sample and gives 0.
    return static_cast<int64_t>(channels) * format.bytesPerSample() * frames;
}

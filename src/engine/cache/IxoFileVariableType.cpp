/*
 * Converts single numbers between their stored bytes and the 64-bit values that the header's
 * read() and write() templates work with. Reading takes the bytes, then runs decode() and
 * convert(), so a code that cannot be decoded still uses up its bytes and gives 0. Writing goes to
 * encodeFloat() for a float code and otherwise to encodeInteger(), with integerBits() first when
 * the value itself is floating point. Both encoders fill exactly storageBytes() bytes, which keeps
 * whatever follows at its expected place.
 */
#include "engine/cache/IxoFileVariableType.h"

#include "os/file/LogFile.h"

#include <cstring>

namespace engine::tools
{

namespace
{

// Once this holds, bits / 8 is exactly 1, 2, 4 or 8, which the size checks and shifts below rely
// on.
bool validBitCount(int bits)
{
    return bits == 8 || bits == 16 || bits == 32 || bits == 64;
}

} // namespace

bool IxoFileVariableType::isDecodable() const
{
    // The tests match those in decode(), without the log messages, so the two must change
    // together. For 0x0A08 they see 8 bits, no float flag and 0x0A08 >> 11 = 1 stored byte, which
    // is enough.
    const int bits = bitCount();
    if (!validBitCount(bits))
        return false;
    if (isFloat() && bits != 32 && bits != 64)
        return false;
    return storageBytes() >= bits / 8;
}

bool IxoFileVariableType::readCode(bytes::ByteCursor& cursor)
{
    const uint8_t* stored = nullptr;
    if (!cursor.take(2, stored)) {
        debugMessage("", "Tried to read IxoFileVariableType, but failed to read enough bytes. Left variable in an "
                         "undefined state!");
        return false;
    }
    // Assigned only after take() has succeeded, so a short read leaves the earlier code in place.
    code_ = bytes::getU16(stored);
    return true;
}

IxoFileVariableType::Decoded IxoFileVariableType::decode(const uint8_t* stored) const
{
    Decoded d;
    const int bits = bitCount();
    if (!validBitCount(bits)) {
        debugMessage("", "Unsupported bitcount: %i", bits);
        return d;
    }
    const int bytes = bits / 8;
    if (isFloat() && bytes != 4 && bytes != 8) {
        debugMessage("", "Currently %i byte floating point variables are unsupported!", bytes);
        return d;
    }
    // Has to precede getUnsigned(), because read() took only storageBytes() bytes. Code 0x0820,
    // for instance, claims 32 bits but stores 1 byte.
    if (storageBytes() < bytes) {
        debugMessage("",
                     "Could not read IXO File variable value because of too small input buffer! Tried to read %i bits "
                     "(%i bytes) but input buffer only %i bytes",
                     bits, bytes, storageBytes());
        return d;
    }
    const uint64_t raw = bytes::getUnsigned(stored, bytes);
    if (isFloat()) {
        d.kind = Decoded::Kind::Float;
        if (bytes == 4) {
            // memcpy keeps the bit pattern; a cast from the integer would convert its numeric
            // value instead.
            const auto narrow = static_cast<uint32_t>(raw);
            float f = 0;
            std::memcpy(&f, &narrow, sizeof(f));
            d.floatValue = f;
        } else {
            std::memcpy(&d.floatValue, &raw, sizeof(d.floatValue));
        }
    } else if (isUnsigned()) {
        d.kind = Decoded::Kind::Unsigned;
        d.unsignedValue = raw;
    } else {
        d.kind = Decoded::Kind::Signed;
        // Sign-extend from the value's width.
        const int unused = 64 - bits;
        // With 8 bits, raw 0xFE is shifted left by 56 so that its sign bit is on top, and the
        // shift back gives -2.
        d.signedValue = unused == 0 ? static_cast<int64_t>(raw) : static_cast<int64_t>(raw << unused) >> unused;
    }
    return d;
}

void IxoFileVariableType::encodeFloat(std::vector<uint8_t>& out, double value) const
{
    const int bits = bitCount();
    const size_t start = out.size();
    if (bits == 32 && storageBytes() >= 4) {
        float f = 0;
        // Casting a finite double beyond float's range is undefined, so such values become
        // infinity. NaN needs its own test because comparing it with max() is false.
        if (std::isnan(value) || std::fabs(value) <= std::numeric_limits<float>::max())
            f = static_cast<float>(value);
        else
            f = value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        uint32_t narrow = 0;
        std::memcpy(&narrow, &f, sizeof(f));
        bytes::putUnsigned(out, narrow, 4);
    } else if (bits == 64 && storageBytes() >= 8) {
        uint64_t raw = 0;
        std::memcpy(&raw, &value, sizeof(raw));
        bytes::putUnsigned(out, raw, 8);
    } else {
        debugMessage("", "Currently %i byte floating point variables are unsupported!", bits / 8);
    }
    // Nothing was appended for an unsupported width, and this then fills the whole slot with
    // zeros.
    out.resize(start + static_cast<size_t>(storageBytes()), 0);
}

void IxoFileVariableType::encodeInteger(std::vector<uint8_t>& out, uint64_t bits) const
{
    const size_t start = out.size();
    const int width = bitCount() / 8;
    if (!validBitCount(bitCount()) || storageBytes() < width)
        debugMessage("",
                     "Currently supported signed integer byte counts are: 1, 2, 4, 8. Tried to write %i byte "
                     "integer value!",
                     width);
    else
        bytes::putUnsigned(out, bits, width);
    out.resize(start + static_cast<size_t>(storageBytes()), 0);
}

uint64_t IxoFileVariableType::integerBits(double value) const
{
    const int bits = bitCount();
    if (!validBitCount(bits))
        return 0;
    if (isUnsigned()) {
        // Negative input is already 0 here. With 8 bits, 300.7 becomes 300 and then 255; 64 bits
        // is a separate case because shifting by 64 is undefined.
        const uint64_t v = toInteger<uint64_t>(value);
        const uint64_t max = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
        return v > max ? max : v;
    }
    const int64_t v = toInteger<int64_t>(value);
    if (bits == 64)
        return static_cast<uint64_t>(v);
    // With 8 bits, max is 127 and min is -128, so -200.5 becomes -200 and then -128.
    const int64_t max = (int64_t{1} << (bits - 1)) - 1;
    const int64_t min = -max - 1;
    return static_cast<uint64_t>(v > max ? max : (v < min ? min : v));
}

} // namespace engine::tools

#pragma once

#include "engine/cache/IxoFileBytes.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace engine::tools
{

// The uint16 type code that precedes the values of "BEAT" and "WAVE" blocks: bits 0-7 the value's bit count (8, 16,
// 32 or 64), 0x200 unsigned integer, 0x400 floating point, bits 11-15 the bytes the value occupies in the file.
//
// A value is decoded from its stored bytes and converted to the field that receives it: integers are sign- or
// zero-extended and cut to the field's width; floating-point values go to an integer field towards zero, saturated
// at the field's range (NaN gives 0), and to a float field saturated to infinity. A code that cannot be decoded (a
// bit count other than 8, 16, 32 or 64, a float that is not 4 or 8 bytes, fewer stored bytes than the bit count
// needs) gives 0. Conversions never invoke undefined behaviour, whatever the bytes.
//
// A value object; any thread.
class IxoFileVariableType
{
  public:
    static constexpr uint16_t kFloat32 = 0x2420;
    static constexpr uint16_t kInt32 = 0x2020;
    static constexpr uint16_t kInt64 = 0x4040;
    static constexpr uint16_t kUInt8 = 0x0A08;

    constexpr explicit IxoFileVariableType(uint16_t code = 0)
        : code_(code)
    {}

    [[nodiscard]] constexpr uint16_t code() const { return code_; }
    [[nodiscard]] constexpr int bitCount() const { return code_ & 0xFF; }
    [[nodiscard]] constexpr bool isUnsigned() const { return (code_ & 0x200) != 0; }
    [[nodiscard]] constexpr bool isFloat() const { return (code_ & 0x400) != 0; }
    // Bytes one value occupies in the file (0 to 31).
    [[nodiscard]] constexpr int storageBytes() const { return code_ >> 11; }
    // True when values of this code decode to a number (see the class comment).
    [[nodiscard]] bool isDecodable() const;

    // Reads a code (two bytes). False, with nothing consumed, when fewer remain.
    bool readCode(bytes::ByteCursor& cursor);
    void writeCode(std::vector<uint8_t>& out) const { bytes::putU16(out, code_); }

    // Reads one value of this code (storageBytes() bytes) into `value`. False, with `value` 0 and nothing consumed,
    // when fewer bytes remain.
    template <class T> bool read(bytes::ByteCursor& cursor, T& value) const
    {
        value = T(0);
        const uint8_t* stored = nullptr;
        if (!cursor.take(static_cast<size_t>(storageBytes()), stored))
            return false;
        value = convert<T>(decode(stored));
        return true;
    }

    // Appends `value` in this code: storageBytes() bytes (zeros beyond the value's own bytes).
    template <class T> void write(std::vector<uint8_t>& out, T value) const
    {
        if (isFloat())
            encodeFloat(out, static_cast<double>(value));
        else if constexpr (std::is_floating_point_v<T>)
            encodeInteger(out, integerBits(static_cast<double>(value)));
        else
            encodeInteger(out, static_cast<uint64_t>(value));
    }

    // Float to integer towards zero, saturated; NaN gives 0.
    template <class T> static T toInteger(double v)
    {
        if (std::isnan(v))
            return T(0);
        if (v <= static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        if (v >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    }

  private:
    struct Decoded
    {
        enum class Kind
        {
            None,
            Signed,
            Unsigned,
            Float,
        };
        Kind kind = Kind::None;
        int64_t signedValue = 0;
        uint64_t unsignedValue = 0;
        double floatValue = 0.0;
    };

    [[nodiscard]] Decoded decode(const uint8_t* stored) const;
    void encodeFloat(std::vector<uint8_t>& out, double value) const;
    void encodeInteger(std::vector<uint8_t>& out, uint64_t bits) const;
    // A float as an integer of this code's width and sign: towards zero, saturated.
    [[nodiscard]] uint64_t integerBits(double value) const;

    template <class T> static T convert(const Decoded& d)
    {
        switch (d.kind) {
        case Decoded::Kind::Signed:
            return static_cast<T>(d.signedValue);
        case Decoded::Kind::Unsigned:
            return static_cast<T>(d.unsignedValue);
        case Decoded::Kind::Float:
            if constexpr (std::is_floating_point_v<T>) {
                if (std::isnan(d.floatValue) || std::fabs(d.floatValue) <= std::numeric_limits<T>::max())
                    return static_cast<T>(d.floatValue);
                return d.floatValue > 0 ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity();
            } else {
                return toInteger<T>(d.floatValue);
            }
        case Decoded::Kind::None:
            break;
        }
        return T(0);
    }

    uint16_t code_;
};

} // namespace engine::tools

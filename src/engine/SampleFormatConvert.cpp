// SampleFormat::convert: strided runs. The pairs met on the audio and decoding paths (8-, 16- and 32-bit signed
// integers, float and double, to and from float and double) have a loop of their own without per-sample dispatch;
// every other pair goes through the general rule one sample at a time.
#include "engine/SampleFormat.h"

#include "os/file/LogFile.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using engine::SampleFormatType;

template <typename T> T load(const uint8_t* p) noexcept
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T> void store(uint8_t* p, T value) noexcept
{
    std::memcpy(p, &value, sizeof value);
}

template <typename Source, typename Destination, typename Op>
void runLoop(const uint8_t* source, int64_t sourceStride, uint8_t* destination, int64_t destinationStride,
             int64_t count, Op op) noexcept
{
    for (int64_t i = 0; i < count; ++i) {
        store<Destination>(destination, op(load<Source>(source)));
        source += sourceStride;
        destination += destinationStride;
    }
}

// value x scale truncated toward zero, clipped to the range of Integer; NaN gives 0. A float of exactly +1.0 gives
// scale, which is the largest value of the type.
template <typename Integer> Integer scaleToInteger(double value, double scale) noexcept
{
    constexpr double low = static_cast<double>(std::numeric_limits<Integer>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<Integer>::max());
    const double scaled = value * scale;
    if (scaled >= high)
        return std::numeric_limits<Integer>::max();
    if (scaled <= low)
        return std::numeric_limits<Integer>::min();
    if (std::isnan(scaled))
        return 0;
    return static_cast<Integer>(scaled);
}

constexpr double kScale8 = 0.0078125;                 // 2^-7
constexpr double kScale16 = 3.0517578125e-05;         // 2^-15
constexpr double kScale32 = 4.656612873077392578e-10; // 2^-31

template <typename Real>
bool integerToReal(SampleFormatType from, const uint8_t* s, int64_t ss, uint8_t* d, int64_t ds, int64_t n) noexcept
{
    switch (from) {
    case engine::PCM_S8:
        runLoop<int8_t, Real>(s, ss, d, ds, n, [](int8_t v) { return static_cast<Real>(v * kScale8); });
        return true;
    case engine::PCM_S16:
        runLoop<int16_t, Real>(s, ss, d, ds, n, [](int16_t v) { return static_cast<Real>(v * kScale16); });
        return true;
    case engine::PCM_S32:
        runLoop<int32_t, Real>(s, ss, d, ds, n, [](int32_t v) { return static_cast<Real>(v * kScale32); });
        return true;
    default:
        return false;
    }
}

template <typename Real>
bool realToInteger(SampleFormatType to, const uint8_t* s, int64_t ss, uint8_t* d, int64_t ds, int64_t n) noexcept
{
    switch (to) {
    case engine::PCM_S8:
        runLoop<Real, int8_t>(s, ss, d, ds, n, [](Real v) { return scaleToInteger<int8_t>(v, 127.0); });
        return true;
    case engine::PCM_S16:
        runLoop<Real, int16_t>(s, ss, d, ds, n, [](Real v) { return scaleToInteger<int16_t>(v, 32767.0); });
        return true;
    case engine::PCM_S32:
        runLoop<Real, int32_t>(s, ss, d, ds, n, [](Real v) { return scaleToInteger<int32_t>(v, 2147483647.0); });
        return true;
    default:
        return false;
    }
}

// Runs the dedicated loop of the pair; false when the pair has none.
bool dedicatedLoop(SampleFormatType from, SampleFormatType to, const uint8_t* s, int64_t ss, uint8_t* d, int64_t ds,
                   int64_t n) noexcept
{
    if (to == engine::PCM_FLOAT) {
        if (from == engine::PCM_DOUBLE) {
            runLoop<double, float>(s, ss, d, ds, n, [](double v) { return static_cast<float>(v); });
            return true;
        }
        return integerToReal<float>(from, s, ss, d, ds, n);
    }
    if (to == engine::PCM_DOUBLE) {
        if (from == engine::PCM_FLOAT) {
            runLoop<float, double>(s, ss, d, ds, n, [](float v) { return static_cast<double>(v); });
            return true;
        }
        return integerToReal<double>(from, s, ss, d, ds, n);
    }
    if (from == engine::PCM_FLOAT)
        return realToInteger<float>(to, s, ss, d, ds, n);
    if (from == engine::PCM_DOUBLE)
        return realToInteger<double>(to, s, ss, d, ds, n);
    return false;
}

} // namespace

namespace engine
{

void SampleFormat::convert(const void* source, int64_t sourceStride, const SampleFormat& destinationFormat,
                           void* destination, int64_t destinationStride, int64_t count) const noexcept
{
    if (kindM == SampleKind::Unknown || destinationFormat.kindM == SampleKind::Unknown) {
        debugMessage("", "trying to do conversion with unknown sampleformat");
        return;
    }
    if (source == nullptr || destination == nullptr || count <= 0)
        return;
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(destination);
    // The dedicated loops are chosen by code: the codes 0, 2 and 7 are the integer formats whose valid bits fill
    // their container, and a format built from a code always carries that code's bits.
    if (*this == SampleFormat(typeM) && destinationFormat == SampleFormat(destinationFormat.typeM) &&
        dedicatedLoop(typeM, destinationFormat.typeM, s, sourceStride, d, destinationStride, count))
        return;
    for (int64_t i = 0; i < count; ++i) {
        convertSample(s, destinationFormat, d);
        s += sourceStride;
        d += destinationStride;
    }
}

} // namespace engine

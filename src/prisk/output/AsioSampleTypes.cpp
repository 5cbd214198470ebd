/*
 * Lookup tables that decide how each ASIO sample type is treated. asioTypeInfo() sorts the types
 * into played, refused with a message, and unknown; asioWrittenSampleBytes() gives a non-zero size
 * for exactly the played ones, so the two switches have to change together. The functions keep no
 * state, and the texts are string literals, which callers may keep and must not free.
 */
#include "prisk/output/AsioSampleTypes.h"

#include "platform/audio/AsioDriverIf.h"

namespace prisk::output
{

using namespace platform::audio;

namespace
{

// A recognised type that cannot be played: the message says why, and the format is repeated as the
// period format.
constexpr AsioTypeInfo refused(SampleFormatType format, const char* message) noexcept
{
    return {true, format, message, false, format};
}

// A playable type has no message; `periodFormat` may differ from `format`, as it does for
// ASIOSTInt32LSB24.
constexpr AsioTypeInfo played(SampleFormatType format, SampleFormatType periodFormat) noexcept
{
    return {true, format, nullptr, true, periodFormat};
}

} // namespace

AsioTypeInfo asioTypeInfo(int32_t type) noexcept
{
    switch (type) {
    // The big-endian types, from here to ASIOSTInt32MSB24, are all refused, whatever their width.
    case ASIOSTInt16MSB:
        return refused(PCM_S16, "Trying to use unsupported audio format on asio driver. ASIOSTInt16MSB.");
    case ASIOSTInt24MSB:
        return refused(PCM_S24, "Trying to use unsupported audio format on asio driver. ASIOSTInt24MSB.");
    case ASIOSTInt32MSB:
        return refused(PCM_S32, "Trying to use unsupported audio format on asio driver. ASIOSTInt32MSB.");
    case ASIOSTFloat32MSB:
        return refused(PCM_FLOAT, "Trying to use unsupported audio format on asio driver. ASIOSTFloat32MSB.");
    case ASIOSTFloat64MSB:
        return refused(PCM_DOUBLE, "Trying to use unsupported audio format on asio driver. ASIOSTFloat64MSB.");
    case ASIOSTInt32MSB16:
        return refused(PCM_S32, "Trying to use unsupported audio format on asio driver. 32 bit data with 16 bit "
                                "alignment. ASIOSTInt32MSB16.");
    case ASIOSTInt32MSB18:
        return refused(PCM_S32, "Trying to use unsupported audio format on asio driver. 32 bit data with 18 bit "
                                "alignment. ASIOSTInt32MSB18.");
    case ASIOSTInt32MSB20:
        return refused(PCM_S32, "Trying to use unsupported audio format on asio driver. 32 bit data with 20 bit "
                                "alignment. ASIOSTInt32MSB20.");
    case ASIOSTInt32MSB24:
        return refused(PCM_S32, "Trying to use unsupported audio format on asio driver. 32 bit data with 24 bit "
                                "alignment. ASIOSTInt32MSB24.");
    case ASIOSTInt16LSB:
        return played(PCM_S16, PCM_S16);
    case ASIOSTInt24LSB:
        return played(PCM_S24, PCM_S24);
    case ASIOSTInt32LSB:
        return played(PCM_S32, PCM_S32);
    case ASIOSTFloat32LSB:
        return played(PCM_FLOAT, PCM_FLOAT);
    case ASIOSTFloat64LSB:
        return played(PCM_DOUBLE, PCM_DOUBLE);
    // Of the little-endian 32 bit containers with fewer valid bits, the 16, 18 and 20 bit ones are
    // refused; only the 24 bit one below is played.
    case ASIOSTInt32LSB16:
        return refused(PCM_S32, "Trying to use unsupported audio format on asio driver. ASIOSTInt32LSB16. 32 bit "
                                "data with 16 bit alignment");
    case ASIOSTInt32LSB18:
        return refused(PCM_S32, "Trying to use unsupported audio format on asio driver. ASIOSTInt32LSB18. 32 bit "
                                "data with 18 bit alignment");
    case ASIOSTInt32LSB20:
        return refused(PCM_S32, "Trying to use unsupported audio format on asio driver. ASIOSTInt32LSB20. 32 bit "
                                "data with 20 bit alignment");
    // The one played type with two formats: described as PCM_S24_P32, while its period format is
    // PCM_S32.
    case ASIOSTInt32LSB24:
        return played(PCM_S24_P32, PCM_S32);
    // Unlisted values get a default-initialised result, without a message, unlike the refused
    // types.
    default:
        return {};
    }
}

const char* asioCreateBuffersError(int32_t code) noexcept
{
    switch (code) {
    case ASE_NotPresent:
        return "Asio output error: ASE_NotPresent";
    case ASE_HWMalfunction:
        return "Asio output error: ASE_HWMalfunction (hardware is malfunctioning (can be returned by any ASIO "
               "function)";
    case ASE_InvalidParameter:
        return "Asio output error: ASE_InvalidParameter (input parameter invalid)";
    case ASE_InvalidMode:
        return "Asio output error: ASE_InvalidMode (hardware is in a bad mode or used in a bad mode)";
    case ASE_SPNotAdvancing:
        return "Asio output error: ASE_SPNotAdvancing (hardware is not running when sample position is inquired)";
    case ASE_NoClock:
        return "Asio output error: ASE_NoClock (sample clock or rate cannot be determined or is not present)";
    case ASE_NoMemory:
        return "Asio output error: ASE_NoMemory";
    // Also reached by codes that are not errors, so call this only after creating buffers has
    // failed.
    default:
        return "Unknown ASIO Error. Can not create buffers";
    }
}

// Bytes per sample for the played types. Packed 24 bit takes 3, but ASIOSTInt32LSB24 takes 4,
// because its 24 bits sit in a 32 bit container.
int32_t asioWrittenSampleBytes(int32_t type) noexcept
{
    switch (type) {
    case ASIOSTInt16LSB:
        return 2;
    case ASIOSTInt24LSB:
        return 3;
    case ASIOSTInt32LSB:
    case ASIOSTFloat32LSB:
    case ASIOSTInt32LSB24:
        return 4;
    case ASIOSTFloat64LSB:
        return 8;
    // Refused and unknown types: 0 means that nothing can be written.
    default:
        return 0;
    }
}

// Unlike asioWrittenSampleBytes(), this does not shut out the refused types: they get whatever
// asioSampleBytes() reports.
int32_t asioClearedSampleBytes(int32_t type) noexcept
{
    // These ranges give 0 without asking asioSampleBytes(): type 6 returns 0 here, while type 8 is
    // passed on.
    if ((type >= 5 && type <= 7) || (type >= 12 && type <= 15) || (type >= 21 && type <= 23))
        return 0;
    return asioSampleBytes(type);
}

} // namespace prisk::output

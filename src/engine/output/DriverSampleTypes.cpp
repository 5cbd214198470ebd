/*
 * Translates driver sample type codes into what the device needs to know: the matching format,
 * whether it can play the type, what the conversion must produce and how many bytes a sample
 * takes. It also turns buffer creation errors into log text. Everything is a switch or range test
 * on the code, with no state and no allocation. The playable entries of driverTypeInfo() and the
 * nonzero sizes of driverWrittenSampleBytes() cover the same six types, so a type added to one
 * must be added to the other.
 */
#include "engine/output/DriverSampleTypes.h"

#include "platform/audio/LowLatencyDriverIf.h"

namespace engine::output
{

using namespace platform::audio;

namespace
{

// A type the device recognises but cannot write: listed is true, so its format still counts, while
// playable is false. The period format merely repeats the format. The message must be a string
// literal or live as long, because only the pointer is kept.
constexpr DriverTypeInfo refused(SampleFormatType format, const char* message) noexcept
{
    return {true, format, message, false, format};
}

// A type the device can write. The null message means there is nothing to log; the two formats
// differ only where the device repacks the samples after the conversion.
constexpr DriverTypeInfo played(SampleFormatType format, SampleFormatType periodFormat) noexcept
{
    return {true, format, nullptr, true, periodFormat};
}

} // namespace

DriverTypeInfo driverTypeInfo(int32_t type) noexcept
{
    switch (type) {
    case kSampleInt16MSB:
        return refused(PCM_S16, "Trying to use unsupported audio format on the JACK driver. Sample type Int16MSB.");
    case kSampleInt24MSB:
        return refused(PCM_S24, "Trying to use unsupported audio format on the JACK driver. Sample type Int24MSB.");
    case kSampleInt32MSB:
        return refused(PCM_S32, "Trying to use unsupported audio format on the JACK driver. Sample type Int32MSB.");
    case kSampleFloat32MSB:
        return refused(PCM_FLOAT, "Trying to use unsupported audio format on the JACK driver. Sample type Float32MSB.");
    case kSampleFloat64MSB:
        return refused(PCM_DOUBLE,
                       "Trying to use unsupported audio format on the JACK driver. Sample type Float64MSB.");
    // The four aligned MSB variants, from 16 to 24 bits, all report PCM_S32: the format describes
    // the 32 bit container, and only the message tells how many bits are used.
    case kSampleInt32MSB16:
        return refused(PCM_S32, "Trying to use unsupported audio format on the JACK driver. 32 bit data with 16 bit "
                                "alignment. Sample type Int32MSB16.");
    case kSampleInt32MSB18:
        return refused(PCM_S32, "Trying to use unsupported audio format on the JACK driver. 32 bit data with 18 bit "
                                "alignment. Sample type Int32MSB18.");
    case kSampleInt32MSB20:
        return refused(PCM_S32, "Trying to use unsupported audio format on the JACK driver. 32 bit data with 20 bit "
                                "alignment. Sample type Int32MSB20.");
    case kSampleInt32MSB24:
        return refused(PCM_S32, "Trying to use unsupported audio format on the JACK driver. 32 bit data with 24 bit "
                                "alignment. Sample type Int32MSB24.");
    case kSampleInt16LSB:
        return played(PCM_S16, PCM_S16);
    case kSampleInt24LSB:
        return played(PCM_S24, PCM_S24);
    case kSampleInt32LSB:
        return played(PCM_S32, PCM_S32);
    case kSampleFloat32LSB:
        return played(PCM_FLOAT, PCM_FLOAT);
    case kSampleFloat64LSB:
        return played(PCM_DOUBLE, PCM_DOUBLE);
    // Unlike the 24 bit variant further down, the 16, 18 and 20 bit alignments are refused even in
    // LSB order.
    case kSampleInt32LSB16:
        return refused(PCM_S32,
                       "Trying to use unsupported audio format on the JACK driver. Sample type Int32LSB16. 32 bit "
                       "data with 16 bit alignment");
    case kSampleInt32LSB18:
        return refused(PCM_S32,
                       "Trying to use unsupported audio format on the JACK driver. Sample type Int32LSB18. 32 bit "
                       "data with 18 bit alignment");
    case kSampleInt32LSB20:
        return refused(PCM_S32,
                       "Trying to use unsupported audio format on the JACK driver. Sample type Int32LSB20. 32 bit "
                       "data with 20 bit alignment");
    case kSampleInt32LSB24:
        // The one type with two formats: the device reports PCM_S24_P32 but must ask the
        // conversion for PCM_S32. Using the first for both would request a packing that the
        // conversion does not write.
        return played(PCM_S24_P32, PCM_S32);
    default:
        // An unknown code gives the default members: not listed, not playable and no message. Its
        // PCM_FLOAT is only a filler, so check listed before using the format.
        return {};
    }
}

// Returns a literal for every input, never null, so the result needs no freeing. Any value without
// a case gets the unknown-error text, so call this only once creating the buffers has failed.
const char* driverCreateBuffersError(int32_t code) noexcept
{
    switch (code) {
    case kDriverNotPresent:
        return "JACK output error: NotPresent";
    case kDriverHardwareFault:
        return "JACK output error: HardwareFault (hardware is malfunctioning)";
    case kDriverInvalidParameter:
        return "JACK output error: InvalidParameter (input parameter invalid)";
    case kDriverInvalidMode:
        return "JACK output error: InvalidMode (hardware is in a bad mode or used in a bad mode)";
    case kDriverNotAdvancing:
        return "JACK output error: NotAdvancing (hardware is not running when sample position is inquired)";
    case kDriverNoClock:
        return "JACK output error: NoClock (sample clock or rate cannot be determined or is not present)";
    case kDriverNoMemory:
        return "JACK output error: NoMemory";
    default:
        return "Unknown JACK error. Can not create buffers";
    }
}

// Multiply by the frame count to get the bytes written to one channel: 512 frames of
// kSampleInt24LSB take 512 x 3 = 1536 bytes. A result of 0 marks a type the device does not write.
int32_t driverWrittenSampleBytes(int32_t type) noexcept
{
    switch (type) {
    case kSampleInt16LSB:
        return 2;
    case kSampleInt24LSB:
        return 3;
    case kSampleInt32LSB:
    case kSampleFloat32LSB:
    // Counts the whole 32 bit container, not just the 24 bits in use.
    case kSampleInt32LSB24:
        return 4;
    case kSampleFloat64LSB:
        return 8;
    default:
        return 0;
    }
}

// Covers more types than driverWrittenSampleBytes(): a channel whose type the device cannot play
// can still be zeroed.
int32_t driverClearedSampleBytes(int32_t type) noexcept
{
    // The gaps between the defined codes are answered here: 6 gives 0 at once, while 16 passes all
    // three ranges and gets its size from driverSampleBytes(). Codes below 0 or above 23 are
    // passed on as well.
    if ((type >= 5 && type <= 7) || (type >= 12 && type <= 15) || (type >= 21 && type <= 23))
        return 0;
    return driverSampleBytes(type);
}

} // namespace engine::output

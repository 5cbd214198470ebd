/*
 * Maps the sample encodings of an output device to their size in bytes and to the format names
 * ALSA uses.
 */
#include "platform/audio/PcmEncoding.h"

namespace platform::audio
{

int bytesPerSample(PcmEncoding encoding) noexcept
{
    switch (encoding) {
    case PcmEncoding::S16:
        return 2;
    case PcmEncoding::S24Packed:
        return 3;
    case PcmEncoding::S24In32:
    case PcmEncoding::S32:
    case PcmEncoding::Float32:
        return 4;
    }
    // Reached only by a value outside the enum, as each enumerator returns above; a frame size
    // worked out from it is 0.
    return 0;
}

const char* encodingName(PcmEncoding encoding) noexcept
{
    switch (encoding) {
    case PcmEncoding::S16:
        return "S16_LE";
    case PcmEncoding::S24Packed:
        return "S24_3LE";
    case PcmEncoding::S24In32:
        return "S24_LE";
    case PcmEncoding::S32:
        return "S32_LE";
    case PcmEncoding::Float32:
        return "FLOAT_LE";
    }
    return "?";
}

} // namespace platform::audio

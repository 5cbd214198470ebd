#pragma once

#include "base/primitives/String.h"
#include "engine/decoder/DecoderIf.h"

#include <memory>
#include <vector>

namespace engine::decoder
{

class DecoderNotification;

// The decoder that serves a file, chosen by the file's extension.
enum class DecoderKind
{
    None,   // no decoder accepts the extension
    Snd,    // "ogg", "wav", "flac": libsndfile
    Mp3,    // "mp3": libmpg123
    FFMpeg, // the other extensions of supportedAudioExtensions ("m4a", "aiff")
};

// Appends the extensions the decoders accept, lower case, without the dot: "mp3", "ogg", "wav", "m4a", "flac",
// "aiff", in this order. Any thread.
void supportedAudioExtensions(std::vector<String>& extensions);

// The decoder kind for a path: its extension (the text after the last '.', A-Z lowered) decides. Any thread.
[[nodiscard]] DecoderKind decoderKindForPath(const String& path);

// Opens `path` with the decoder its extension names. `listener` (borrowed, may be null) hears of length and
// duration changes, at 44,100 Hz. Returns null for an extension no decoder in this build serves, and for a file
// its decoder could not open (an error text, or no positive sample rate or channel count); the reasons go to the
// debug level only, so the caller reports the failure. A stream at another rate than 44,100 Hz comes back wrapped
// as a 44,100 Hz PCM_FLOAT stream (DecoderSamplerateWrapper); a 44,100 Hz stream comes back as its decoder made it.
//
// Loader and cache threads (it opens and scans the file); never the audio thread.
[[nodiscard]] std::unique_ptr<DecoderIf> createDecoder(const String& path, DecoderNotification* listener);

} // namespace engine::decoder

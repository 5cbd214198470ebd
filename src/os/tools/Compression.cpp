/*
 * Turns byte arrays into zlib streams and back. Both directions run zlib over a fixed staging
 * buffer, collect what each call produced in a vector and, once the stream has reached its end,
 * copy the vector into a new array for the caller. The outputs are written in that last step
 * alone, which is why a failure on the way leaves them as they were. The zlib state is released
 * before the result is delivered, on success and failure alike.
 */
#include "os/tools/Compression.h"

#include "os/file/LogFile.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include <zlib.h>

namespace
{

// Output is produced in pieces of this size.
constexpr uInt kPiece = 131072;

bool validArguments(const uint8_t* input, int inputLength, uint8_t** output, int* outputLength)
{
    return inputLength >= 0 && (input != nullptr || inputLength == 0) && output != nullptr && outputLength != nullptr;
}

// Appends a produced piece; false when the total would exceed `limit`.
bool append(std::vector<uint8_t>& result, const uint8_t* piece, size_t length, int limit)
{
    // The negative limit is tested first, because the cast to size_t would turn it into a huge
    // bound. A result of exactly `limit` bytes still passes.
    if (limit < 0 || result.size() + length > static_cast<size_t>(limit))
        return false;
    result.insert(result.end(), piece, piece + length);
    return true;
}

bool deliver(const std::vector<uint8_t>& result, uint8_t** output, int* outputLength)
{
    auto* bytes = new (std::nothrow) uint8_t[result.size()];
    if (bytes == nullptr)
        return false;
    // An empty result still gets an array of its own, with length 0; the copy is skipped because
    // data() of an empty vector may be null.
    if (!result.empty())
        std::memcpy(bytes, result.data(), result.size());
    *output = bytes;
    *outputLength = static_cast<int>(result.size());
    return true;
}

} // namespace

bool compressData(const uint8_t* input, int inputLength, uint8_t** output, int* outputLength)
{
    if (!validArguments(input, inputLength, output, outputLength))
        return false;
    // The zeroed fields leave zalloc, zfree and opaque null, which makes zlib use its default
    // allocator.
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK) {
        debugMessage("", "problem with compressing data");
        return false;
    }
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputLength);
    std::unique_ptr<uint8_t[]> staging(new uint8_t[kPiece]);
    std::vector<uint8_t> result;
    bool ok = false;
    for (;;) {
        stream.next_out = staging.get();
        stream.avail_out = kPiece;
        // Without flushing while input remains, then finish until the stream end.
        const uInt inputBefore = stream.avail_in;
        // Empty input goes straight to Z_FINISH, which still yields a complete stream that holds
        // no data.
        const int code = deflate(&stream, stream.avail_in > 0 ? Z_NO_FLUSH : Z_FINISH);
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
            break;
        if (code == Z_BUF_ERROR && stream.avail_out == kPiece && stream.avail_in == inputBefore)
            break; // no progress possible
        // The difference is what this call produced: with 31072 bytes of room left in the buffer,
        // 100000 are appended.
        if (!append(result, staging.get(), kPiece - stream.avail_out, INT_MAX))
            break;
        if (code == Z_STREAM_END) {
            ok = true;
            break;
        }
    }
    deflateEnd(&stream);
    if (!ok || !deliver(result, output, outputLength)) {
        debugMessage("", "problem with compressing data");
        return false;
    }
    return true;
}

bool uncompressData(const uint8_t* input, int inputLength, uint8_t** output, int* outputLength, int maxOutputLength)
{
    if (!validArguments(input, inputLength, output, outputLength))
        return false;
    z_stream stream{};
    // inflateInit expects the input fields to be set beforehand, unlike deflateInit above.
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputLength);
    if (inflateInit(&stream) != Z_OK)
        return false;
    std::unique_ptr<uint8_t[]> staging(new uint8_t[kPiece]);
    std::vector<uint8_t> result;
    bool ok = false;
    for (;;) {
        stream.next_out = staging.get();
        stream.avail_out = kPiece;
        const int code = inflate(&stream, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END)
            break; // corrupt data, a preset dictionary, no memory, or no progress possible (cut short)
        // The limit is applied piece by piece, so an oversized stream is given up at the first
        // piece that passes it, before that piece is stored.
        if (!append(result, staging.get(), kPiece - stream.avail_out, maxOutputLength))
            break;
        if (code == Z_STREAM_END) {
            ok = true;
            break;
        }
        // All input taken, room left, and still no stream end: the stream was cut short.
        if (stream.avail_in == 0 && stream.avail_out > 0)
            break;
    }
    inflateEnd(&stream);
    return ok && deliver(result, output, outputLength);
}

#pragma once

#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "support/MemoryFile.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Helpers shared by the track-data file tests: a populated container, parsing from memory, and a little-endian byte
// builder for files written by hand (the golden example and the corrupt files).
namespace kestro::test::trackdata
{

inline constexpr const char* kGuid = "0f8b2c1e-3d4a-4b5c-8d6e-7f8091a2b3c4";

// Little-endian bytes, written by hand, independent of the writer under test.
class Bytes
{
  public:
    Bytes& raw(const std::string& text)
    {
        data.insert(data.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& bytes)
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& u8(uint8_t v) { return le(v, 1); }
    Bytes& u16(uint16_t v) { return le(v, 2); }
    Bytes& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    Bytes& i64(int64_t v) { return le(static_cast<uint64_t>(v), 8); }
    Bytes& f32(float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        return le(bits, 4);
    }
    // A block: size field (type + version + body, or `size` when given), type, version 1, body.
    Bytes& block(const std::string& type, const Bytes& body, int64_t size = -1)
    {
        i32(static_cast<int32_t>(size >= 0 ? size : 8 + static_cast<int64_t>(body.data.size())));
        raw(type).i32(1);
        return raw(body.data);
    }
    // The file header: magic and version.
    Bytes& fileHeader(const std::string& magic = "IXDB", int32_t version = 2) { return raw(magic).i32(version); }
    // GUID and facts of a container, all facts 0 except those given; no cue points.
    Bytes& facts(int64_t duration = 0, int64_t length = 0, int32_t channels = 0, int32_t rate = 0)
    {
        raw(kGuid).i64(duration).i64(length).i32(channels).i32(rate);
        for (int i = 0; i < 11; ++i)
            u8(0).i64(0);
        return *this;
    }
    Bytes& emptyTexts()
    {
        for (int i = 0; i < 5; ++i)
            i32(0);
        return *this;
    }
    // A "BEAT" body with the writer's codes.
    Bytes& beatBody(float bpm, const std::vector<int64_t>& beats)
    {
        u16(0x2420).f32(bpm).u16(0x2020).i32(static_cast<int32_t>(beats.size())).u16(0x4040);
        for (int64_t b : beats)
            i64(b);
        return *this;
    }

    std::vector<uint8_t> data;

  private:
    Bytes& le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// A container with every kind of content: facts, cue point, hot cues (one cleared), texts, a "BEAT" child with
// `beats` beats and, with `withWave`, a "WAVE" child of `sections` 512-frame sections.
std::unique_ptr<engine::tools::IxoFileContainer> fullContainer(int beats = 3, bool withWave = true, int sections = 64);

// Parses `bytes` with a fresh parser held by the caller.
bool parseBytes(engine::tools::IxoFileParser& parser, const std::vector<uint8_t>& bytes);

// The first top-level block as a container, or null.
engine::tools::IxoFileContainer* firstContainer(engine::tools::IxoFileParser& parser);

// A copy of the published beat positions.
std::vector<int64_t> beatsOf(engine::tools::IxoFileBeat& beat);
void setBeats(engine::tools::IxoFileBeat& beat, const std::vector<int64_t>& positions);

// The bytes of a whole file holding `container` (written through a parser).
std::vector<uint8_t> fileWith(std::unique_ptr<engine::tools::IxoFileContainer> container);

std::string utf8(const String& text);

} // namespace kestro::test::trackdata

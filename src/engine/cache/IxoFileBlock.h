#pragma once

#include "base/primitives/String.h"
#include "os/file/FileIf.h"

#include <cstdint>
#include <vector>

namespace engine::tools
{

// A block of the track-data file: a 12-byte header (int32 size, four type characters, int32 version) and a body.
// The size counts the bytes after the size field itself; every block this program makes has version 1.
//
// This base is also the bare header that the parser reads before it knows the block's type. Derived blocks are
// built from such a header and read their body; they write header and body together.
//
// Blocks are used by one thread at a time (see IxoFileParser); IxoFileBeat's beat list is the exception.
class IxoFileBlock
{
  public:
    // A bare header to be read (no type yet).
    IxoFileBlock();
    // A new block of `type` (four ASCII characters), version 1.
    explicit IxoFileBlock(const char* type);
    virtual ~IxoFileBlock() = default;
    IxoFileBlock(const IxoFileBlock&) = default;
    IxoFileBlock& operator=(const IxoFileBlock&) = default;

    // The base reads the 12-byte header. False when it is cut short: the end of the file before its first byte is
    // quiet; a header cut inside logs "Problem reading IXO File block size/type/version: <file name>". Derived
    // blocks read their body (the header already read into them) and answer whether the parse may go on after
    // them (see each block).
    virtual bool read(os::file::FileIf& file);
    // Writes the whole block with one write call; true when every byte was taken. A block that refuses to be
    // written (see each block) writes nothing and returns false.
    virtual bool write(os::file::FileIf& file);
    // The value of the size field when written: 8 for a bare header.
    virtual int32_t size();
    // Appends the whole block (header and body) to `out`. False, with nothing appended, when the block refuses to
    // be written. The base appends a header holding size().
    virtual bool appendTo(std::vector<uint8_t>& out);

    // The size field as read (sizeM).
    [[nodiscard]] int32_t declaredSize() const { return sizeM; }
    // The four type characters; bytes that are not printable ASCII read as '?'.
    [[nodiscard]] const String& type() const { return typeM; }
    [[nodiscard]] int32_t version() const { return versionM; }
    [[nodiscard]] bool isType(const char* type) const;

  protected:
    // Appends the header with `size` in the size field.
    void appendHeader(std::vector<uint8_t>& out, int32_t size) const;
    // Reads the body that follows the header (declaredSize() - 8 bytes) into `body`. False, with nothing read,
    // when the size field is below 8 or the body would reach past the end of the file: nothing is allocated from a
    // size that the file does not back.
    bool readBody(os::file::FileIf& file, std::vector<uint8_t>& body) const;

    int32_t sizeM = 0;
    String typeM;
    int32_t versionM = 1;
};

} // namespace engine::tools

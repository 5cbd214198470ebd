#pragma once

#include "base/primitives/String.h"
#include "engine/cache/IxoFileBlock.h"
#include "os/file/File.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine::tools
{

// Reads and writes a whole track-data file: the magic "IXDB", the uint32 version 2, then top-level blocks back to
// back to the end of the file (the cache writes one "FICO" container). All values are little-endian, unpadded.
//
// Reading never trusts a count or a size: every one is checked against the bytes that the file and the enclosing
// block really hold before anything is allocated or inflated (see each block), so a corrupt or hostile file parses
// to a clean result with bounded memory.
//
// Writing builds the file in memory and replaces the old file in one step: the bytes go to a sibling temporary file
// in the same folder, which is synced to disk and then renamed over the old file. A crash, a full disk or any failed
// write leaves the old file as it was.
//
// Threads: one thread at a time uses a parser and its blocks (the cache item under its own lock; the library with a
// parser of its own). The beat lists inside are the exception (see IxoFileBeat). Never on an audio thread.
class IxoFileParser
{
  public:
    static constexpr uint32_t kVersion = 2;

    // Makes the file object that write() writes through; the default makes an os::file::File. A seam for tests
    // that need writes to fail.
    using FileFactory = std::function<std::unique_ptr<os::file::File>()>;

    explicit IxoFileParser(FileFactory fileFactory = {});
    virtual ~IxoFileParser() = default;
    IxoFileParser(const IxoFileParser&) = delete;
    IxoFileParser& operator=(const IxoFileParser&) = delete;

    // Reads the file at `path` and appends its "FICO" containers to blocks(). False when the file cannot be opened,
    // is shorter than 8 bytes ("Failed to read IXO File header", debug), does not start with "IXDB" ("Tried to
    // parse invalid IXO File", debug) or has a version other than 2 (no message); no block is added then. Otherwise
    // true, also when no block follows the header; the caller checks for a container.
    //
    // Top-level blocks are read until the end of the file or until one cannot be read: a header cut short logs
    // "Problem reading IXO File block size/type/version: <file name>" and ends the reading. A block of another type
    // than "FICO" is skipped by its size field (a size below 8 ends the reading). A container whose facts are cut
    // short is not kept; a container whose texts or children cannot be read to the end is kept with what it read
    // and ends the reading (see IxoFileContainer::read).
    bool parse(const String& path);
    // The same from an opened file, from its current position to its size (file.fileName() names it in messages).
    bool parse(os::file::FileIf& file);

    // Writes the header and every top-level block to `path`, replacing the file there in one step (class comment).
    // A block that refuses to be written (a container without a valid GUID, inconsistent "WAVE" arrays) is left
    // out; the rest is written. False, with the old file untouched and no temporary file left, when the temporary
    // file cannot be created, a write is short, or syncing or renaming fails ("Failed to write track-data file %s"
    // in the log). `hidden` asks for the system's hidden attribute, which this system does not have.
    bool write(const String& path, bool hidden);
    // The whole file as write() stores it.
    [[nodiscard]] std::vector<uint8_t> fileBytes();

    // The top-level blocks, in file order; callers append new containers.
    [[nodiscard]] std::vector<std::unique_ptr<IxoFileBlock>>& blocks() { return blocksM; }

    // Set by whoever changes a block, so that the owner writes the file again when it lets go of the parser.
    void setModified(bool modified) { modifiedM = modified; }
    [[nodiscard]] bool isModified() const { return modifiedM; }

  private:
    std::vector<std::unique_ptr<IxoFileBlock>> blocksM;
    bool modifiedM = false;
    FileFactory fileFactory_;
};

} // namespace engine::tools

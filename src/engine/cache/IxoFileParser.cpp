/*
 * Reads a whole track-data file into a list of containers and writes that list back. Parsing
 * checks the 8-byte file header, then takes one block after another until a header cannot be read
 * or the place of the next one is lost. Writing builds all bytes in memory first and replaces the
 * old file only by renaming a finished temporary one.
 */
#include "engine/cache/IxoFileParser.h"

#include "engine/cache/IxoFileBytes.h"
#include "engine/cache/IxoFileContainer.h"
#include "os/file/FileFunctions.h"
#include "os/file/LogFile.h"

#include <cstring>
#include <iterator>

namespace engine::tools
{

namespace
{

constexpr char kMagic[4] = {'I', 'X', 'D', 'B'};

} // namespace

IxoFileParser::IxoFileParser(FileFactory fileFactory)
    : fileFactory_(std::move(fileFactory))
{
    // An empty factory would throw when write() calls it, so plain files take its place.
    if (!fileFactory_)
        fileFactory_ = [] { return std::make_unique<os::file::File>(); };
}

bool IxoFileParser::parse(const String& path)
{
    os::file::File file;
    if (!file.open(path, true, false, false))
        return false;
    return parse(file);
}

bool IxoFileParser::parse(os::file::FileIf& file)
{
    uint8_t header[8];
    if (!bytes::readExactly(file, header, sizeof(header))) {
        debugMessage("", "Failed to read IXO File header");
        return false;
    }
    if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0) {
        debugMessage("", "Tried to parse invalid IXO File");
        return false;
    }
    if (static_cast<uint32_t>(bytes::getI32(header + 4)) != kVersion)
        return false;

    // Each way out of this loop still returns true: damage further on costs the rest of the file,
    // not the containers already read.
    for (;;) {
        IxoFileBlock block;
        if (!block.read(file))
            break;
        if (block.isType("FICO")) {
            auto container = std::make_unique<IxoFileContainer>(block);
            // A container that broke off after its facts is kept, but its end is unknown, so no
            // further header can be looked for.
            const bool whole = container->read(file);
            if (!container->guid().isUnset())
                blocksM.push_back(std::move(container));
            if (!whole)
                break;
        } else {
            // No writer of this format puts another type at the top level; skip it whole.
            const int64_t body = static_cast<int64_t>(block.declaredSize()) - 8;
            if (body < 0 || body > bytes::remainingIn(file) || !bytes::skipBytes(file, body))
                break;
        }
    }
    return true;
}

std::vector<uint8_t> IxoFileParser::fileBytes()
{
    std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
    bytes::putI32(out, static_cast<int32_t>(kVersion));
    // A refused block appends nothing, so the blocks after it still follow on correctly.
    for (const auto& block : blocksM) {
        if (!block->appendTo(out))
            debugMessage("", "A block of type %s was left out of the IXO File", block->type().c_str());
    }
    return out;
}

bool IxoFileParser::write(const String& path, bool hidden)
{
    const std::vector<uint8_t> content = fileBytes();
    const String temporary = os::file::temporarySibling(path);
    const std::unique_ptr<os::file::File> file = fileFactory_();
    bool written = file != nullptr && file->open(temporary, true, true, true);
    if (written) {
        // A short write makes the whole attempt fail; the sync below runs either way, but cannot
        // turn that failure into success.
        written = file->write(content.data(), content.size()) == content.size();
        // Only bytes that are on disk may replace the old file.
        written = file->sync() && written;
        // Closed before the rename, as Windows may refuse to rename a file that is still open.
        file->close();
        written = written && os::file::renameFile(temporary, path);
        if (!written)
            os::file::deleteFile(temporary);
    }
    if (!written) {
        log_message("", "Failed to write track-data file %s", path.c_str());
        return false;
    }
    // Set on the final path after the rename; its outcome does not change the result.
    if (hidden)
        os::file::setFileAttributes(path, false, true);
    return true;
}

} // namespace engine::tools

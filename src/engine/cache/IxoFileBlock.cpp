/*
 * Reads and writes the 12-byte header that starts a block, and gives derived blocks the helpers
 * for their bodies. Reading the header leaves the file at the first body byte, where readBody()
 * carries on with the size just stored. write() goes through the virtual appendTo(), so a derived
 * block only has to say how its bytes are built.
 */
#include "engine/cache/IxoFileBlock.h"

#include "engine/cache/IxoFileBytes.h"
#include "os/file/LogFile.h"

namespace engine::tools
{

namespace
{

// Four bytes as text; bytes that are not printable ASCII become '?', so the text always has four characters.
String typeText(const uint8_t* bytes)
{
    char text[5] = {};
    for (int i = 0; i < 4; ++i)
        text[i] = bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?';
    return String(text);
}

} // namespace

IxoFileBlock::IxoFileBlock()
    : typeM("")
{}

IxoFileBlock::IxoFileBlock(const char* type)
    : typeM(type)
{}

bool IxoFileBlock::read(os::file::FileIf& file)
{
    uint8_t field[4];
    // One to three bytes mean a header cut inside its size field, which is logged; 0 is how a
    // parse normally ends.
    const int64_t got = file.read(field, 4);
    if (got != 4) {
        if (got > 0)
            log_message("", "Problem reading IXO File block size: %s", file.fileName().c_str());
        return false;
    }
    sizeM = bytes::getI32(field);
    if (!bytes::readExactly(file, field, 4)) {
        log_message("", "Problem reading IXO File block type: %s", file.fileName().c_str());
        return false;
    }
    typeM = typeText(field);
    if (!bytes::readExactly(file, field, 4)) {
        log_message("", "Problem reading IXO File block version: %s", file.fileName().c_str());
        return false;
    }
    versionM = bytes::getI32(field);
    return true;
}

bool IxoFileBlock::write(os::file::FileIf& file)
{
    std::vector<uint8_t> out;
    if (!appendTo(out))
        return false;
    return file.write(out.data(), out.size()) == out.size();
}

int32_t IxoFileBlock::size()
{
    return 8;
}

bool IxoFileBlock::appendTo(std::vector<uint8_t>& out)
{
    appendHeader(out, size());
    return true;
}

bool IxoFileBlock::isType(const char* type) const
{
    return typeM == String(type);
}

void IxoFileBlock::appendHeader(std::vector<uint8_t>& out, int32_t size) const
{
    bytes::putI32(out, size);
    const char* text = typeM.c_str();
    // A type shorter than four characters is padded with zero bytes, so the header keeps its 12
    // bytes.
    char type[4] = {};
    for (int i = 0; i < 4 && text[i] != '\0'; ++i)
        type[i] = text[i];
    bytes::putBytes(out, type, 4);
    bytes::putI32(out, versionM);
}

bool IxoFileBlock::readBody(os::file::FileIf& file, std::vector<uint8_t>& body) const
{
    // The size field also counts type and version, 8 bytes already read: 46 leaves a body of 38.
    // Widening first keeps the subtraction from overflowing on a very negative field.
    const int64_t count = static_cast<int64_t>(sizeM) - 8;
    if (count < 0 || count > bytes::remainingIn(file))
        return false;
    body.resize(static_cast<size_t>(count));
    return bytes::readExactly(file, body.data(), static_cast<uint64_t>(count));
}

} // namespace engine::tools

/*
 * Carries file names between the system's bytes and QString without loss, and does the file
 * operations that need the exact bytes. A byte that is not part of valid UTF-8 is held as the unit
 * 0xEF00 + byte; decodeFileName makes these units and encodeFileName turns them back, so the two
 * must change together. The file operations pass their paths through encodeFileName before each
 * system call. displayFileName and fileNameToString derive other forms, for showing a name and for
 * the String type.
 */
#include "common/FileNames.h"

#include <QByteArrayView>
#include <QTimeZone>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common
{

namespace
{

// The range lies in Unicode's private use area, and subtracting 0xEF00 from a unit gives the byte
// back.
constexpr char16_t kRawFirst = 0xEF80; // the byte 0x80
constexpr char16_t kRawLast = 0xEFFF;  // the byte 0xFF

bool isRaw(char16_t unit)
{
    return unit >= kRawFirst && unit <= kRawLast;
}

// The length of the UTF-8 character at `at` and its code point; 0 when the bytes there are no well-formed UTF-8
// character (stray continuation, overlong form, surrogate, past U+10FFFF, cut short).
int utf8Character(const unsigned char* bytes, qsizetype size, qsizetype at, char32_t& code)
{
    const unsigned char lead = bytes[at];
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the trailing bytes are read, so a character cut short at the end causes no
    // read past the input.
    if (at + length > size)
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = bytes[at + i];
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // min is the smallest value that needs this length, which rejects overlong forms: C0 AF
    // decodes to 0x2F, below 0x80. code may already have been written when 0 is returned, so
    // callers must test the length first.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Does no range check of its own; encodeFileName replaces unpaired surrogates before calling it.
void appendUtf8(QByteArray& out, char32_t code)
{
    if (code < 0x80) {
        out.append(static_cast<char>(code));
    } else if (code < 0x800) {
        out.append(static_cast<char>(0xC0 | (code >> 6)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(static_cast<char>(0xE0 | (code >> 12)));
        out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (code >> 18)));
        out.append(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Windows-1252's letters at 0x80-0x9F; 0 where it has none.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

struct stat statOf(const QString& path, bool& ok)
{
    struct stat status = {};
    // stat follows symbolic links, so the result describes the target, and a link whose target is
    // gone counts as a failure.
    ok = !path.isEmpty() && ::stat(encodeFileName(path).constData(), &status) == 0;
    return status;
}

} // namespace

QString decodeFileName(const char* bytes, qsizetype size)
{
    const QByteArrayView view(bytes, size);
    // Nearly every name: UTF-8 without a character of the raw-byte range (whose UTF-8 begins EE BE or EE BF).
    if (view.isValidUtf8() && !view.contains("\xEE\xBE") && !view.contains("\xEE\xBF"))
        return QString::fromUtf8(view);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    QString out;
    out.reserve(size);
    for (qsizetype at = 0; at < size;) {
        char32_t code = 0;
        const int length = utf8Character(data, size, at, code);
        // A genuine character of the raw range is not taken as it stands, because encodeFileName
        // would shrink it to a single byte.
        if (length > 0 && !(code >= kRawFirst && code <= kRawLast)) {
            if (code < 0x10000) {
                out.append(QChar(static_cast<char16_t>(code)));
            } else {
                out.append(QChar(QChar::highSurrogate(code)));
                out.append(QChar(QChar::lowSurrogate(code)));
            }
            at += length;
            continue;
        }
        // A byte that is no part of a character, or each byte of a character of the raw range.
        const int count = length > 0 ? length : 1;
        // U+EF80 in a name is the bytes EE BE 80 and becomes the units EFEE EFBE EF80, which
        // encode to the same three bytes. For an invalid sequence only one byte is used up, so a
        // valid character right after it is still recognised: E9 41 gives EFE9 and 'A'.
        for (int i = 0; i < count; ++i)
            out.append(QChar(static_cast<char16_t>(0xEF00 + data[at + i])));
        at += count;
    }
    return out;
}

QString decodeFileName(const QByteArray& bytes)
{
    return decodeFileName(bytes.constData(), bytes.size());
}

bool hasRawBytes(const QString& name)
{
    for (QChar c : name) {
        if (isRaw(c.unicode()))
            return true;
    }
    return false;
}

QByteArray encodeFileName(const QString& name)
{
    if (!hasRawBytes(name))
        return name.toUtf8();
    QByteArray out;
    out.reserve(name.size() * 2);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        if (isRaw(unit)) {
            // The unit 0xEFE9 gives the byte 0xE9, with no UTF-8 encoding around it.
            out.append(static_cast<char>(unit - 0xEF00));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, name.at(i + 1).unicode()));
            // The low half was written together with the high one and must not be visited again.
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// For showing only: the result no longer tells a raw byte from a real character, so it cannot be
// used to reach the file. The byte 0x80 shows as the euro sign, and 0x81, which has no letter in
// the table, as U+FFFD.
QString displayFileName(const QString& name)
{
    if (!hasRawBytes(name))
        return name;
    QString out = name;
    for (QChar& c : out) {
        if (!isRaw(c.unicode()))
            continue;
        const auto byte = static_cast<unsigned char>(c.unicode() - 0xEF00);
        if (byte >= 0xA0)
            c = QChar(static_cast<char16_t>(byte)); // Latin-1
        else
            c = QChar(kWindows1252[byte - 0x80] != 0 ? kWindows1252[byte - 0x80] : char16_t(0xFFFD));
    }
    return out;
}

String fileNameToString(const QString& name)
{
    // Null and empty names stay apart: null gives the unset string, an empty name the empty one.
    if (name.isNull())
        return String();
    String result(u"");
    if (!hasRawBytes(name)) {
        result.appendUtf16(reinterpret_cast<const char16_t*>(name.utf16()), static_cast<uint64_t>(name.size()));
        return result;
    }
    // Surrogate pairs are joined here, so each entry is a full code point. A raw unit 0xEFE9
    // becomes 0x110000 + 0xE9 = 0x1100E9, which String::c_str() writes as the byte 0xE9.
    const QList<uint> codes = name.toUcs4();
    std::vector<uint32_t> values;
    values.reserve(static_cast<size_t>(codes.size()) + 1);
    for (uint code : codes)
        values.push_back(code >= kRawFirst && code <= kRawLast ? String::kRawByteBase + (code - 0xEF00) : code);
    values.push_back(0); // the terminator appendCodePoints takes the place of
    result.appendCodePoints(values.data(), values.size());
    return result;
}

FileStatus fileStatus(const QString& path)
{
    FileStatus result;
    bool ok = false;
    const struct stat status = statOf(path, ok);
    // Any stat failure, not just a missing file, gives the default result.
    if (!ok)
        return result;
    result.exists = true;
    // Both flags can be false for something that exists, such as a socket or a device.
    result.isFile = S_ISREG(status.st_mode);
    result.isDir = S_ISDIR(status.st_mode);
    result.size = static_cast<qint64>(status.st_size);
    result.modified = QDateTime::fromMSecsSinceEpoch(
        qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000, QTimeZone::utc());
    return result;
}

// The caller owns the descriptor and must close it; -1 means failure. It is closed on exec, so
// programs started from here do not inherit it.
int openFileForReading(const QString& path)
{
    if (path.isEmpty())
        return -1;
    int fd = -1;
    do {
        fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool removeFile(const QString& path)
{
    // unlink removes a symbolic link itself, not its target, and refuses directories.
    return !path.isEmpty() && ::unlink(encodeFileName(path).constData()) == 0;
}

bool renameFileIfFree(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    const QByteArray source = encodeFileName(from);
    const QByteArray target = encodeFileName(to);
    // The check and the rename are one step in the kernel, so an existing target is not
    // overwritten.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean that the call or its flag is unsupported. Others, such as an
    // existing target, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename.
    struct stat status = {};
    // lstat does not follow links, so a dangling link at the target still counts as taken.
    return ::lstat(target.constData(), &status) != 0 && ::rename(source.constData(), target.constData()) == 0;
}

} // namespace common

#include "library/RepairedUtf8Text.h"

#include <QRegularExpression>

#include <algorithm>

namespace
{

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
constexpr qint64 kScanChunkBytes = 64 * 1024;

// The sequence at `p` (`n` bytes at hand; `atEnd`: no more follow): its length when it is well formed and allowed in
// XML; 0 when more bytes are needed to tell; minus the number of bytes one U+FFFD stands for when it is not.
int sequenceAt(const uchar* p, qsizetype n, bool atEnd)
{
    const uchar b = p[0];
    if (b < 0x80) {
        // XML allows tab, line feed and carriage return of the control characters, and no other.
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            return -1;
        return 1;
    }
    int length = 0;
    uchar low = 0x80;  // the second byte's range (the first continuation byte rules out overlong forms,
    uchar high = 0xBF; // surrogates and values beyond U+10FFFF)
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b == 0xE0) {
        length = 3;
        low = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
        length = 3;
    } else if (b == 0xED) {
        length = 3;
        high = 0x9F;
    } else if (b == 0xF0) {
        length = 4;
        low = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        length = 4;
    } else if (b == 0xF4) {
        length = 4;
        high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (i >= n)
            return atEnd ? -1 : 0;
        const uchar c = p[i];
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return -1;
    }
    // U+FFFE and U+FFFF are no characters of XML.
    if (b == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
        return -3;
    return length;
}

// The position after one character (`first` its first byte, `units` its UTF-16 length).
void moveOver(TextCursor& cursor, uchar first, int units)
{
    if (first == '\n') {
        if (!cursor.afterCarriageReturn) {
            ++cursor.position.line;
            cursor.position.column = 1;
        }
        cursor.afterCarriageReturn = false;
    } else if (first == '\r') {
        ++cursor.position.line;
        cursor.position.column = 1;
        cursor.afterCarriageReturn = true;
    } else {
        cursor.position.column += units;
        cursor.afterCarriageReturn = false;
    }
}

int unitsOf(int sequence)
{
    return sequence == 4 ? 2 : 1;
}

// The byte order mark at the start of the file is no character of its text (the reader drops it): its length when
// the bytes at `p` are it, with `cursor` at the file's start.
qsizetype byteOrderMark(const TextCursor& cursor, qint64 fileStart, const uchar* p, qsizetype n)
{
    return cursor.offset == fileStart && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
}

// Reads on from `cursor` (where `source` stands) and moves the cursor over the text, a character or a faulty byte at
// a time, while `goOn(cursor)` holds and the file lasts; the cursor where it stopped.
template <typename GoOn> TextCursor walk(QIODevice& source, qint64 fileStart, TextCursor cursor, GoOn goOn)
{
    QByteArray carry;
    for (;;) {
        const QByteArray chunk = source.read(kScanChunkBytes);
        const bool atEnd = chunk.isEmpty();
        carry += chunk;
        const auto* p = reinterpret_cast<const uchar*>(carry.constData());
        const qsizetype n = carry.size();
        qsizetype i = byteOrderMark(cursor, fileStart, p, n);
        cursor.offset += i;
        while (i < n && goOn(cursor)) {
            const int sequence = sequenceAt(p + i, n - i, atEnd);
            if (sequence == 0)
                break;
            const int length = sequence > 0 ? sequence : -sequence;
            moveOver(cursor, sequence > 0 ? p[i] : uchar(0), sequence > 0 ? unitsOf(sequence) : 1);
            cursor.offset += length;
            i += length;
        }
        carry.remove(0, i);
        // At the end, a fault in the last bytes (a cut) ends the walk too.
        if (!goOn(cursor) || atEnd)
            return cursor;
    }
}

} // namespace

RepairedUtf8Text::RepairedUtf8Text(QIODevice* source)
    : source_(source)
    , start_(source != nullptr && !source->isSequential() ? source->pos() : 0)
{}

void RepairedUtf8Text::decideEncoding()
{
    if (decided_)
        return;
    decided_ = true;
    const QByteArray head = source_->peek(1024);
    // Byte order marks of UTF-16 and UTF-32, and UTF-16 without one (a zero byte in the first two).
    if (head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE") || head.startsWith(QByteArray("\0\0\xFE\xFF", 4)) ||
        (head.size() >= 2 && (head[0] == '\0' || head[1] == '\0'))) {
        utf8_ = false;
        return;
    }
    QByteArray declaration = head;
    if (declaration.startsWith("\xEF\xBB\xBF"))
        declaration.remove(0, 3);
    if (!declaration.startsWith("<?xml"))
        return;
    const qsizetype end = declaration.indexOf("?>");
    if (end < 0)
        return;
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(declaration.left(end)));
    if (!match.hasMatch())
        return;
    const QString name = match.captured(1).trimmed();
    utf8_ = name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

void RepairedUtf8Text::checkpoint(const TextCursor& cursor)
{
    if (checkpoints_.empty() || cursor.offset > checkpoints_.back().cursor.offset)
        checkpoints_.push_back({cursor});
}

void RepairedUtf8Text::repair(TextCursor& cursor, QByteArrayView bytes, bool atEnd, QByteArray& out)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    const qint64 countedFrom = counted_;
    out.reserve(out.size() + n + 16);
    qsizetype i = byteOrderMark(cursor, start_, p, n);
    qsizetype copied = 0; // the bytes before this one are handed to `out`, or replaced
    while (i < n) {
        // Runs of printable ASCII, most of the file, in one step.
        qsizetype run = i;
        while (run < n && p[run] >= 0x20 && p[run] < 0x80)
            ++run;
        if (run > i) {
            cursor.position.column += run - i;
            cursor.afterCarriageReturn = false;
            i = run;
            continue;
        }
        const int sequence = sequenceAt(p + i, n - i, atEnd);
        if (sequence == 0)
            break; // the rest of the character comes with the next bytes
        if (sequence > 0) {
            moveOver(cursor, p[i], unitsOf(sequence));
            i += sequence;
            continue;
        }
        if (cursor.offset + i >= countedFrom) {
            if (replaced_ == 0)
                firstReplaced_ = cursor.position;
            ++replaced_;
        }
        out.append(bytes.data() + copied, i - copied);
        out.append(kReplacement, 3);
        moveOver(cursor, 0, 1);
        i += -sequence;
        copied = i;
    }
    out.append(bytes.data() + copied, i - copied);
    cursor.offset += i;
    counted_ = std::max(counted_, cursor.offset);
}

TextCursor RepairedUtf8Text::advance(TextCursor from, qint64 offset)
{
    TextCursor cursor = from;
    if (!utf8_ || source_->isSequential() || offset <= from.offset || !source_->seek(from.offset)) {
        cursor.offset = offset <= from.offset ? from.offset : -1;
        return cursor;
    }
    return walk(*source_, start_, cursor, [offset](const TextCursor& c) { return c.offset < offset; });
}

TextCursor RepairedUtf8Text::cursorAt(TextPosition position)
{
    TextCursor none;
    none.offset = -1;
    if (!utf8_ || source_->isSequential() || checkpoints_.empty())
        return none;
    // The last chunk that begins at or before the place.
    auto after = std::upper_bound(checkpoints_.cbegin(), checkpoints_.cend(), position,
                                  [](const TextPosition& p, const Checkpoint& c) { return p < c.cursor.position; });
    if (after == checkpoints_.cbegin())
        return none;
    TextCursor cursor = std::prev(after)->cursor;
    if (!source_->seek(cursor.offset))
        return none;
    return walk(*source_, start_, cursor, [position](const TextCursor& c) { return c.position < position; });
}

RepairedUtf8Device::RepairedUtf8Device(RepairedUtf8Text& text, TextCursor from, QByteArray prefix)
    : text_(text)
    , cursor_(from)
    , out_(std::move(prefix))
{}

qint64 RepairedUtf8Device::bytesAvailable() const
{
    // Until the source has ended more may come (a reader that asks atEnd() must not stop early).
    return (out_.size() - outRead_) + pending_.size() + (sourceEnded_ ? 0 : 1) + QIODevice::bytesAvailable();
}

bool RepairedUtf8Device::fill()
{
    out_.clear();
    outRead_ = 0;
    QIODevice* source = text_.source_;
    if (source == nullptr)
        return false;
    text_.decideEncoding();
    if (!sourceSought_) {
        sourceSought_ = true;
        if (!source->isSequential() && source->pos() != cursor_.offset && !source->seek(cursor_.offset)) {
            sourceEnded_ = true;
            return false;
        }
    }
    if (!text_.utf8_) {
        out_ = source->read(kChunkBytes);
        sourceEnded_ = out_.isEmpty();
        return !sourceEnded_;
    }
    while (out_.isEmpty()) {
        if (sourceEnded_ && pending_.isEmpty())
            return false;
        QByteArray chunk;
        if (!sourceEnded_) {
            chunk = source->read(kChunkBytes);
            sourceEnded_ = chunk.isEmpty();
        }
        text_.checkpoint(cursor_);
        pending_ += chunk;
        const qint64 before = cursor_.offset;
        text_.repair(cursor_, pending_, sourceEnded_, out_);
        pending_.remove(0, static_cast<qsizetype>(cursor_.offset - before));
    }
    return true;
}

qint64 RepairedUtf8Device::readData(char* data, qint64 maxSize)
{
    qint64 given = 0;
    while (given < maxSize) {
        if (outRead_ >= out_.size() && !fill())
            break;
        const qint64 take = std::min<qint64>(maxSize - given, out_.size() - outRead_);
        std::copy_n(out_.constData() + outRead_, take, data + given);
        outRead_ += static_cast<qsizetype>(take);
        given += take;
    }
    return given;
}

qint64 RepairedUtf8Device::writeData(const char* /*data*/, qint64 /*maxSize*/)
{
    return -1;
}

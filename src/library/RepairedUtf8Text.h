#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <vector>

// A place in a text file as people and the XML reader count it: lines from 1 (a line feed, a carriage return, or the
// two together end a line), columns from 1 in UTF-16 code units (a character beyond U+FFFF counts two).
struct TextPosition
{
    qint64 line = 1;
    qint64 column = 1;

    friend bool operator==(const TextPosition&, const TextPosition&) = default;
    friend bool operator<(const TextPosition& a, const TextPosition& b)
    {
        return a.line < b.line || (a.line == b.line && a.column < b.column);
    }
};

// A byte offset of the file and the position of the character that starts there.
struct TextCursor
{
    qint64 offset = 0;
    TextPosition position;
    bool afterCarriageReturn = false; // a line feed here ends no line of its own
};

// The text of a UTF-8 file as an XML reader may be given it, whatever its bytes: each byte that starts no well-formed
// UTF-8 sequence, each control character XML does not allow and each of U+FFFE and U+FFFF becomes U+FFFD. What was
// replaced is counted, with the place of the first, so that a reading can say so; the reader itself never meets a
// byte it cannot decode (it would report such a byte where the block of the file that holds it begins, and stop).
//
// The file is read in passes (RepairedUtf8Device): the first from its start, later ones from an offset the caller
// chose, after a short ASCII prefix of the caller's. A byte replaced in two passes is counted once. A file that is
// not UTF-8 (a byte order mark of UTF-16 or UTF-32, or an XML declaration naming another encoding) passes unchanged;
// its positions are then not known (offsetOf gives -1).
//
// The source device belongs to the caller; it stays open while the text is read. One thread at a time.
class RepairedUtf8Text
{
  public:
    // `source` is open for reading and stands at the file's start.
    explicit RepairedUtf8Text(QIODevice* source);

    [[nodiscard]] QIODevice* source() const { return source_; }
    [[nodiscard]] qint64 start() const { return start_; }
    // Whether the file is read as UTF-8 (decided by the first pass's first bytes).
    [[nodiscard]] bool isUtf8() const { return utf8_; }
    // Replaced characters so far (each bad byte, control character or non-character once), and the first one.
    [[nodiscard]] qint64 replaced() const { return replaced_; }
    [[nodiscard]] TextPosition firstReplaced() const { return firstReplaced_; }

    // The cursor at `position`, a place the passes have handed on (a fault the reader found); a cursor with offset
    // -1 when it cannot be told (a sequential source, a file that is not UTF-8, a place not read yet).
    [[nodiscard]] TextCursor cursorAt(TextPosition position);
    // `from` moved forward over the file's bytes up to `offset`.
    [[nodiscard]] TextCursor advance(TextCursor from, qint64 offset);

    // The well-formed part of `bytes` from the cursor on: hands repaired bytes to `out`, moves the cursor. With
    // `atEnd` false an unfinished sequence at the end is left for the next call (the cursor stops before it).
    // Counts replacements only beyond the furthest offset counted before.
    void repair(TextCursor& cursor, QByteArrayView bytes, bool atEnd, QByteArray& out);

  private:
    friend class RepairedUtf8Device;

    struct Checkpoint
    {
        TextCursor cursor; // where a chunk of the source began
    };

    // Looks at the file's first bytes (once).
    void decideEncoding();
    // Notes where a chunk of the source begins (only beyond those noted before).
    void checkpoint(const TextCursor& cursor);

    QIODevice* source_;
    qint64 start_ = 0;
    bool decided_ = false;
    bool utf8_ = true;
    qint64 replaced_ = 0;
    TextPosition firstReplaced_;
    qint64 counted_ = -1; // replacements are counted at offsets beyond this one
    std::vector<Checkpoint> checkpoints_;
};

// One pass over a RepairedUtf8Text: a sequential device that hands on `prefix` (ASCII, no line break), then the
// file's text from `from` on, repaired. Open it read-only before use; one reader at a time.
class RepairedUtf8Device : public QIODevice
{
  public:
    RepairedUtf8Device(RepairedUtf8Text& text, TextCursor from, QByteArray prefix = {});

    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] qint64 bytesAvailable() const override;

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

  private:
    // Fills out_ with the next repaired chunk; false at the end of the file.
    bool fill();

    static constexpr qint64 kChunkBytes = 64 * 1024;

    RepairedUtf8Text& text_;
    TextCursor cursor_;  // the first byte not repaired yet
    QByteArray pending_; // read from the source, not repaired yet (an unfinished sequence)
    QByteArray out_;     // repaired, not handed on yet
    qsizetype outRead_ = 0;
    bool sourceSought_ = false;
    bool sourceEnded_ = false;
};

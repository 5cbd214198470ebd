#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The text type of all non-UI code: node names, paths, log lines, tags.
//
// Text is kept as an array of Unicode code points followed by a terminating 0. Two forms without characters exist
// and stay distinct: the unset string (no array, size() == 0) and the empty string (only the terminator,
// size() == 1). They do not compare equal.
//
// c_str() and toWideChar() rebuild an owned UTF-8 / UTF-16 copy on every call; the pointer stays valid until the next
// call of the same conversion, a change of the string, or its destruction. Copies never share these buffers.
//
// Not thread-safe: a String is owned by one thread at a time. Not for per-sample work on the audio path.
class String
{
  public:
    // A file name's byte that is no part of a UTF-8 character (a Latin-1 name from an old archive) is held as the value
    // kRawByteBase + byte (0x80-0xFF), outside Unicode, so that the name reaches the system as it came: c_str() writes
    // the byte itself, toWideChar() shows U+FFFD. Only the conversion of file names makes such values
    // (common::fileNameToString).
    static constexpr uint32_t kRawByteBase = 0x110000;

    String() noexcept = default;
    // From a C string meant for ASCII. Bytes above 0x7F are widened as signed values (0xFFFFFF80...0xFFFFFFFF), which
    // are no code points and come out as U+FFFD. A null pointer gives the unset string.
    String(const char* text); // NOLINT(google-explicit-constructor)
    // From NUL-terminated UTF-16. A surrogate pair becomes one code point; a high surrogate as the last unit is
    // dropped; any other unpaired surrogate stays as its own value. A null pointer gives the unset string.
    explicit String(const char16_t* units);
    // From a C string whose bytes are Latin-1 (each byte is code point 0-255).
    [[nodiscard]] static String fromLatin1(const char* text);
    // From UTF-8 bytes (decoded as appendUtf8 does). Convenience for callers holding std::string or Qt UTF-8.
    [[nodiscard]] static String fromUtf8(const char* bytes, uint64_t count);

    String(const String& other);
    String(String&& other) noexcept;
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    ~String();

    // As String(const char*); a null pointer makes the string unset.
    void assign(const char* text);

    // Number of array elements, terminator included: 0 unset, 1 empty, length + 1 otherwise.
    [[nodiscard]] uint64_t size() const noexcept { return count_; }
    [[nodiscard]] bool isUnset() const noexcept { return count_ == 0; }
    // True for the unset and the empty string.
    [[nodiscard]] bool isEmpty() const noexcept { return count_ <= 1; }
    // The code point at index; the caller keeps index below size().
    [[nodiscard]] uint32_t at(uint64_t index) const noexcept { return points_[index]; }
    // The code point at index, 0 at or past size().
    [[nodiscard]] uint32_t codePointAt(uint64_t index) const noexcept;

    // First index at or after `from` where the whole needle occurs; -1 when `from` is at or past size(), when there
    // is no occurrence and for an empty needle. Needle bytes are widened as signed values (ASCII needles).
    [[nodiscard]] int64_t find(const char* needle, uint64_t from = 0) const noexcept;
    // Last index at or before `from` holding the character; -1 if none. Pass size() - 1 to search the whole text.
    [[nodiscard]] int64_t findLastOf(uint32_t character, int64_t from) const noexcept;
    // True when the text begins with the (non-empty) C-string prefix.
    [[nodiscard]] bool startsWith(const char* prefix) const noexcept;
    // `count` code points from `index`, clipped to the end of the text; unset when index is at or past the length.
    [[nodiscard]] String substr(uint64_t index, uint64_t count) const;
    // -1, 0 or 1. Unset sorts after everything else; otherwise code points compare pairwise, terminator included.
    [[nodiscard]] int compare(const String& other) const noexcept;
    // Copy with A-Z lowered; everything else unchanged.
    [[nodiscard]] String toLower() const;
    // Sum of the decimal digits read from the last character to the first (other characters skipped), negated when
    // the first character is '-': "1a2" gives 12, "5-" gives 5.
    [[nodiscard]] int toInt() const noexcept;
    // Appends the pieces between separators to `list` (not cleared) and returns its new size. One leading and one
    // trailing separator are dropped; empty pieces between two separators stay.
    uint64_t split(char separator, std::vector<String>& list) const;

    // UTF-8 copy, NUL-terminated (the empty text for an unset string). Values above U+10FFFF become U+FFFD, but for
    // the raw bytes of a file name (kRawByteBase + 0x80-0xFF), written as those bytes.
    const char* c_str() const;
    // UTF-16 copy, NUL-terminated. Surrogate code points and values above U+10FFFF become U+FFFD; U+10000-U+10FFFF
    // become surrogate pairs.
    const char16_t* toWideChar() const;

    // Appends UTF-8 bytes, stopping at the first illegal or cut-short sequence (what was decoded before it stays).
    void appendUtf8(const char* bytes, uint64_t count);
    // Appends UTF-16 units, combining surrogate pairs as the UTF-16 constructor does.
    void appendUtf16(const char16_t* units, uint64_t count);
    // Appends raw 32-bit values; the last of the `count` values takes the terminator's place (it is the caller's
    // terminator), so count - 1 values are added to the text.
    void appendCodePoints(const uint32_t* values, uint64_t count);

    String& operator+=(const String& other);
    String& operator+=(const char* text);
    String& operator+=(char character);
    String& operator+=(int value);
    String& operator+=(double value);

    friend String operator+(const String& left, const String& right);
    friend String operator+(const String& left, const char* right);
    friend String operator+(const String& left, char right);
    friend String operator+(const String& left, int right);
    friend String operator+(const String& left, double right);

    friend bool operator==(const String& a, const String& b) noexcept { return a.compare(b) == 0; }
    friend bool operator<(const String& a, const String& b) noexcept { return a.compare(b) < 0; }

  private:
    // Appends `n` code points to the text (an unset string becomes a normal one when n > 0).
    void appendRaw(const uint32_t* values, uint64_t n);
    void resetCopies() const noexcept;
    [[nodiscard]] uint64_t length() const noexcept { return count_ == 0 ? 0 : count_ - 1; }

    std::unique_ptr<uint32_t[]> points_;
    uint64_t count_ = 0;
    mutable std::unique_ptr<char16_t[]> wide_;
    mutable uint64_t wideCapacity_ = 0;
    mutable std::unique_ptr<char[]> utf8_;
    mutable uint64_t utf8Length_ = 0;
};

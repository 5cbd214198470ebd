/*
 * Stores text as an array of code points closed by a 0 and converts it to and from C strings,
 * UTF-8 and UTF-16. Text is added by way of appendRaw, which builds a new array and drops the
 * cached conversions, so a stale copy is not left behind by an append. The conversions out measure
 * the text first, then fill a buffer of exactly that size. The code keeps one distinction
 * throughout: count_ is 0 for an unset string, which has no array, and at least 1 for all others.
 */
#include "base/primitives/String.h"

#include "base/primitives/Utf8.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// A byte of a C string widened as a signed 8-bit value.
uint32_t widenSigned(char byte)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
}

bool isHighSurrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes UTF-16 units into code points: pairs are combined, a high surrogate as the last unit is dropped, any other
// unpaired surrogate stays as its own value.
std::vector<uint32_t> decodeUtf16(const char16_t* units, uint64_t count)
{
    std::vector<uint32_t> out;
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t u = units[i];
        if (isHighSurrogate(u)) {
            if (i + 1 == count)
                break;
            const uint32_t next = units[i + 1];
            if (isLowSurrogate(next)) {
                // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200
                // = 0x1F600.
                out.push_back(0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        // Also reached by a high surrogate whose successor is no low one; that successor is then
        // looked at by itself in the next round.
        out.push_back(u);
    }
    return out;
}

bool isRawByte(uint32_t c)
{
    return c >= String::kRawByteBase + 0x80 && c <= String::kRawByteBase + 0xFF;
}

// Must give exactly the number of bytes encodeUtf8 writes for the same value, because c_str()
// sizes its buffer from it.
uint64_t utf8Bytes(uint32_t c)
{
    if (c < 0x80 || isRawByte(c))
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    if (c <= kMaxCodePoint)
        return 4;
    return 3; // written as U+FFFD
}

char* encodeUtf8(uint32_t c, char* out)
{
    // Tested before the upper limit, since raw-byte values lie above kMaxCodePoint and would
    // otherwise turn into U+FFFD.
    if (isRawByte(c)) {
        *out++ = static_cast<char>(c - String::kRawByteBase);
        return out;
    }
    if (c > kMaxCodePoint)
        c = kReplacement;
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

String::String(const char* text)
{
    assign(text);
}

String::String(const char16_t* units)
{
    if (units == nullptr)
        return;
    uint64_t n = 0;
    while (units[n] != 0)
        ++n;
    // Made an empty string before appending: appendUtf16 does nothing for zero units, and the
    // string would stay unset. make_unique zeroes the array, which supplies the terminator.
    count_ = 1;
    points_ = std::make_unique<uint32_t[]>(1);
    appendUtf16(units, n);
}

String String::fromLatin1(const char* text)
{
    String s;
    if (text == nullptr)
        return s;
    const uint64_t n = std::strlen(text);
    // The zeroed extra element is the terminator, so the loop writes only the characters.
    s.points_ = std::make_unique<uint32_t[]>(n + 1);
    for (uint64_t i = 0; i < n; ++i)
        s.points_[i] = static_cast<unsigned char>(text[i]);
    s.count_ = n + 1;
    return s;
}

String String::fromUtf8(const char* bytes, uint64_t count)
{
    // Starting from "" means the result is never unset, even for null or undecodable bytes.
    String s("");
    s.appendUtf8(bytes, count);
    return s;
}

// The cached conversions are not copied; the copy builds its own when asked. An unset source
// leaves points_ null.
String::String(const String& other)
    : count_(other.count_)
{
    if (other.points_) {
        points_ = std::make_unique<uint32_t[]>(count_);
        std::memcpy(points_.get(), other.points_.get(), count_ * sizeof(uint32_t));
    }
}

String::String(String&& other) noexcept
    : points_(std::move(other.points_))
    , count_(other.count_)
{
    // The source becomes a valid unset string. Its count must go to 0 along with the array, or
    // later reads would go through a null pointer.
    other.count_ = 0;
    other.resetCopies();
}

String& String::operator=(const String& other)
{
    if (this != &other) {
        // The copy is complete before this string is touched, so a failed allocation leaves the
        // old text in place.
        String copy(other);
        *this = std::move(copy);
    }
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other) {
        points_ = std::move(other.points_);
        count_ = other.count_;
        other.count_ = 0;
        other.resetCopies();
        resetCopies();
    }
    return *this;
}

String::~String() = default;

void String::resetCopies() const noexcept
{
    wide_.reset();
    wideCapacity_ = 0;
    utf8_.reset();
    utf8Length_ = 0;
}

void String::assign(const char* text)
{
    resetCopies();
    if (text == nullptr) {
        points_.reset();
        count_ = 0;
        return;
    }
    const uint64_t n = std::strlen(text);
    points_ = std::make_unique<uint32_t[]>(n + 1);
    for (uint64_t i = 0; i < n; ++i)
        points_[i] = widenSigned(text[i]);
    points_[n] = 0;
    count_ = n + 1;
}

uint32_t String::codePointAt(uint64_t index) const noexcept
{
    // An unset string has count_ 0, so its null array is not read.
    return index < count_ ? points_[index] : 0;
}

int64_t String::find(const char* needle, uint64_t from) const noexcept
{
    if (needle == nullptr || needle[0] == 0 || from >= count_)
        return -1;
    const uint64_t n = std::strlen(needle);
    const uint64_t len = length();
    // length() leaves out the terminator, so a match has to lie wholly within the text. With
    // length 5 and a needle of 2, the last start tried is 3. Starting at length() is allowed and
    // finds nothing.
    for (uint64_t i = from; i + n <= len; ++i) {
        uint64_t k = 0;
        while (k < n && points_[i + k] == widenSigned(needle[k]))
            ++k;
        if (k == n)
            return static_cast<int64_t>(i);
    }
    return -1;
}

int64_t String::findLastOf(uint32_t character, int64_t from) const noexcept
{
    if (count_ == 0 || from < 0)
        return -1;
    int64_t i = from;
    // A start past the end is moved to the terminator, which takes part in the search: looking for
    // 0 from there finds it at once.
    if (static_cast<uint64_t>(i) >= count_)
        i = static_cast<int64_t>(count_) - 1;
    for (; i >= 0; --i) {
        if (points_[i] == character)
            return i;
    }
    return -1;
}

bool String::startsWith(const char* prefix) const noexcept
{
    if (prefix == nullptr || prefix[0] == 0)
        return false;
    const uint64_t n = std::strlen(prefix);
    if (n > length())
        return false;
    for (uint64_t i = 0; i < n; ++i) {
        if (points_[i] != widenSigned(prefix[i]))
            return false;
    }
    return true;
}

String String::substr(uint64_t index, uint64_t count) const
{
    String out;
    const uint64_t len = length();
    if (index >= len)
        return out;
    // Compared with len - index rather than by adding index and count, which could wrap for a very
    // large count. A count of 0 inside the text gives the empty string, not the unset one.
    const uint64_t n = count < len - index ? count : len - index;
    out.points_ = std::make_unique<uint32_t[]>(n + 1);
    std::memcpy(out.points_.get(), points_.get() + index, n * sizeof(uint32_t));
    out.points_[n] = 0;
    out.count_ = n + 1;
    return out;
}

int String::compare(const String& other) const noexcept
{
    if (count_ == 0 && other.count_ == 0)
        return 0;
    if (count_ == 0)
        return 1;
    if (other.count_ == 0)
        return -1;
    const uint64_t n = count_ < other.count_ ? count_ : other.count_;
    for (uint64_t i = 0; i < n; ++i) {
        if (points_[i] != other.points_[i]) {
            // The difference is read as signed, so bytes widened from above 0x7F sort before
            // ASCII: 0xFFFFFFE9 against 'A' (0x41) gives -88, hence -1.
            const int32_t diff = static_cast<int32_t>(points_[i] - other.points_[i]);
            return diff < 0 ? -1 : 1;
        }
    }
    // Seldom decides, because the terminator has already been compared: "ab" against "abc" differs
    // at index 2, 0 against 'c'. The sizes matter only when the longer text holds a 0 where the
    // shorter one ends.
    if (count_ > other.count_)
        return 1;
    if (count_ < other.count_)
        return -1;
    return 0;
}

String String::toLower() const
{
    String out(*this);
    for (uint64_t i = 0; i < out.length(); ++i) {
        if (out.points_[i] >= 'A' && out.points_[i] <= 'Z')
            out.points_[i] += 32;
    }
    return out;
}

int String::toInt() const noexcept
{
    // Unsigned arithmetic wraps instead of overflowing on long digit runs.
    uint64_t sum = 0;
    // Grows only when a digit is taken, so skipped characters leave no gap: "1a2" adds 2 * 1, then
    // 1 * 10.
    uint64_t scale = 1;
    for (uint64_t i = length(); i-- > 0;) {
        const uint32_t c = points_[i];
        if (c >= '0' && c <= '9') {
            sum += (c - '0') * scale;
            scale *= 10;
        }
    }
    if (length() > 0 && points_[0] == '-')
        sum = 0 - sum;
    // Keeps the low 32 bits, so a number too large for int wraps: "4294967297" gives 1.
    return static_cast<int>(static_cast<uint32_t>(sum));
}

// For ",a,,b," the outer separators are cut and the pieces are "a", "" and "b". An unset or empty
// text, or a lone separator, still yields one empty piece.
uint64_t String::split(char separator, std::vector<String>& list) const
{
    const uint32_t sep = widenSigned(separator);
    uint64_t end = length();
    if (end > 0 && points_[end - 1] == sep)
        --end;
    uint64_t start = 0;
    // Tests the shortened end, so that a text of one separator is not cut from both sides, which
    // would put start past end and yield no piece.
    if (end > 0 && points_[0] == sep)
        start = 1;
    uint64_t pieceStart = start;
    for (uint64_t i = start; i <= end; ++i) {
        // Reaching end closes the last piece. That test must come first: for an unset string end
        // is 0 and there is no array to read.
        if (i == end || points_[i] == sep) {
            String piece;
            const uint64_t n = i - pieceStart;
            piece.points_ = std::make_unique<uint32_t[]>(n + 1);
            if (n > 0)
                std::memcpy(piece.points_.get(), points_.get() + pieceStart, n * sizeof(uint32_t));
            piece.points_[n] = 0;
            piece.count_ = n + 1;
            list.push_back(std::move(piece));
            pieceStart = i + 1;
        }
    }
    return list.size();
}

const char* String::c_str() const
{
    // Sized exactly from the code points, so the copy always holds the whole text.
    uint64_t bytes = 1;
    // First pass of two: it measures, and the second writes. bytes starts at 1 for the terminator,
    // so utf8Length_ counts it too.
    for (uint64_t i = 0; i < length(); ++i)
        bytes += utf8Bytes(points_[i]);
    utf8_ = std::make_unique<char[]>(bytes);
    char* out = utf8_.get();
    for (uint64_t i = 0; i < length(); ++i)
        out = encodeUtf8(points_[i], out);
    *out = 0;
    utf8Length_ = bytes;
    return utf8_.get();
}

const char16_t* String::toWideChar() const
{
    uint64_t units = 1;
    for (uint64_t i = 0; i < length(); ++i)
        units += (points_[i] >= 0x10000 && points_[i] <= kMaxCodePoint) ? 2 : 1;
    wide_ = std::make_unique<char16_t[]>(units);
    wideCapacity_ = units;
    char16_t* out = wide_.get();
    // U+1F600 becomes D83D DE00: (0x1F600 - 0x10000) >> 10 is 0x3D, and the low ten bits are
    // 0x200. Those bits need no subtraction, as 0x10000 has none of them set. The cases must match
    // the count above, two units only for U+10000 to U+10FFFF.
    for (uint64_t i = 0; i < length(); ++i) {
        const uint32_t c = points_[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            *out++ = static_cast<char16_t>(kReplacement);
        } else if (c < 0x10000) {
            *out++ = static_cast<char16_t>(c);
        } else if (c <= kMaxCodePoint) {
            *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(kReplacement);
        }
    }
    *out = 0;
    return wide_.get();
}

// Each call allocates and copies the whole text, so building a long string piece by piece costs
// more with every append. With n == 0 nothing changes, and an unset string stays unset.
void String::appendRaw(const uint32_t* values, uint64_t n)
{
    if (n == 0)
        return;
    const uint64_t len = length();
    auto combined = std::make_unique<uint32_t[]>(len + n + 1);
    if (len > 0)
        std::memcpy(combined.get(), points_.get(), len * sizeof(uint32_t));
    std::memcpy(combined.get() + len, values, n * sizeof(uint32_t));
    combined[len + n] = 0;
    // The old array is released only now, after values has been copied. That is what lets a string
    // be appended to itself, where values points into points_.
    points_ = std::move(combined);
    count_ = len + n + 1;
    resetCopies();
}

void String::appendUtf8(const char* bytes, uint64_t count)
{
    if (bytes == nullptr || count == 0)
        return;
    // May decode to nothing when the first byte is already illegal; appendRaw then leaves the
    // string as it was.
    const std::vector<uint32_t> decoded = base::decodeUtf8(bytes, count, false);
    appendRaw(decoded.data(), decoded.size());
}

void String::appendUtf16(const char16_t* units, uint64_t count)
{
    if (units == nullptr || count == 0)
        return;
    const std::vector<uint32_t> decoded = decodeUtf16(units, count);
    appendRaw(decoded.data(), decoded.size());
}

void String::appendCodePoints(const uint32_t* values, uint64_t count)
{
    if (values == nullptr || count == 0)
        return;
    if (count == 1) {
        // Only the terminator: an unset string becomes the empty string.
        if (count_ == 0) {
            points_ = std::make_unique<uint32_t[]>(1);
            count_ = 1;
            resetCopies();
        }
        return;
    }
    appendRaw(values, count - 1);
}

String& String::operator+=(const String& other)
{
    if (other.count_ == 0)
        return *this;
    // appendRaw ignores an empty text, so without this branch appending an empty string to an
    // unset one would leave it unset.
    if (count_ == 0) {
        *this = other;
        return *this;
    }
    appendRaw(other.points_.get(), other.length());
    return *this;
}

String& String::operator+=(const char* text)
{
    // Unlike appending an empty String, appending "" does not turn an unset string into an empty
    // one.
    if (text == nullptr || text[0] == 0)
        return *this;
    const uint64_t n = std::strlen(text);
    std::vector<uint32_t> widened(n);
    for (uint64_t i = 0; i < n; ++i)
        widened[i] = widenSigned(text[i]);
    appendRaw(widened.data(), n);
    return *this;
}

String& String::operator+=(char character)
{
    if (character == 0)
        return *this;
    // Taken as unsigned, so the byte 0xE9 is appended as U+00E9, not widened as the bytes of a C
    // string are.
    const uint32_t c = static_cast<unsigned char>(character);
    appendRaw(&c, 1);
    return *this;
}

String& String::operator+=(int value)
{
    char digits[16];
    // Through int64 so that the smallest int keeps its ten digits.
    const int64_t v = value;
    uint64_t magnitude = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    int n = 0;
    // Digits come out lowest first and are reversed below. The loop runs at least once so that 0
    // gives "0"; a sign and ten digits fit in the 16 places.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    uint32_t text[16];
    int k = 0;
    if (v < 0)
        text[k++] = '-';
    while (n > 0)
        text[k++] = static_cast<uint32_t>(digits[--n]);
    appendRaw(text, static_cast<uint64_t>(k));
    return *this;
}

String& String::operator+=(double value)
{
    // Integer part truncated toward zero, then exactly nine truncated fraction digits.
    double whole = value >= 0 ? std::floor(value) : std::ceil(value);
    if (!(whole == whole))
        whole = 0; // NaN
    // The limits must be applied before the cast, since converting an out-of-range double to
    // int32_t is undefined.
    if (whole > INT_MAX)
        whole = INT_MAX;
    if (whole < INT_MIN)
        whole = INT_MIN;
    const int32_t a = static_cast<int32_t>(whole);
    double fraction = std::floor((value - a) * 1e9);
    if (value < 0)
        fraction = -fraction;
    // The negated test also catches NaN, which ends as "0.000000000". A value beyond the int range
    // leaves a huge remainder and is capped: 1e12 gives "2147483647.999999999".
    if (!(fraction >= 0) || fraction > 999999999.0)
        fraction = fraction > 999999999.0 ? 999999999.0 : 0.0;
    const int64_t f = static_cast<int64_t>(fraction);

    // The sign is written apart from the number because the integer part can lose it: -0.5 has the
    // whole part 0 and must give "-0.500000000".
    String text(value < 0 ? "-" : "");
    // Widened before negating, since the positive of INT_MIN does not fit in 32 bits.
    const int64_t magnitude = a < 0 ? -static_cast<int64_t>(a) : a;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%lld.%09lld", static_cast<long long>(magnitude), static_cast<long long>(f));
    text += buffer;
    return *this += text;
}

String operator+(const String& left, const String& right)
{
    String out(left);
    out += right;
    return out;
}

String operator+(const String& left, const char* right)
{
    String out(left);
    out += right;
    return out;
}

String operator+(const String& left, char right)
{
    String out(left);
    out += right;
    return out;
}

// The operand's type picks the overload: adding the int 53 appends "53", while adding the char '5'
// appends one character.
String operator+(const String& left, int right)
{
    String out(left);
    out += right;
    return out;
}

String operator+(const String& left, double right)
{
    String out(left);
    out += right;
    return out;
}

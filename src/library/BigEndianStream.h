#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>

#include <bit>

// Hand-written writer and reader of the toolkit's data-stream form at version 12 (Qt 4.8): big-endian numbers,
// strings as a 32-bit byte length and UTF-16 units (FF FF FF FF for a null string), byte arrays as a 32-bit length
// and the bytes (FF FF FF FF for a null array), floating-point numbers as 8-byte doubles. The stored files of the
// library keep this form whatever the toolkit's own stream writes today.
//
// The reader trusts no length: a string or array longer than the bytes left fails the read and allocates nothing.

inline constexpr quint32 kStreamNullLength = 0xFFFFFFFFu;

class BigEndianWriter
{
  public:
    explicit BigEndianWriter(QByteArray& out)
        : out_(out)
    {}

    void u32(quint32 value)
    {
        char bytes[4];
        qToBigEndian(value, bytes);
        out_.append(bytes, 4);
    }
    void u64(quint64 value)
    {
        char bytes[8];
        qToBigEndian(value, bytes);
        out_.append(bytes, 8);
    }
    void i32(qint32 value) { u32(static_cast<quint32>(value)); }
    void i64(qint64 value) { u64(static_cast<quint64>(value)); }
    void f64(double value) { u64(std::bit_cast<quint64>(value)); }
    // `nullWhenEmpty`: an empty text is written as a null string.
    void text(const QString& value, bool nullWhenEmpty)
    {
        if (value.isNull() || (nullWhenEmpty && value.isEmpty())) {
            u32(kStreamNullLength);
            return;
        }
        const qsizetype units = value.size();
        u32(static_cast<quint32>(units * 2));
        const qsizetype at = out_.size();
        out_.resize(at + units * 2);
        qToBigEndian<char16_t>(value.utf16(), units, out_.data() + at);
    }
    void bytes(const QByteArray& value)
    {
        if (value.isNull()) {
            u32(kStreamNullLength);
            return;
        }
        u32(static_cast<quint32>(value.size()));
        out_.append(value);
    }

  private:
    QByteArray& out_;
};

class BigEndianReader
{
  public:
    explicit BigEndianReader(QByteArrayView bytes)
        : at_(reinterpret_cast<const uchar*>(bytes.data()))
        , end_(at_ + bytes.size())
    {}

    [[nodiscard]] qsizetype left() const { return end_ - at_; }
    [[nodiscard]] qsizetype consumed(QByteArrayView bytes) const
    {
        return at_ - reinterpret_cast<const uchar*>(bytes.data());
    }

    bool u32(quint32& value)
    {
        if (left() < 4)
            return false;
        value = qFromBigEndian<quint32>(at_);
        at_ += 4;
        return true;
    }
    bool u64(quint64& value)
    {
        if (left() < 8)
            return false;
        value = qFromBigEndian<quint64>(at_);
        at_ += 8;
        return true;
    }
    bool i32(qint32& value)
    {
        quint32 raw = 0;
        const bool read = u32(raw);
        value = static_cast<qint32>(raw);
        return read;
    }
    bool i64(qint64& value)
    {
        quint64 raw = 0;
        const bool read = u64(raw);
        value = static_cast<qint64>(raw);
        return read;
    }
    bool f64(double& value)
    {
        quint64 raw = 0;
        const bool read = u64(raw);
        value = std::bit_cast<double>(raw);
        return read;
    }
    // A null string reads as an empty one.
    bool text(QString& value)
    {
        value.clear();
        qsizetype length = 0;
        if (!itemLength(length) || (length & 1) != 0)
            return false;
        const qsizetype units = length / 2;
        value.resize(units);
        qFromBigEndian<char16_t>(at_, units, value.data());
        at_ += length;
        return true;
    }
    // A null array reads as an empty one.
    bool bytes(QByteArray& value)
    {
        value.clear();
        qsizetype length = 0;
        if (!itemLength(length))
            return false;
        value = QByteArray(reinterpret_cast<const char*>(at_), length);
        at_ += length;
        return true;
    }

  private:
    // The byte count of a string or array item (0 for a null one); false when it is more than what is left.
    bool itemLength(qsizetype& length)
    {
        quint32 stored = 0;
        if (!u32(stored))
            return false;
        length = stored == kStreamNullLength ? 0 : static_cast<qsizetype>(stored);
        return length <= left();
    }

    const uchar* at_;
    const uchar* end_;
};

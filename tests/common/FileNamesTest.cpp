#include "common/FileNames.h"

#include "common/TextHelpers.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

using namespace common;

QString u(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Every byte sequence has one text, the text gives the same bytes back (to the system, and through the engine's
// String), and it is shown in readable letters; UTF-8 names read as themselves.
TEST(FileNamesTest, BytesTextAndDisplayRoundTrip)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString text;    // as the program holds it
        QString display; // as it is shown
    };
    const Case cases[] = {
        {"ASCII", "/music/a b.mp3", u(u"/music/a b.mp3"), u(u"/music/a b.mp3")},
        {"UTF-8", "/music/Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80.flac",
         u(u"/music/Caf\u00E9 \u6771\u4EAC \U0001F600.flac"), u(u"/music/Caf\u00E9 \u6771\u4EAC \U0001F600.flac")},
        {"Latin-1", "/music/Se\xF1or/Caf\xE9 Zo\xEB.wav", u(u"/music/Se\uEFF1or/Caf\uEFE9 Zo\uEFEB.wav"),
         u(u"/music/Se\u00F1or/Caf\u00E9 Zo\u00EB.wav")},
        {"Windows-1252 letters", "\x80 \x93q\x94 \x9F", u(u"\uEF80 \uEF93q\uEF94 \uEF9F"),
         u(u"\u20AC \u201Cq\u201D \u0178")},
        {"no letter in Windows-1252", "a\x81z", u(u"a\uEF81z"), u(u"a\uFFFDz")},
        {"cut short", "x\xE2\x82", u(u"x\uEFE2\uEF82"), u(u"x\u00E2\u201A")},
        {"overlong", "\xC0\xAF", u(u"\uEFC0\uEFAF"), u(u"\u00C0\u00AF")},
        {"encoded surrogate", "\xED\xA0\x80", u(u"\uEFED\uEFA0\uEF80"), u(u"\u00ED\u00A0\u20AC")},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u(u"\uEFF4\uEF90\uEF80\uEF80"), u(u"\u00F4\uFFFD\u20AC\u20AC")},
        // UTF-8 of the range that stands for raw bytes: each of its bytes stands for itself, so nothing is ambiguous.
        {"UTF-8 of the raw range", "\xEE\xBE\x80", u(u"\uEFEE\uEFBE\uEF80"), u(u"\u00EE\u00BE\u20AC")},
        {"a stray byte between letters", "\xC3\xA9\xE9\xC3\xA9", u(u"\u00E9\uEFE9\u00E9"), u(u"\u00E9\u00E9\u00E9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = decodeFileName(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(encodeFileName(text), c.bytes);
        EXPECT_EQ(displayFileName(text), c.display);
        EXPECT_EQ(hasRawBytes(text), c.display != c.text);
        const String engine = fileNameToString(text);
        EXPECT_EQ(QByteArray(engine.c_str()), c.bytes) << "the engine opens it by the same bytes";
        EXPECT_EQ(stringToQString(engine), text) << "and hands it back as the same text";
    }
    EXPECT_TRUE(fileNameToString(QString()).isUnset());
}

// The system is reached by the name's bytes: a file whose name is not UTF-8 is found, read, renamed and removed.
TEST(FileNamesTest, AFileWhoseNameIsNotUtf8IsReachedByItsBytes)
{
    kestro::test::TempHome home;
    const QByteArray folder = QFile::encodeName(QString::fromStdString(home.path()));
    const QByteArray bytes = folder + "/Caf\xE9.wav";
    const int out = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_EQ(::write(out, "12345", 5), 5);
    ::close(out);
    const QString path = decodeFileName(bytes);
    EXPECT_FALSE(QFile::exists(path)) << "what a UTF-8 name would reach";

    const FileStatus status = fileStatus(path);
    EXPECT_TRUE(status.exists);
    EXPECT_TRUE(status.isFile);
    EXPECT_FALSE(status.isDir);
    EXPECT_EQ(status.size, 5);
    EXPECT_TRUE(status.modified.isValid());
    const int fd = openFileForReading(path);
    ASSERT_GE(fd, 0);
    char read[8] = {};
    EXPECT_EQ(::read(fd, read, sizeof read), 5);
    ::close(fd);
    EXPECT_EQ(std::string(read), "12345");

    const QString renamed = decodeFileName(folder + "/Zo\xEB.wav");
    const QString taken = decodeFileName(folder + "/taken.wav");
    ASSERT_TRUE(QFile(taken).open(QIODevice::WriteOnly));
    EXPECT_FALSE(renameFileIfFree(path, taken)) << "a name in use is not replaced";
    EXPECT_TRUE(fileStatus(path).exists);
    EXPECT_TRUE(renameFileIfFree(path, renamed));
    EXPECT_FALSE(fileStatus(path).exists);
    EXPECT_TRUE(fileStatus(renamed).isFile);
    EXPECT_TRUE(removeFile(renamed));
    EXPECT_FALSE(fileStatus(renamed).exists);
    EXPECT_FALSE(removeFile(renamed));
    EXPECT_FALSE(fileStatus(QString()).exists);
    EXPECT_LT(openFileForReading(QString()), 0);
}

} // namespace

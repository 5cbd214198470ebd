/*
 * Pins the byte layout that PersistentIdProgressive writes and reads. The helpers assemble the
 * expected bytes by hand, without the maker's own writer, and the tests hold the maker against a
 * fixed two-file tree, random trees, and cut or damaged input. twoFileTree and twoFileBytes
 * describe the same content, so a change to one needs the same change to the other. The failure
 * tests also load that tree first, as old content which a failed read has to clear.
 */
#include "library/PersistentIdProgressive.h"

#include "PersistentIdTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

namespace kestro::test
{
namespace
{

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray be64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A stored string: an empty text as the null string, else its byte length and big-endian UTF-16 units.
QByteArray text(const QString& value, bool emptyAsNull = true)
{
    // The two forms differ in the length alone, 0xFFFFFFFF or 0, and no units follow either of
    // them.
    if (value.isEmpty())
        return emptyAsNull ? be32(0xFFFFFFFFu) : be32(0);
    // The length counts bytes, not characters: the 8 units of "/m/a.mp3" give a prefix of 16.
    QByteArray bytes = be32(static_cast<quint32>(value.size() * 2));
    for (QChar c : value) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return bytes;
}

const quint64 kLowKey = 0x0123456789ABCDEFull;
const quint64 kHighKey = 0x8000000000000000ull; // above 2^63: ordered as an unsigned number
const QString kIdA = "{00000000-0000-0000-0000-00000000000a}";
const QString kIdB = "{00000000-0000-0000-0000-00000000000b}";
const QString kPathA = "/m/a.mp3";
const QString kPathB = "/m/Åsa – 東京.flac";

// Two files: A under kLowKey then 0xFEDCBA9876543210, B under kHighKey then 1.
PersistentIdNode twoFileTree()
{
    PersistentIdNode root;
    PersistentIdNode low = PersistentIdNode::inner(kLowKey);
    // The key under which a child is stored equals the key inside the child, which is why the
    // bytes below carry each child's key twice.
    low.childNodes.emplace(0xFEDCBA9876543210ull, PersistentIdNode::forFile(0xFEDCBA9876543210ull, kPathA, kIdA));
    PersistentIdNode high = PersistentIdNode::inner(kHighKey);
    high.childNodes.emplace(1, PersistentIdNode::forFile(1, kPathB, kIdB));
    root.childNodes.emplace(kLowKey, std::move(low));
    root.childNodes.emplace(kHighKey, std::move(high));
    return root;
}

// The same tree byte by byte: children from the largest key down.
QByteArray twoFileBytes(bool emptyAsNull = true)
{
    const QByteArray none = text(QString(), emptyAsNull);
    QByteArray bytes;
    // The root has no stored key in front of it: its record is id, path, own key 0 and the child
    // count 2. Each child record begins with its map key and then has the same four fields.
    bytes += none + none + be64(0) + be32(2);
    // kHighKey comes before kLowKey because keys compare unsigned; read as a signed number it
    // would be negative and come last.
    bytes += be64(kHighKey) + none + none + be64(kHighKey) + be32(1);
    bytes += be64(1) + text(kIdB) + text(kPathB) + be64(1) + be32(0);
    bytes += be64(kLowKey) + none + none + be64(kLowKey) + be32(1);
    bytes += be64(0xFEDCBA9876543210ull) + text(kIdA) + text(kPathA) + be64(0xFEDCBA9876543210ull) + be32(0);
    return bytes;
}

TEST(PersistentIdStreamTest, TwoFileTreeIsWrittenByteForByte)
{
    PersistentIdProgressive maker;
    maker.setRoot(twoFileTree());
    // Compared as hex strings, so that a mismatch prints readable text.
    EXPECT_EQ(maker.toBytes().toHex().toStdString(), twoFileBytes().toHex().toStdString());

#ifdef KESTRO_FUZZ_CORPUS_DIR
    // The fuzzer starts from this tree.
    QFile seed(KESTRO_FUZZ_CORPUS_DIR "/persistent_id_map/two_files.dat");
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    EXPECT_EQ(seed.readAll(), twoFileBytes());
#endif
}

TEST(PersistentIdStreamTest, EmptyTextsReadInBothForms)
{
    for (bool emptyAsNull : {true, false}) {
        PersistentIdProgressive maker;
        EXPECT_TRUE(maker.fromBytes(twoFileBytes(emptyAsNull))) << emptyAsNull;
        EXPECT_TRUE(maker.root() == twoFileTree()) << emptyAsNull;
    }
}

TEST(PersistentIdStreamTest, RandomTreeRoundTrips)
{
    const PersistentIdNode tree = randomTree(7, 1000);
    // An exact count is not asked for, since randomTree loses a child whose key is already taken.
    ASSERT_GE(tree.count(), 990);
    PersistentIdProgressive maker;
    maker.setRoot(tree);
    const QByteArray bytes = maker.toBytes();

    PersistentIdProgressive read;
    ASSERT_TRUE(read.fromBytes(bytes));
    EXPECT_TRUE(read.root() == tree);
    // Writing the tree just read must give the same bytes again, so the layout does not depend on
    // how the tree was built.
    EXPECT_EQ(read.toBytes(), bytes);

    // Through the data-stream operators as well.
    QByteArray streamed;
    {
        QDataStream out(&streamed, QIODevice::WriteOnly);
        // Writer and reader set the same stream version, because Qt's encoding of some types
        // changes with it.
        out.setVersion(QDataStream::Qt_4_8);
        out << maker;
    }
    EXPECT_EQ(streamed, bytes);
    QDataStream in(streamed);
    in.setVersion(QDataStream::Qt_4_8);
    PersistentIdProgressive viaStream;
    in >> viaStream;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(viaStream.root() == tree);
}

TEST(PersistentIdStreamTest, FileCutAnywhereReadsAsAnEmptyTree)
{
    PersistentIdProgressive source;
    source.setRoot(randomTree(11, 40));
    for (const QByteArray& whole : {twoFileBytes(), source.toBytes()}) {
        // Covers every proper prefix, from no bytes at all to one byte short; the whole input is
        // read after the loop and must succeed.
        for (qsizetype cut = 0; cut < whole.size(); ++cut) {
            PersistentIdProgressive maker;
            // Without a tree loaded first, the check for an empty root would pass even if a failed
            // read left the old content in place.
            maker.setRoot(twoFileTree());
            ASSERT_FALSE(maker.fromBytes(whole.left(cut))) << cut;
            ASSERT_TRUE(maker.root().childNodes.empty()) << cut;
        }
        PersistentIdProgressive maker;
        EXPECT_TRUE(maker.fromBytes(whole));
    }
}

TEST(PersistentIdStreamTest, DamagedCountsLengthsAndNestingFailWithoutLargeAllocations)
{
    const QByteArray none = text(QString());
    // A chain of `depth` nested inner nodes below the root.
    auto chain = [&](int depth) {
        // The root is written without its child count. Each round adds the count 1 for the node
        // before it and then a child still lacking its own count, and the final 0 closes the
        // deepest node. So chain(1) is the root, count 1, child 1, count 0.
        QByteArray bytes = none + none + be64(0);
        for (int i = 1; i <= depth; ++i)
            bytes += be32(1) + be64(static_cast<quint64>(i)) + none + none + be64(static_cast<quint64>(i));
        return bytes + be32(0);
    };
    // Most bad rows promise more than their bytes hold, such as two children with only one
    // present. The odd length of 3 has all its bytes but no whole number of UTF-16 units, and the
    // chain of 129 is complete yet one level past the deepest accepted nesting, which does not
    // count the root.
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"child count of four billion", none + none + be64(0) + be32(0xFFFFFFF0u), false},
        {"child count one beyond the bytes",
         none + none + be64(0) + be32(2) + be64(5) + none + none + be64(5) + be32(0), false},
        {"string length of two gigabytes", be32(0x7FFFFFFEu) + QByteArray(64, 'a'), false},
        {"string length one beyond the bytes", be32(6) + QByteArray(4, 'a'), false},
        {"odd string length", be32(3) + QByteArray(3, 'a') + none + be64(0) + be32(0), false},
        {"nesting of 128", chain(128), true},
        {"nesting of 129", chain(129), false},
        {"nesting of 100000", chain(100000), false},
    };
    for (const auto& c : cases) {
        PersistentIdProgressive maker;
        maker.setRoot(twoFileTree());
        EXPECT_EQ(maker.fromBytes(c.bytes), c.valid) << c.name;
        if (!c.valid)
            EXPECT_TRUE(maker.root().childNodes.empty()) << c.name;
    }
}

} // namespace
} // namespace kestro::test

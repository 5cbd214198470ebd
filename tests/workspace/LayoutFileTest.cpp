/*
 * Tests reading and writing of layout files by sending bytes through the parser and looking at the
 * layout or the error that comes out. The bytes are built by hand, written from a layout in memory
 * or taken from the seed folder. Most tests go through one reading helper, whose fixed file name
 * then shows up in errors and log lines that are searched for it. Several also pass the same bytes
 * to the shared round trip and miniature checks, so odd input is tried in writing and drawing too.
 */
#include "workspace/LayoutFile.h"
#include "workspace/Layout.h"
#include "workspace/LayoutCheck.h"
#include "workspace/LayoutItem.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRectF>

#include <memory>

namespace
{

// Gives null when parsing fails. The error text is copied out in both cases, before the parser
// goes out of scope, and the layout belongs to the caller.
std::unique_ptr<Layout> readBytes(const QByteArray& bytes, QString* error = nullptr)
{
    QByteArray copy = bytes;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    LayoutParser parser;
    const bool ok = parser.parse(device, "test.lof");
    if (error != nullptr)
        *error = parser.errorString();
    return ok ? std::unique_ptr<Layout>(parser.layout()) : nullptr;
}

LayoutItem* item(int z, const QString& name)
{
    auto* it = new LayoutItem();
    it->setZ(z);
    it->setName(name);
    return it;
}

// Keeps the order of items(), so comparing the result checks the stacking order as well as the
// names.
QStringList namesOf(const Layout& layout)
{
    QStringList names;
    for (const LayoutItem* it : layout.items())
        names << it->name();
    return names;
}

TEST(LayoutFile, AnEmptyLayoutWritesItsFourElementsAndReadsBackClean)
{
    Layout layout;
    layout.setName("Empty");
    const QByteArray bytes = layoutToBytes(layout);
    EXPECT_FALSE(bytes.startsWith("<?xml")) << "no declaration";
    // Compared as exact text, so a change in element order, indentation or the final newline fails
    // here. The id is taken from the layout itself, as it is not set by the test.
    EXPECT_EQ(bytes, "<Layout>\n <version>1</version>\n <layoutname>Empty</layoutname>\n <layoutid>" +
                         layout.id().toString(QUuid::WithBraces).toUtf8() +
                         "</layoutid>\n <layoutlocked>false</layoutlocked>\n</Layout>\n");
    auto back = readBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->items().isEmpty());
    // Filling in the fields while parsing must not count as an edit.
    EXPECT_FALSE(back->isDirty());
    EXPECT_EQ(back->id(), layout.id());
}

TEST(LayoutFile, RoundTripKeepsEveryFieldWithTheFormatsChanges)
{
    Layout layout;
    layout.setName(QString::fromUtf8("Club & <night> \"A\" 'B' äöü 🎧"));
    layout.setLocked(true);
    layout.setVersion(4);
    LayoutItem* three = item(3, "three");
    LayoutItem* one = item(1, "one");
    LayoutItem* two = item(2, "two");
    LayoutItem* twoAgain = item(2, "two again");
    // The list order differs from the z order on purpose: z runs 3, 1, 2, 2 here and 1, 2, 2, 3 in
    // the file. The pair with z 2 also swaps, so after reading index 0 is "one", 1 is "two again",
    // 2 is "two" and 3 is the renamed "three".
    layout.setItems({three, one, two, twoAgain});

    one->setGearType(7);
    one->setX(1.0 / 3.0);
    one->setY(0.00001);
    one->setWidth(0.25);
    one->setHeight(0.123456789);
    one->setColor(QColor(10, 20, 30, 128));
    one->setSubcomponents({});
    // An XML reader may deliver long text with entities in several pieces; the pieces have to be
    // joined, not the last one kept.
    one->setOutput(QString(5000, QChar('x')) + "\"quoted\" & <tagged>");
    one->setTitlebarVisible(false);
    one->setMaximized(true);
    one->setVisible(false);
    one->setTypeIndex(3);
    one->setUuid("{11111111-2222-3333-4444-555555555555}");
    one->setXfaderAssignments("A,B");
    two->setGearType(2);
    two->setSubcomponents({"EQ", "Volume & Gain"});
    three->setGearType(1);
    // A control character and half of a surrogate pair: XML allows neither, and each one becomes a
    // single U+FFFD.
    three->setName(QString("bell") + QChar(0x07) + QChar(0xD800) + "end");

    const QByteArray bytes = layoutToBytes(layout);
    auto back = readBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name(), layout.name());
    EXPECT_TRUE(back->isLocked());
    EXPECT_EQ(back->version(), 4);
    EXPECT_EQ(namesOf(*back),
              (QStringList{"one", "two again", "two", QString("bell") + QChar(0xFFFD) + QChar(0xFFFD) + "end"}))
        << "by z; equal z in reverse list order; characters XML cannot hold become U+FFFD";

    const LayoutItem* readOne = back->items().at(0);
    EXPECT_EQ(readOne->gearType(), 0) << "written as DUMMY";
    EXPECT_TRUE(bytes.contains("<componenttype>DUMMY</componenttype>"));
    // Fractions are written with six significant digits: 1/3 becomes 0.333333, 0.123456789 becomes
    // 0.123457, and 0.00001 takes the exponent form 1e-05. Comparing with the original values
    // would fail.
    EXPECT_DOUBLE_EQ(readOne->x(), 0.333333);
    EXPECT_DOUBLE_EQ(readOne->y(), 1e-05);
    EXPECT_TRUE(bytes.contains("<componenty>1e-05</componenty>"));
    EXPECT_DOUBLE_EQ(readOne->height(), 0.123457);
    // Only red, green and blue reach the file (10, 20, 30 is #0a141e), so the alpha of 128 is lost
    // and comes back as 255.
    EXPECT_EQ(readOne->color(), QColor(10, 20, 30, 255));
    EXPECT_TRUE(bytes.contains("<componentcolor>#0a141e</componentcolor>"));
    // An empty list does not survive as such: it returns as a list holding one empty string.
    EXPECT_EQ(readOne->subcomponents(), QStringList{QString()});
    EXPECT_EQ(readOne->output(), one->output()) << "a long text with entities arrives whole";
    EXPECT_FALSE(readOne->titlebarVisible());
    EXPECT_TRUE(readOne->isMaximized());
    EXPECT_FALSE(readOne->isVisible());
    EXPECT_EQ(readOne->typeIndex(), 3);
    EXPECT_EQ(readOne->uuid(), one->uuid());
    EXPECT_EQ(readOne->xfaderAssignments(), "A,B");
    EXPECT_EQ(back->items().at(2)->subcomponents(), (QStringList{"EQ", "Volume & Gain"}));
    EXPECT_EQ(back->items().at(1)->color(), QColor(0, 0, 0, 255)) << "the default colour comes back opaque";
    // These bytes hold two items with z 2, so the check goes through the swapping of equal-z
    // items.
    EXPECT_TRUE(kestro::test::layoutRoundTripHolds(bytes));
}

// A value that cannot be read does not fail the file; the field falls back instead. Each case
// places one element in a single item and tests just that field.
TEST(LayoutFile, FieldsReadAsTheyCan)
{
    struct Case
    {
        const char* element;
        const char* text;
        std::function<bool(const Layout&)> holds;
    };
    // Needs at least one item; the loop asserts the item count before it calls holds.
    auto first = [](const Layout& l) { return l.items().at(0); };
    // "nan" and "-inf" are valid spellings of a double, yet they must read as 0 like "abc" does. A
    // z of "2.5" is not cut to 2 but reads as 0, "TRUE" in capitals does not count as true, and
    // the short colour #abc doubles each digit to #aabbcc.
    const Case cases[] = {
        {"componenttype", "Mixer", [&](const Layout& l) { return first(l)->gearType() == 0; }},
        {"componenttype", "BROWSER", [&](const Layout& l) { return first(l)->gearType() == 3; }},
        {"componentx", "abc", [&](const Layout& l) { return first(l)->x() == 0.0; }},
        {"componentx", "nan", [&](const Layout& l) { return first(l)->x() == 0.0; }},
        {"componentx", "-inf", [&](const Layout& l) { return first(l)->x() == 0.0; }},
        {"componentz", "2.5", [&](const Layout& l) { return first(l)->z() == 0; }},
        {"componentvisible", "TRUE", [&](const Layout& l) { return !first(l)->isVisible(); }},
        {"componentcolor", "#abc", [&](const Layout& l) { return first(l)->color() == QColor("#aabbcc"); }},
        {"componentcolor", "red", [&](const Layout& l) { return first(l)->color() == QColor(Qt::red); }},
        {"componentcolor", "#zz", [&](const Layout& l) { return !first(l)->color().isValid(); }},
        {"subcomponents", "a,,b",
         [&](const Layout& l) {
             // The empty part between the two commas is kept, so the later names do not move up.
             return first(l)->subcomponents() == QStringList{"a", "", "b"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + c.text);
        // Starting with a QByteArray makes each + a concatenation; two plain char pointers cannot
        // be added.
        const QByteArray bytes = QByteArray("<Layout><componentsettings><") + c.element + ">" + c.text + "</" +
                                 c.element + "></componentsettings></Layout>";
        auto layout = readBytes(bytes);
        ASSERT_TRUE(layout);
        ASSERT_EQ(layout->items().size(), 1);
        EXPECT_TRUE(c.holds(*layout));
    }

    // The id is accepted with and without braces and gives the same QUuid.
    const QUuid standard("{00000000-0000-0000-0000-000000000001}");
    for (const char* id : {"{00000000-0000-0000-0000-000000000001}", "00000000-0000-0000-0000-000000000001"}) {
        auto layout = readBytes(QByteArray("<Layout><layoutid>") + id + "</layoutid></Layout>");
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->id(), standard) << id;
    }
    // A malformed id leaves the layout with a null id and still lets the file read.
    auto noUuid = readBytes("<Layout><layoutid>nope</layoutid><componentx>5</componentx></Layout>");
    ASSERT_TRUE(noUuid);
    EXPECT_TRUE(noUuid->id().isNull());
    EXPECT_TRUE(noUuid->items().isEmpty()) << "item elements outside componentsettings are ignored";
}

// A window's place and size are fractions of the workspace: whatever a file holds, the item read lies inside it,
// and the log names the file whose window had to be bounded.
TEST(LayoutFile, WindowGeometryOutsideTheWorkspaceIsBoundedAndLogged)
{
    struct Case
    {
        const char* geometry; // the item's elements
        QRectF expected;      // x, y, width, height as read
        bool logged;
    };
    // Each value is bounded to 0..1 by itself, not the sum of place and size: the fourth case ends
    // at x 1 with width 0.1. Its height of 1.0000001 becomes 1. In the last case y is missing, and
    // what the item holds without it is bounded to 1 and logged like a value from the file.
    const Case cases[] = {
        {"<componentx>0.25</componentx><componenty>0.5</componenty><componentwidth>0.5</componentwidth>"
         "<componentheight>0.25</componentheight>",
         QRectF(0.25, 0.5, 0.5, 0.25), false},
        {"<componentx>0</componentx><componenty>0</componenty><componentwidth>1e300</componentwidth>"
         "<componentheight>1e300</componentheight>",
         QRectF(0, 0, 1, 1), true},
        {"<componentx>-1e300</componentx><componenty>-0.5</componenty><componentwidth>-3</componentwidth>"
         "<componentheight>0.5</componentheight>",
         QRectF(0, 0, 0, 0.5), true},
        {"<componentx>1.5</componentx><componenty>2</componenty><componentwidth>0.1</componentwidth>"
         "<componentheight>1.0000001</componentheight>",
         QRectF(1, 1, 0.1, 1), true},
        // Without a place of its own the window is not left where no workspace is.
        {"<componentx>0.1</componentx><componentwidth>0.1</componentwidth><componentheight>0.1</componentheight>",
         QRectF(0.1, 1, 0.1, 0.1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        const QByteArray bytes =
            QByteArray("<Layout><componentsettings>") + c.geometry + "</componentsettings></Layout>";
        // The capture covers this one read, so the checks further down, which parse the bytes
        // again, cannot add to the log examined here.
        testing::internal::CaptureStderr();
        auto layout = readBytes(bytes);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(layout);
        ASSERT_EQ(layout->items().size(), 1);
        const LayoutItem* read = layout->items().at(0);
        EXPECT_EQ(QRectF(read->x(), read->y(), read->width(), read->height()), c.expected);
        // Tested in both directions: geometry already inside the workspace must not put the file's
        // name in the log.
        EXPECT_EQ(log.find("test.lof") != std::string::npos, c.logged) << log;
        EXPECT_TRUE(kestro::test::layoutRoundTripHolds(bytes));
        EXPECT_TRUE(kestro::test::layoutMiniatureDraws(bytes));
    }
}

TEST(LayoutFile, HostileFilesFailClearlyOrReadSanely)
{
    // Deep enough to exhaust the stack of code that recurses once per element. The elements are
    // never closed, so the expected result is an error.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool reads;
    };
    // The entity case grows by multiplication, each entity repeating the one before it many times,
    // so a short file would expand to a very long name. The NUL case passes a length because a
    // plain literal would be cut at its first NUL byte.
    const Case cases[] = {
        {"truncated", "<Layout><layoutname>cut", false},
        {"not xml", "this is not a layout", false},
        {"wrong encoding declaration", "<?xml version=\"1.0\" encoding=\"klingon\"?><Layout/>", false},
        {"NUL bytes", QByteArray("<Layout><layoutname>a\0b</layoutname></Layout>", 46), false},
        {"billion laughs",
         "<!DOCTYPE L [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<Layout><layoutname>&d;</layoutname></Layout>",
         false},
        {"deeply nested", deep, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        auto layout = readBytes(c.bytes, &error);
        EXPECT_EQ(layout != nullptr, c.reads);
        if (!c.reads) {
            // The message has to begin with the name given to parse, so that a user can tell which
            // file failed.
            EXPECT_TRUE(error.startsWith("test.lof:")) << error.toStdString();
        }
        // For input that does not read, this holds when the parser gives a reason, and the check
        // uses a parser of its own.
        EXPECT_TRUE(kestro::test::layoutRoundTripHolds(c.bytes));
    }

    // An external entity never brings another file's content in.
    QFile secret(QDir::temp().filePath("kestro-layout-secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET");
    secret.close();
    const QByteArray external = "<!DOCTYPE L [<!ENTITY s SYSTEM \"file://" + secret.fileName().toUtf8() +
                                "\">]><Layout><layoutname>&s;</layoutname></Layout>";
    auto layout = readBytes(external);
    // Both outcomes are accepted: refusing the file, or reading it without the other file's
    // content.
    if (layout) {
        EXPECT_FALSE(layout->name().contains("TOP-SECRET"));
    }
    secret.remove();
}

// The text is well-formed XML, so nothing but its size, a little over 5 MiB, can be the cause of
// the refusal. This test parses by path instead of through a device, and the file has to be closed
// first so that its whole content is on disk.
TEST(LayoutFile, LargeFilesAreRefusedUnread)
{
    const QString path = QDir::temp().filePath("kestro-layout-large.lof");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<Layout><layoutname>");
    file.write(QByteArray(5 * 1024 * 1024, 'x'));
    file.write("</layoutname></Layout>");
    file.close();
    LayoutParser parser;
    EXPECT_FALSE(parser.parse(path));
    EXPECT_TRUE(parser.errorString().contains("not read")) << parser.errorString().toStdString();
    QFile::remove(path);
}

// The folder comes from a macro that has to be defined when compiling. Asking for at least five
// files keeps a wrong or empty folder from passing with nothing checked. A seed that does not
// parse still passes if the parser gives a reason.
TEST(LayoutFile, TheSeedFilesHoldTheRoundTrip)
{
    const QDir seeds(KESTRO_LAYOUT_SEEDS);
    const QStringList names = seeds.entryList(QDir::Files);
    ASSERT_GE(names.size(), 5);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(seeds.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(kestro::test::layoutRoundTripHolds(bytes));
        EXPECT_TRUE(kestro::test::layoutMiniatureDraws(bytes));
    }
}

} // namespace

/*
 * Turns a layout into XML bytes and reads such XML back into a new layout. Writing builds a DOM
 * tree in which every text passes through one helper that replaces characters XML cannot hold.
 * Reading streams through the elements, collects the text of each and assigns it when the element
 * closes, either to the layout or to the item then being filled. The result is handed out only
 * after the whole document was read without error, and is fetched with layout() after a successful
 * parse().
 */
#include "workspace/LayoutFile.h"

#include "os/file/LogFile.h"
#include "workspace/Layout.h"
#include "workspace/LayoutItem.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace
{

// Must stay the mirror of componentTypeOf(): a type added to only one of them is written or read
// as 0.
const char* componentTypeText(int gearType)
{
    switch (gearType) {
    case 1:
        return "PLAYER";
    case 2:
        return "MIXER";
    case 3:
        return "BROWSER";
    case 4:
        return "EFFECTS";
    default:
        return "DUMMY";
    }
}

// The match is exact, with case and surrounding blanks included. "DUMMY" needs no branch, as it
// ends at 0 like an unknown word.
int componentTypeOf(const QString& text)
{
    if (text == QLatin1String("PLAYER"))
        return 1;
    if (text == QLatin1String("MIXER"))
        return 2;
    if (text == QLatin1String("BROWSER"))
        return 3;
    if (text == QLatin1String("EFFECTS"))
        return 4;
    return 0;
}

// Text XML 1.0 can hold: controls other than tab, LF and CR, lone surrogates and U+FFFE/U+FFFF become U+FFFD.
QString xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // Tested before the lone surrogate case, since the halves of a valid pair are surrogates
        // too. D83D followed by DE00 is copied whole, and the extra step of `i` skips the second
        // half; D83D alone becomes U+FFFD.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
        } else if (c.isSurrogate() || (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF) {
            out.append(QChar(0xFFFD));
        } else {
            out.append(c);
        }
    }
    return out;
}

void appendText(QDomDocument& document, QDomElement& parent, const char* name, const QString& text)
{
    QDomElement element = document.createElement(QLatin1String(name));
    element.appendChild(document.createTextNode(xmlSafe(text)));
    parent.appendChild(element);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString numberText(double value)
{
    // Six significant digits, independent of the locale: a third is written as 0.333333, so a
    // value read back can differ slightly from the one saved.
    return QString::number(value, 'g', 6);
}

double numberOf(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

int integerOf(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Text that overflows an int, such as "3000000000", or has a fraction, such as "1.5", fails to
    // convert and gives 0.
    return ok ? value : 0;
}

// A window's place and size are fractions of the workspace: a value outside 0..1 (a crafted or damaged file) is
// bounded into it, so that nothing downstream has to scale a huge or negative number. True when one was.
bool boundFractions(LayoutItem& item)
{
    bool bounded = false;
    // Each value is bounded by itself: x 1.2 becomes 1 and width -0.1 becomes 0, but x 0.9 with
    // width 0.5 stays, although the sum passes the right edge. The flag stays set once one value
    // was changed.
    const auto bound = [&bounded](double value) {
        const double inside = std::clamp(value, 0.0, 1.0);
        bounded = bounded || inside != value;
        return inside;
    };
    item.setX(bound(item.x()));
    item.setY(bound(item.y()));
    item.setWidth(bound(item.width()));
    item.setHeight(bound(item.height()));
    return bounded;
}

} // namespace

QByteArray layoutToBytes(const Layout& layout)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Layout"));
    document.appendChild(root);
    appendText(document, root, "version", QString::number(layout.version()));
    appendText(document, root, "layoutname", layout.name());
    appendText(document, root, "layoutid", layout.id().toString(QUuid::WithBraces));
    appendText(document, root, "layoutlocked", boolText(layout.isLocked()));

    // By z, lowest first; equal z in the reverse of the list order.
    QList<LayoutItem*> items = layout.items();
    // Works on a copy, so the layout's own order is untouched. The stable sort keeps the reversed
    // order among equals: A (z 1), B (z 0), C (z 1) is reversed to C, B, A and sorted to B, C, A.
    std::reverse(items.begin(), items.end());
    std::stable_sort(items.begin(), items.end(),
                     [](const LayoutItem* a, const LayoutItem* b) { return a->z() < b->z(); });

    for (const LayoutItem* item : items) {
        QDomElement settings = document.createElement(QStringLiteral("componentsettings"));
        appendText(document, settings, "componenttype", QLatin1String(componentTypeText(item->gearType())));
        appendText(document, settings, "componentname", item->name());
        appendText(document, settings, "componentx", numberText(item->x()));
        appendText(document, settings, "componenty", numberText(item->y()));
        appendText(document, settings, "componentz", QString::number(item->z()));
        appendText(document, settings, "componentwidth", numberText(item->width()));
        appendText(document, settings, "componentheight", numberText(item->height()));
        appendText(document, settings, "componenttitlebarvisible", boolText(item->titlebarVisible()));
        appendText(document, settings, "componentoutput", item->output());
        appendText(document, settings, "componenttypeindex", QString::number(item->typeIndex()));
        appendText(document, settings, "componentvisible", boolText(item->isVisible()));
        appendText(document, settings, "componentmaximized", boolText(item->isMaximized()));
        // Written as #rrggbb without alpha, so a colour read back is opaque.
        appendText(document, settings, "componentcolor", item->color().name(QColor::HexRgb));
        // The comma is the separator and is not escaped, so a subcomponent's name must not contain
        // one.
        appendText(document, settings, "subcomponents", item->subcomponents().join(QLatin1Char(',')));
        appendText(document, settings, "componentuuid", item->uuid());
        appendText(document, settings, "xfaderassignments", item->xfaderAssignments());
        root.appendChild(settings);
    }
    return document.toString(1).toUtf8();
}

LayoutParser::LayoutParser() = default;
// Defined here because the header only declares Layout, and the unique_ptr needs the full type to
// delete it.
LayoutParser::~LayoutParser() = default;

// Gives up ownership, so a second call returns null until another parse succeeds.
Layout* LayoutParser::layout()
{
    return layout_.release();
}

bool LayoutParser::parse(const QString& path)
{
    // Dropped before anything can fail, so that a failed open does not leave the layout of an
    // earlier parse behind.
    layout_.reset();
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("%1: %2").arg(name, file.errorString());
        return false;
    }
    if (file.size() > kMaxFileBytes) {
        error_ = QStringLiteral("%1: larger than %2 bytes, not read").arg(name).arg(kMaxFileBytes);
        return false;
    }
    return parse(file, path);
}

bool LayoutParser::parse(QIODevice& device, const QString& path)
{
    layout_.reset();
    error_.clear();
    // Repeated from the path overload because callers can also enter here with a device of their
    // own.
    if (device.size() > kMaxFileBytes) {
        error_ =
            QStringLiteral("%1: larger than %2 bytes, not read").arg(QFileInfo(path).fileName()).arg(kMaxFileBytes);
        return false;
    }
    // Built in a local and moved to `layout_` only at the end; an early return frees it with the
    // items it has adopted.
    auto layout = std::make_unique<Layout>();
    layout->setFilePath(path);
    // Set only while a "componentsettings" element is open, which is how the end tags below know
    // whether an item can take their text.
    std::unique_ptr<LayoutItem> item;
    QString text;

    QXmlStreamReader reader(&device);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // Drops the indentation and any parent text before this tag, so an end tag sees only
            // text that belongs to its element.
            text.clear();
            if (reader.name() == QLatin1String("componentsettings"))
                item = std::make_unique<LayoutItem>();
            break;
        case QXmlStreamReader::Characters:
            text += reader.text(); // an element's text may come in several pieces (entities, long texts)
            break;
        case QXmlStreamReader::EndElement: {
            // Values are assigned at the end tag because only then is the text complete. The names
            // of the layout's own fields are compared first, at whatever depth they occur.
            const auto name = reader.name();
            if (name == QLatin1String("version"))
                layout->setVersion(integerOf(text));
            else if (name == QLatin1String("layoutname"))
                layout->setName(text);
            else if (name == QLatin1String("layoutid"))
                layout->setId(QUuid::fromString(text.trimmed()));
            else if (name == QLatin1String("layoutlocked"))
                layout->setLocked(text == QLatin1String("true"));
            else if (name == QLatin1String("componentsettings")) {
                // Null when blocks are nested: the inner start tag replaces the outer item, the
                // inner end tag hands the new one over, and the outer end tag finds nothing left.
                if (item) {
                    if (boundFractions(*item))
                        log_message("LayoutParser: ",
                                    "%s: the geometry of window %d lies outside the workspace; "
                                    "bounded to it",
                                    qUtf8Printable(QFileInfo(path).fileName()),
                                    static_cast<int>(layout->items().size()) + 1);
                    // The raw pointer is not lost: the item has no owner yet, so addItem() makes
                    // the layout its owner. The log above adds 1 to the count because this happens
                    // after it.
                    layout->addItem(item.release());
                }
            } else if (item) {
                if (name == QLatin1String("componenttype"))
                    item->setGearType(componentTypeOf(text));
                else if (name == QLatin1String("componentname"))
                    item->setName(text);
                else if (name == QLatin1String("componentx"))
                    item->setX(numberOf(text));
                else if (name == QLatin1String("componenty"))
                    item->setY(numberOf(text));
                else if (name == QLatin1String("componentz"))
                    item->setZ(integerOf(text));
                else if (name == QLatin1String("componentwidth"))
                    item->setWidth(numberOf(text));
                else if (name == QLatin1String("componentheight"))
                    item->setHeight(numberOf(text));
                else if (name == QLatin1String("componenttitlebarvisible"))
                    item->setTitlebarVisible(text == QLatin1String("true"));
                else if (name == QLatin1String("componentoutput"))
                    item->setOutput(text);
                else if (name == QLatin1String("componenttypeindex"))
                    item->setTypeIndex(integerOf(text));
                else if (name == QLatin1String("componentvisible"))
                    item->setVisible(text == QLatin1String("true"));
                else if (name == QLatin1String("componentmaximized"))
                    item->setMaximized(text == QLatin1String("true"));
                else if (name == QLatin1String("componentcolor"))
                    item->setColor(QColor::fromString(text.trimmed()));
                else if (name == QLatin1String("subcomponents"))
                    item->setSubcomponents(text.split(QLatin1Char(',')));
                else if (name == QLatin1String("componentuuid"))
                    item->setUuid(text);
                else if (name == QLatin1String("xfaderassignments"))
                    item->setXfaderAssignments(text);
            }
            // Without this, the blanks between two elements would add to the text of the one just
            // closed.
            text.clear();
            break;
        }
        default:
            break;
        }
    }
    // atEnd() also turns true on an error, so leaving the loop does not prove success. A file cut
    // off in the middle ends up here.
    if (reader.hasError()) {
        error_ = QStringLiteral("%1:%2:%3: %4")
                     .arg(QFileInfo(path).fileName())
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber())
                     .arg(reader.errorString());
        return false;
    }
    // The setup above marked the layout dirty through addItem(); a layout just read has nothing to
    // save.
    layout->setDirty(false);
    layout_ = std::move(layout);
    return true;
}

#include "library/PListParser.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>

namespace
{

// One pass over the elements below the reader's position. Depth 1 is the document element; the root value (the
// document element's first child element) has depth 2 and is the only dict whose entries go to the sink.
class ElementReader
{
  public:
    ElementReader(QXmlStreamReader& xml, PListEntrySink* sink)
        : xml_(xml)
        , sink_(sink)
    {}

    [[nodiscard]] bool stopped() const { return stopped_; }

    QVariant element(int depth, bool rootValue = false)
    {
        if (!admit(depth))
            return {};
        const QStringView tag = xml_.name();
        if (tag == u"dict")
            return dict(depth, rootValue);
        if (tag == u"array")
            return array(depth);
        if (tag == u"string")
            return text(depth);
        if (tag == u"data")
            return QByteArray::fromBase64(text(depth).toUtf8());
        if (tag == u"integer")
            return text(depth).toInt();
        if (tag == u"real")
            return text(depth).toFloat();
        if (tag == u"true" || tag == u"false") {
            const bool value = tag == u"true";
            text(depth, false);
            return value;
        }
        if (tag == u"date")
            return QDateTime::fromString(text(depth), Qt::ISODate);
        const QString name = tag.toString();
        const QString content = text(depth);
        qDebug().noquote() << QStringLiteral("PListParser Warning: Invalid tag found: %1 %2").arg(name, content);
        return {};
    }

    // `entryOf`: the dict is an entry of the streamed value under that root key; the sink chooses its fields.
    QVariantMap dict(int depth, bool rootValue = false, const QString* entryOf = nullptr)
    {
        QVariantMap map;
        QString key;
        children(depth, [&](int childDepth) {
            if (xml_.name() == u"key") {
                key = text(childDepth);
                return;
            }
            if (key.isEmpty() || (entryOf != nullptr && !sink_->readsField(*entryOf, key))) {
                text(childDepth, false);
                return;
            }
            if (rootValue && sink_ != nullptr) {
                sink_->restart(key);
                const QString tag = xml_.name().toString();
                if (sink_->streams(key, tag)) {
                    map.remove(key);
                    if (admit(childDepth))
                        stream(key, tag == u"dict", childDepth);
                    return;
                }
            }
            map.insert(key, element(childDepth));
        });
        return map;
    }

    QVariantList array(int depth)
    {
        QVariantList list;
        children(depth, [&](int childDepth) { list.append(element(childDepth)); });
        return list;
    }

    // The text of the element and of everything inside it, up to its end tag; with `keep` false it is only read past.
    QString text(int depth, bool keep = true)
    {
        if (!admit(depth))
            return {};
        QString content;
        int level = depth;
        while (!xml_.atEnd() && !xml_.hasError()) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::Characters:
                if (keep)
                    content += xml_.text();
                break;
            case QXmlStreamReader::StartElement:
                if (!admit(++level))
                    return {};
                break;
            case QXmlStreamReader::EndElement:
                if (level == depth)
                    return content;
                --level;
                break;
            case QXmlStreamReader::EntityReference:
                refuseEntity();
                return {};
            default:
                break;
            }
        }
        return {};
    }

    // The document element: its first child element is the value, the others are read past.
    QVariant document()
    {
        QVariant value;
        bool first = true;
        children(1, [&](int childDepth) {
            if (first)
                value = element(childDepth, true);
            else
                text(childDepth, false);
            first = false;
        });
        return value;
    }

    void refuseEntity()
    {
        xml_.raiseError(QStringLiteral("Entity references other than XML's own are not accepted"));
    }

  private:
    bool admit(int depth)
    {
        if (depth <= PListParser::kMaxDepth)
            return true;
        xml_.raiseError(QStringLiteral("Elements nested deeper than %1 levels").arg(PListParser::kMaxDepth));
        return false;
    }

    // Calls `onChild` for each child element (the reader on its start tag, which `onChild` reads to its end tag);
    // returns at the element's own end tag or on an error.
    template <typename OnChild>
    void children(int depth, OnChild&& onChild)
    {
        while (!xml_.atEnd() && !xml_.hasError()) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::StartElement:
                onChild(depth + 1);
                break;
            case QXmlStreamReader::EndElement:
                return;
            case QXmlStreamReader::EntityReference:
                refuseEntity();
                return;
            default:
                break;
            }
        }
    }

    // Hands the entries of the dict or array at `depth` to the sink, one at a time.
    void stream(const QString& rootKey, bool isDict, int depth)
    {
        QString key;
        children(depth, [&](int childDepth) {
            if (sink_->stopRequested()) {
                stopped_ = true;
                xml_.raiseError(QStringLiteral("Stopped"));
                return;
            }
            if (isDict && xml_.name() == u"key") {
                key = text(childDepth);
                return;
            }
            if (isDict && key.isEmpty()) {
                text(childDepth, false);
                return;
            }
            QVariant value;
            if (xml_.name() == u"dict") {
                if (admit(childDepth))
                    value = dict(childDepth, false, &rootKey);
            } else {
                value = element(childDepth);
            }
            if (!xml_.hasError())
                sink_->entry(rootKey, isDict ? key : QString(), std::move(value));
        });
    }

    QXmlStreamReader& xml_;
    PListEntrySink* sink_;
    bool stopped_ = false;
};

} // namespace

QVariant PListParser::parse(QIODevice* device, PListEntrySink* sink, bool* ok, PListError* error,
                            const PListOrigin* origin) const
{
    if (ok != nullptr)
        *ok = false;
    QXmlStreamReader xml;
    if (device != nullptr)
        xml.setDevice(device);
    xml.setNamespaceProcessing(false);
    ElementReader reader(xml, sink);
    QVariant value;
    bool rootSeen = false;
    while (!xml.atEnd() && !xml.hasError()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // A document type names its definition and is otherwise ignored; declared entities could expand
            // without bound or point outside the file.
            if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty())
                xml.raiseError(QStringLiteral("Entity and notation declarations are not accepted"));
            break;
        case QXmlStreamReader::EntityReference:
            reader.refuseEntity();
            break;
        case QXmlStreamReader::StartElement: {
            rootSeen = true;
            const QXmlStreamAttributes attributes = xml.attributes();
            if (attributes.hasAttribute(QStringLiteral("version")) && attributes.value(QStringLiteral("version")) != u"1.0")
                qDebug("PListParser Warning: plist is using an unknown format version, parsing might fail "
                       "unexpectedly");
            value = reader.document();
            break;
        }
        default:
            break;
        }
    }
    if (reader.stopped())
        return QVariantMap();
    if (xml.hasError() || !rootSeen) {
        // The reader counts lines from 1 and the columns before its position; people count the column from 1.
        qint64 line = xml.lineNumber();
        qint64 column = xml.columnNumber() + 1;
        if (origin != nullptr) {
            if (line <= 1)
                column = origin->column + std::max<qint64>(0, column - 1 - origin->prefixChars);
            line = origin->line + std::max<qint64>(0, line - 1);
        }
        qDebug("PListParser Warning: Could not parse PList file!");
        qDebug().noquote() << QStringLiteral("Error message: ") + xml.errorString();
        qDebug().noquote() << QStringLiteral("Error line: %1").arg(line);
        qDebug().noquote() << QStringLiteral("Error column: %1").arg(column - 1);
        if (error != nullptr) {
            error->message = xml.hasError() ? xml.errorString() : QStringLiteral("No root element");
            error->line = line;
            error->column = column;
        }
        return QVariantMap();
    }
    if (ok != nullptr)
        *ok = true;
    return value;
}

QVariant PListParser::parseElement(QXmlStreamReader& reader) const
{
    return ElementReader(reader, nullptr).element(1);
}

QVariantMap PListParser::parseDict(QXmlStreamReader& reader) const
{
    return ElementReader(reader, nullptr).dict(1);
}

QVariantList PListParser::parseArray(QXmlStreamReader& reader) const
{
    return ElementReader(reader, nullptr).array(1);
}

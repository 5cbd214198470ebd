#include "common/JsonReader.h"

#include <QVariantList>

namespace common
{

namespace
{

constexpr QChar kEnd = QChar(0xFFFF); // returned past the end of the text; matches no rule of the grammar

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// One pass over the text, one UTF-16 unit at a time, with a step back of one unit.
class Parser
{
  public:
    explicit Parser(const QString& text)
        : text_(text)
    {}

    // The members of an object whose "{" was read, into `map`; `depth` counts the object and the containers it lies
    // in. Arrays alike, after their "[".
    bool object(QVariantMap& map, int depth);

    QChar read() { return pos_ < text_.size() ? text_[pos_++] : (++pos_, kEnd); }

  private:
    void stepBack() { --pos_; }
    bool atEnd() const { return pos_ >= text_.size(); }
    void skipWhitespace()
    {
        while (!atEnd() && text_[pos_].isSpace())
            ++pos_;
    }
    // Up to, not including, the next quote of either kind, which is consumed; or up to the end of the text.
    QString quoted();
    bool array(QVariantList& list, int depth);
    // A value inside a container at `depth`; a container value opens depth + 1.
    bool value(QVariant& result, int depth);
    QVariant number();
    bool literal(QVariant& result);

    const QString& text_;
    qsizetype pos_ = 0;
};

QString Parser::quoted()
{
    const qsizetype start = pos_;
    while (!atEnd() && !isQuote(text_[pos_]))
        ++pos_;
    QString taken = text_.mid(start, pos_ - start);
    if (!atEnd())
        ++pos_;
    return taken;
}

bool Parser::object(QVariantMap& map, int depth)
{
    if (depth > JsonReader::kMaxDepth)
        return false;
    skipWhitespace();
    QChar c = read();
    if (c == u'}')
        return true;
    for (;;) {
        if (c != u'"')
            return false;
        const QString name = quoted();
        skipWhitespace();
        if (read() != u':')
            return false;
        skipWhitespace();
        QVariant member;
        if (!value(member, depth))
            return false;
        map.insert(name, member);
        skipWhitespace();
        c = read();
        if (c != u',' && c != u'}')
            return false;
        skipWhitespace();
        if (c == u'}')
            return true;
        c = read();
    }
}

bool Parser::array(QVariantList& list, int depth)
{
    if (depth > JsonReader::kMaxDepth)
        return false;
    skipWhitespace();
    if (read() == u']')
        return true;
    stepBack();
    for (;;) {
        QVariant element;
        if (!value(element, depth))
            return false;
        list.append(element);
        skipWhitespace();
        const QChar c = read();
        if (c != u',' && c != u']')
            return false;
        skipWhitespace();
        if (c == u']')
            return true;
    }
}

bool Parser::value(QVariant& result, int depth)
{
    const QChar c = read();
    if (c.isDigit() || c == u'-') {
        stepBack();
        result = number();
        return true;
    }
    if (isQuote(c)) {
        result = quoted();
        return true;
    }
    if (c == u'[') {
        QVariantList list;
        if (!array(list, depth + 1))
            return false;
        result = list;
        return true;
    }
    if (c == u'{') {
        QVariantMap map;
        if (!object(map, depth + 1))
            return false;
        result = map;
        return true;
    }
    if (c == u't' || c == u'f' || c == u'n') {
        stepBack();
        return literal(result);
    }
    return false;
}

QVariant Parser::number()
{
    const qsizetype start = pos_;
    while (!atEnd()) {
        const QChar c = text_[pos_];
        if (!c.isDigit() && c != u'e' && c != u'+' && c != u'-' && c != u'.')
            break;
        ++pos_;
    }
    const QString digits = text_.mid(start, pos_ - start);
    bool ok = false;
    if (digits.contains(u'e') || digits.contains(u'.')) {
        // A text that does not convert reads as 0, as for integers (Qt would give an infinity on overflow, which the
        // writer cannot write back).
        const double d = digits.toDouble(&ok);
        return ok ? d : 0.0;
    }
    const int i = digits.toInt(&ok, 10);
    return ok ? i : 0;
}

bool Parser::literal(QVariant& result)
{
    const qsizetype start = pos_;
    while (!atEnd() && text_[pos_] != u',' && text_[pos_] != u']' && text_[pos_] != u'}')
        ++pos_;
    const QStringView word = QStringView(text_).mid(start, pos_ - start);
    if (word == u"true")
        result = true;
    else if (word == u"false")
        result = false;
    else if (word == u"null")
        result = QVariant();
    else
        return false;
    return true;
}

} // namespace

bool JsonReader::parse(const QString& text, QVariantMap& result)
{
    Parser parser(text);
    if (parser.read() != u'{')
        return false;
    return parser.object(result, 1);
}

} // namespace common

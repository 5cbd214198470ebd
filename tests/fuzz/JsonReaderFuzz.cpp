// libFuzzer target for the JSON dialect's reader (built by `scripts/test --fuzz`).
//
// Any input (taken as UTF-8) must read without a crash, a sanitizer report or a stack overflow, however deep it
// nests. Whatever the reader accepts, the writer must turn into a text the reader accepts again with the same member
// names; after that one round the text no longer changes (the first round may turn an integral double into an int,
// and "null" into the empty string).

#include "common/JsonReader.h"
#include "common/JsonWriter.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

QString written(const QVariantMap& map)
{
    QString text;
    common::JsonWriter::serialize(map, text);
    return text;
}

[[noreturn]] void fail(const char* what, const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", what, qUtf8Printable(text));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QVariantMap first;
    if (!common::JsonReader::parse(input, first))
        return 0;

    const QString firstText = written(first);
    QVariantMap second;
    if (!common::JsonReader::parse(firstText, second) || second.keys() != first.keys())
        fail("an accepted text does not read back after writing", firstText);

    const QString secondText = written(second);
    QVariantMap third;
    if (!common::JsonReader::parse(secondText, third) || written(third) != secondText)
        fail("the written text still changes after one round", secondText);
    return 0;
}

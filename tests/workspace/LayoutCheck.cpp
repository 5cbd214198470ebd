/*
 * Turns arbitrary bytes into a yes or no answer about the layout code, without test macros. Both
 * checks parse from a buffer in memory and own the layout the parser hands over; one then writes
 * and reparses it in a loop, the other draws it. Input is copied first because QBuffer works on a
 * QByteArray it can modify.
 */
#include "workspace/LayoutCheck.h"

#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/LayoutMiniature.h"

#include <QBuffer>

#include <memory>

namespace kestro::test
{

bool layoutRoundTripHolds(const QByteArray& bytes)
{
    QByteArray input = bytes;
    QBuffer device(&input);
    device.open(QIODevice::ReadOnly);
    LayoutParser parser;
    if (!parser.parse(device, QStringLiteral("input.lof")))
        return !parser.errorString().isEmpty();
    std::unique_ptr<Layout> layout(parser.layout());
    QByteArray writes[3];
    for (QByteArray& written : writes) {
        written = layoutToBytes(*layout);
        QByteArray copy = written;
        QBuffer again(&copy);
        again.open(QIODevice::ReadOnly);
        if (!parser.parse(again, QStringLiteral("written.lof")))
            return false;
        layout.reset(parser.layout());
    }
    // Swapping equal-z items moves text but adds none, so the second write must match the first in
    // length even when its bytes differ.
    return writes[2] == writes[0] && writes[1].size() == writes[0].size();
}

bool layoutMiniatureDraws(const QByteArray& bytes)
{
    QByteArray input = bytes;
    QBuffer device(&input);
    device.open(QIODevice::ReadOnly);
    LayoutParser parser;
    if (!parser.parse(device, QStringLiteral("input.lof")))
        return true;
    const std::unique_ptr<Layout> layout(parser.layout());
    for (const QSize size : {QSize(32, 32), QSize(1, 1), QSize(3, 200)}) {
        for (const bool current : {true, false}) {
            if (drawLayoutMiniature(layout->items(), size, current).size() != size)
                return false;
        }
    }
    return true;
}

} // namespace kestro::test

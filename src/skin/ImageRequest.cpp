/*
 * Splits an id such as "play?color=red&x=1" into the name "play" and its options; percent-encoding
 * stays in the values for the caller to decode.
 */
#include "skin/ImageRequest.h"

#include <QStringList>

namespace sw::application
{

ImageRequest ImageRequest::parse(const QString& id)
{
    ImageRequest request;
    const QStringList parts = id.split(QLatin1Char('?'), Qt::KeepEmptyParts);
    request.name = parts.value(0);
    if (parts.size() < 2)
        return request;
    const QStringList pieces = parts.at(1).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QStringList keyValue = piece.split(QLatin1Char('='), Qt::SkipEmptyParts);
        // "a=b=c" splits into three parts and "a=" into one, so either ends the loop.
        if (keyValue.size() != 2 || keyValue.at(0).isEmpty())
            break;
        request.options.insert(keyValue.at(0), keyValue.at(1));
    }
    return request;
}

} // namespace sw::application

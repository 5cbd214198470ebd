/*
 * Offers a URL list that is worked out on demand: while a source function is pending, the formats
 * claim text/uri-list, and the first retrieval of that format runs the function and stores its
 * result as ordinary URLs.
 */
#include "library/BrowserMimeData.h"

#include <QUrl>

namespace
{
const QString kUriList = QStringLiteral("text/uri-list");
}

BrowserMimeData::BrowserMimeData() = default;

BrowserMimeData::~BrowserMimeData() = default;

void BrowserMimeData::setUrlSource(std::function<QList<QUrl>()> source)
{
    urlSource_ = std::move(source);
}

void BrowserMimeData::resolveUrls() const
{
    if (!urlSource_)
        return;
    // The source is emptied before it is called, so a query made while it runs cannot start it
    // again.
    const QList<QUrl> urls = std::exchange(urlSource_, {})();
    const_cast<BrowserMimeData*>(this)->setUrls(urls);
}

QStringList BrowserMimeData::formats() const
{
    QStringList list = QMimeData::formats();
    if (urlSource_ && !list.contains(kUriList))
        list.prepend(kUriList);
    return list;
}

bool BrowserMimeData::hasFormat(const QString& mimeType) const
{
    return (urlSource_ && mimeType == kUriList) || QMimeData::hasFormat(mimeType);
}

QVariant BrowserMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == kUriList)
        resolveUrls();
    return QMimeData::retrieveData(mimeType, type);
}

/*
 * Maps an image id to a file path and decodes the first attached picture in that file's ID3v2 tag.
 * requestImage completes the path and coverOf does the reading, giving a null image at the first
 * check that fails.
 */
#include "library/CoverArtImageProvider.h"

#include "common/FileNames.h"

#include <QFile>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

namespace sw::application
{

CoverArtImageProvider::CoverArtImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading)
{}

CoverArtImageProvider::~CoverArtImageProvider() = default;

QImage CoverArtImageProvider::requestImage(const QString& id, QSize* /*size*/, const QSize& /*requestedSize*/)
{
    if (id.isEmpty())
        return {};
    return coverOf(id.startsWith(QLatin1Char('/')) ? id : QLatin1Char('/') + id);
}

QImage CoverArtImageProvider::coverOf(const QString& path)
{
    QImage image;
    if (path.isEmpty() || !common::fileStatus(path).exists)
        return image;
    const QByteArray name = common::encodeFileName(path); // a name that is not UTF-8 too
    TagLib::MPEG::File file(name.constData(), true, TagLib::AudioProperties::Average);
    // ID3v2Tag() is dereferenced below, so the tag's presence is settled first.
    if (!file.isValid() || !file.hasID3v2Tag())
        return image;
    const TagLib::ID3v2::FrameList frames = file.ID3v2Tag()->frameListMap()["APIC"];
    if (frames.isEmpty())
        return image;
    // The list holds base frame pointers; the cast yields null for a frame of another class.
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
    if (picture == nullptr)
        return image;
    const TagLib::ByteVector data = picture->picture();
    // The image stays null when the bytes do not decode.
    image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()));
    return image;
}

} // namespace sw::application

#include "library/TrackTags.h"

#include "common/FileNames.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <exception>

namespace
{

QString toQString(const TagLib::String& text)
{
    // Cut before the conversion, so that a text of megabytes is not copied whole. TagLib counts UTF-16 units: the cut
    // goes before a pair whose second half lies past it.
    unsigned length = text.size();
    if (length > static_cast<unsigned>(kMaxTagTextLength)) {
        length = kMaxTagTextLength;
        if (const wchar_t last = text[length - 1]; last >= 0xD800 && last <= 0xDBFF)
            --length;
    }
    QString result = QString::fromUtf8((length < text.size() ? text.substr(0, length) : text).toCString(true));
    if (result.size() > kMaxTagTextLength) {
        result.truncate(kMaxTagTextLength);
        if (result.back().isHighSurrogate())
            result.chop(1);
    }
    return result;
}

// The tag's seven fields in the reader's order.
void readTag(const TagLib::Tag& tag, TrackTags& tags)
{
    tags.artist = toQString(tag.artist());
    tags.title = toQString(tag.title());
    tags.album = toQString(tag.album());
    tags.year = static_cast<int>(tag.year());
    tags.comment = toQString(tag.comment());
    tags.trackNumber = static_cast<int>(tag.track());
    tags.genre = toQString(tag.genre());
}

// The first frame's text of each of the four frames, from an ID3v2 tag the file already has (none is created).
void readId3v2Frames(const QByteArray& fileName, TrackTags& tags)
{
    TagLib::MPEG::File file(fileName.constData(), false, TagLib::AudioProperties::Average);
    if (!file.isValid() || !file.hasID3v2Tag())
        return;
    const TagLib::ID3v2::Tag* id3 = file.ID3v2Tag(false);
    if (id3 == nullptr)
        return;
    const TagLib::ID3v2::FrameListMap& frames = id3->frameListMap();
    const struct
    {
        const char* id;
        std::optional<QString> TrackTags::*field;
    } wanted[] = {
        {"TPE4", &TrackTags::remixer},
        {"TCOM", &TrackTags::composer},
        {"TPUB", &TrackTags::label},
        {"TIT1", &TrackTags::grouping},
    };
    for (const auto& frame : wanted) {
        const auto found = frames.find(TagLib::ByteVector(frame.id, 4));
        if (found != frames.end() && !found->second.isEmpty())
            tags.*frame.field = toQString(found->second.front()->toString());
    }
}

} // namespace

TrackTags readTrackTags(const QString& path)
{
    TrackTags tags;
    if (path.isEmpty())
        return tags;
    // The system's bytes of the name, also for a name that is not UTF-8 (FileNames.h).
    const QByteArray fileName = common::encodeFileName(path);
    // An exception (memory running out inside TagLib) ends a step; what the step read before it stays.
    try {
        TagLib::FileRef file(fileName.constData(), true, TagLib::AudioProperties::Average);
        if (!file.isNull()) {
            const TagLib::AudioProperties* properties = file.audioProperties();
            try {
                // A tag without a single value is no reading of the user's tags (a damaged file, stray bytes that
                // look like a frame): what is stored stays.
                if (const TagLib::Tag* tag = file.tag(); tag != nullptr && !tag->isEmpty())
                    readTag(*tag, tags);
            } catch (const std::exception&) {
            }
            // Properties without a sample rate describe no audio: the stored length stays.
            if (properties != nullptr && properties->sampleRate() > 0)
                tags.length = properties->lengthInSeconds();
        }
    } catch (const std::exception&) {
    }
    if (common::fileStatus(path).isFile)
        tags.fileName = common::displayFileName(path.section(QLatin1Char('/'), -1));
    if (path.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) {
        try {
            readId3v2Frames(fileName, tags);
        } catch (const std::exception&) {
        }
    }
    return tags;
}

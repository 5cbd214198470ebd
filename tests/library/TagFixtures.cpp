/*
 * Makes short audio files with known tags for tests. The sound is written first, either straight
 * in the target format or through a temporary WAV that an encoder turns into MP3 or AAC; the
 * finished file is then opened again with TagLib and tagged. The first step that fails ends the
 * chain with false.
 */
#include "TagFixtures.h"

#include "engine/decoder/DecoderTestSupport.h"
#include "support/AudioFixtures.h"

#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>

#include <cstdio>
#include <cstdlib>

namespace kestro::test
{

namespace
{

TagLib::String utf8(const std::string& text)
{
    return TagLib::String(text, TagLib::String::UTF8);
}

// Works on TagLib's base class, so the ID3v2 tag of an MP3 and the tag FileRef finds in other
// formats are filled alike. A year or track of 0, the default, means no value to TagLib.
void setCommon(TagLib::Tag& tag, const FixtureTags& tags)
{
    tag.setArtist(utf8(tags.artist));
    tag.setTitle(utf8(tags.title));
    tag.setAlbum(utf8(tags.album));
    tag.setYear(tags.year);
    tag.setComment(utf8(tags.comment));
    tag.setTrack(tags.track);
    tag.setGenre(utf8(tags.genre));
}

bool tagMp3(const std::string& path, const FixtureTags& tags)
{
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid())
        return false;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    setCommon(*tag, tags);
    const struct
    {
        const char* id;
        const std::string& text;
    } frames[] = {{"TPE4", tags.remixer}, {"TCOM", tags.composer}, {"TPUB", tags.label}, {"TIT1", tags.grouping}};
    for (const auto& frame : frames) {
        if (frame.text.empty())
            continue;
        // Four bytes are taken from the id, without its terminating zero. The tag owns the frame
        // once it is added, so nothing deletes it here.
        auto* made = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(frame.id, 4), TagLib::String::UTF8);
        made->setText(utf8(frame.text));
        tag->addFrame(made);
    }
    // Writes the ID3v2 tag alone and strips other kinds, so a reader cannot get the values from a
    // second tag.
    return file.save(TagLib::MPEG::File::ID3v2, true);
}

bool encodeM4a(const std::string& wavPath, const std::string& m4aPath)
{
    // "-y" and "-nostdin" keep ffmpeg from waiting for an answer during a test run; "-map_metadata
    // -1" keeps the source's metadata out of the untagged file.
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + wavPath +
                                "' -map_metadata -1 -c:a aac -b:a 128k '" + m4aPath + "'";
    return std::system(command.c_str()) == 0;
}

} // namespace

const char* formatName(TaggedFormat format)
{
    switch (format) {
    case TaggedFormat::Wav:
        return "wav";
    case TaggedFormat::Flac:
        return "flac";
    case TaggedFormat::Ogg:
        return "ogg";
    case TaggedFormat::Mp3:
        return "mp3";
    case TaggedFormat::M4a:
        return "m4a";
    }
    return "";
}

bool writeUntaggedAudio(const std::string& path, TaggedFormat format)
{
    AudioSpec spec;
    switch (format) {
    case TaggedFormat::Wav:
        spec.format = AudioFormat::Wav;
        break;
    case TaggedFormat::Flac:
        spec.format = AudioFormat::Flac;
        break;
    case TaggedFormat::Ogg:
        spec.format = AudioFormat::Ogg;
        break;
    case TaggedFormat::Mp3:
    case TaggedFormat::M4a: {
        // For "a.mp3" the source is "a.mp3.source.wav", next to the target. The encoder runs only
        // if the sine was written, and the source is removed either way.
        const std::string wav = path + ".source.wav";
        const bool made = writeSine(wav, kFixtureSeconds, 440.0) &&
                          (format == TaggedFormat::Mp3 ? encodeMp3(wav, path) : encodeM4a(wav, path));
        std::remove(wav.c_str());
        return made;
    }
    }
    return writeSine(path, kFixtureSeconds, 440.0, spec);
}

bool writeTaggedAudio(const std::string& path, TaggedFormat format, const FixtureTags& tags)
{
    if (!writeUntaggedAudio(path, format))
        return false;
    // MP3 takes its own path because the frames for remixer, composer, label and grouping have no
    // setter in TagLib's common interface.
    if (format == TaggedFormat::Mp3)
        return tagMp3(path, tags);
    TagLib::FileRef file(path.c_str(), false);
    if (file.isNull() || file.tag() == nullptr)
        return false;
    setCommon(*file.tag(), tags);
    return file.save();
}

} // namespace kestro::test

/*
 * Builds the populated container the track-data tests write and read back, and wraps the parser
 * for work on bytes in memory. fullContainer fills a container that the caller owns; fileWith
 * consumes one and returns its file bytes, which parseBytes can load into another parser. Beat
 * positions go through a double-buffered vector, so setBeats and beatsOf hide its edit, commit and
 * reader steps.
 */
#include "TrackDataFixtures.h"

namespace kestro::test::trackdata
{

using engine::tools::IxoFileBeat;
using engine::tools::IxoFileContainer;
using engine::tools::IxoFileParser;
using engine::tools::IxoFileWave;

std::unique_ptr<IxoFileContainer> fullContainer(int beats, bool withWave, int sections)
{
    auto container = std::make_unique<IxoFileContainer>();
    container->setGuid(String(kGuid));
    container->setDurationSamples(13'230'000);
    container->setLengthSamples(6'615'000);
    container->setChannels(2);
    container->setSamplerate(44'100);
    container->setCuePoint(22'050);
    container->setHotcue(0, 44'100);
    // This position does not fit in 32 bits, so a path that narrows it would show up.
    container->setHotcue(3, 1'234'567'890'123);
    // Set and then cleared, so that the slot has held a value before it becomes empty.
    container->setHotcue(9, 7);
    container->clearHotcue(9);
    container->setText(0, String::fromUtf8("Caf\xC3\xA9 Ensemble", 14));
    container->setText(1, String::fromUtf8("Track \xF0\x9F\x8E\xB5", 10)); // U+1F3B5: a surrogate pair
    container->setText(3, String("2011"));

    auto beat = std::make_unique<IxoFileBeat>();
    beat->setBpm(128.0f);
    std::vector<int64_t> positions;
    // 20,671 is the whole part of 44,100 * 60 / 128 = 20,671.875, the samples per beat at the
    // tempo set above.
    for (int i = 0; i < beats; ++i)
        positions.push_back(1'000 + 20'671 * static_cast<int64_t>(i));
    setBeats(*beat, positions);
    container->beatBlocks().push_back(std::move(beat));

    if (withWave) {
        auto wave = std::make_unique<IxoFileWave>();
        // One coarse entry covers 16 sections, rounded up: 64 sections give 79 / 16 = 4 entries,
        // 65 give 5, and 0 give none.
        const int coarse = (sections + 15) / 16;
        for (int i = 0; i < coarse; ++i) {
            wave->coarsePeaks().insert(wave->coarsePeaks().end(), {static_cast<uint8_t>(200 + i % 50), 40});
            wave->coarseColours().insert(wave->coarseColours().end(), {0xF8, static_cast<uint8_t>(i)});
        }
        for (int i = 0; i < sections; ++i) {
            // The modulo keeps maxima within 128 to 247 and minima within 8 to 127, so a maximum
            // is above its minimum for any section count.
            wave->sectionMaxima().push_back(static_cast<uint8_t>(128 + i % 120));
            wave->sectionMinima().push_back(static_cast<uint8_t>(127 - i % 120));
            // The colour bytes wrap at 256: section 37 gives 259, stored as 3.
            wave->sectionColourHigh().push_back(static_cast<uint8_t>(i * 7));
            wave->sectionColourLow().push_back(static_cast<uint8_t>(i * 13));
        }
        wave->state().push_back(2);
        container->waveBlocks().push_back(std::move(wave));
    }
    return container;
}

bool parseBytes(IxoFileParser& parser, const std::vector<uint8_t>& bytes)
{
    MemoryFile file(bytes);
    return parser.parse(file);
}

IxoFileContainer* firstContainer(IxoFileParser& parser)
{
    if (parser.blocks().empty())
        return nullptr;
    // The parser keeps ownership, so the pointer is good only while its block exists.
    return dynamic_cast<IxoFileContainer*>(parser.blocks().front().get());
}

std::vector<int64_t> beatsOf(IxoFileBeat& beat)
{
    const DoubleBufferedVector<int64_t>::Reader reader(beat.beats());
    return reader.list();
}

void setBeats(IxoFileBeat& beat, const std::vector<int64_t>& positions)
{
    beat.beats().beginEdit() = positions;
    beat.beats().commit();
}

std::vector<uint8_t> fileWith(std::unique_ptr<IxoFileContainer> container)
{
    // The container moves into this local parser and is destroyed with it; pointers a caller kept
    // into it are invalid afterwards.
    IxoFileParser parser;
    parser.blocks().push_back(std::move(container));
    return parser.fileBytes();
}

std::string utf8(const String& text)
{
    return text.c_str();
}

} // namespace kestro::test::trackdata

/*
 * Splices steady tracks into test tracks whose tempo grid breaks at a known place, and moves audio
 * to and from files through an ffmpeg child process. A join is built by concatenating interleaved
 * samples and shifting the second part's beats by the same distance in frames, so audio and beats
 * stay aligned. Positions are counted in frames and doubled only to index samples. The joins read
 * the first beats of their inputs unchecked, so the tracks must already have passed joinsTake.
 */
#include "platform/beats/MusicJoins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace kestro::test
{

std::vector<MusicJoin> joinSteadyMusic(const std::vector<SteadyMusic>& steady)
{
    std::vector<MusicJoin> joins;
    auto frames = [](const std::vector<float>& samples) { return samples.size() / 2; };
    for (size_t i = 0; i < std::min<size_t>(steady.size(), 3); ++i) {
        const SteadyMusic& a = steady[i];
        const double period = a.beats[1] - a.beats[0];
        const auto cut = static_cast<size_t>(0.55 * static_cast<double>(frames(a.samples)));
        // The 32 whole beats repeat music without moving the grid; the extra 0.25 makes the break.
        // At 120 BPM a beat is 22,050 frames, so the second part starts 711,112.5 frames before
        // the cut.
        const double back = 32.25 * period;
        // Leaves at least 16 beats ahead of the restart point, which also keeps the subtraction
        // below from going negative before its cast to size_t.
        if (static_cast<double>(cut) < back + 16.0 * period)
            continue;
        const auto from = static_cast<size_t>(static_cast<double>(cut) - back);
        MusicJoin c{a.name + " | itself, 1/4 beat off", {}, {}};
        c.track.samples.assign(a.samples.begin(), a.samples.begin() + static_cast<long>(2 * cut));
        c.track.samples.insert(c.track.samples.end(), a.samples.begin() + static_cast<long>(2 * from), a.samples.end());
        for (double b : a.beats)
            if (b < static_cast<double>(cut))
                c.track.beats.push_back(b);
        for (double b : a.beats) {
            if (b < static_cast<double>(from))
                continue;
            if (c.changes.empty())
                c.changes.push_back(b - static_cast<double>(from) + static_cast<double>(cut));
            c.track.beats.push_back(b - static_cast<double>(from) + static_cast<double>(cut));
        }
        joins.push_back(std::move(c));
    }
    // Pairs are disjoint, 0 with 1 and 2 with 3; a third track without a fourth is left out.
    for (size_t i = 0; i + 1 < std::min<size_t>(steady.size(), 4); i += 2) {
        for (const auto& [first, second] :
             {std::pair{&steady[i], &steady[i + 1]}, std::pair{&steady[i + 1], &steady[i]}}) {
            MusicJoin c{first->name + " | " + second->name, {}, {}};
            c.track.samples = first->samples;
            c.track.samples.insert(c.track.samples.end(), second->samples.begin(), second->samples.end());
            c.track.beats = first->beats;
            const auto offset = static_cast<double>(frames(first->samples));
            c.changes.push_back(second->beats.front() + offset);
            for (double b : second->beats)
                c.track.beats.push_back(b + offset);
            joins.push_back(std::move(c));
        }
    }
    return joins;
}

namespace
{

// `text` as one word of a shell command.
std::string quoted(const std::string& text)
{
    std::string word = "'";
    // A single quote closes the word, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

} // namespace

std::vector<float> decodeMusic(const std::string& file, int rate)
{
    const std::string command = "ffmpeg -v quiet -i " + quoted(file) + " -f f32le -acodec pcm_f32le -ac 2 -ar " +
                                std::to_string(rate) + " - 2>/dev/null";
    std::string raw;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        raw.append(buffer, n);
    pclose(pipe);
    // The division drops trailing bytes that do not fill a float.
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

bool reencode(const std::vector<float>& samples, const Reencoding& encoding, const std::string& file)
{
    // Raw samples carry no header, so the options before -i describe the input; those after it
    // shape the output.
    const std::string command = "ffmpeg -v quiet -y -f f32le -ar 44100 -ac 2 -i - -ar " +
                                std::to_string(kReencodedRate) + " " + encoding.options + " " + quoted(file) +
                                " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return false;
    const bool written = std::fwrite(samples.data(), sizeof(float), samples.size(), pipe) == samples.size();
    // pclose comes first so that it runs even after a short write; it also waits for ffmpeg to
    // finish.
    return pclose(pipe) == 0 && written;
}

} // namespace kestro::test

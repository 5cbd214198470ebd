// analyse_track: what analysis_processes times as one fresh process per file.
//
//   analyse_track FILE            the library's analysis of FILE from scratch, as the program's background analysis
//                                 runs it (engine::Analyzer, one analysis at a time: the decoder the cache opens, the
//                                 waveform and the beats fed block by block, the grid fit, the track-data file
//                                 written), the track-data file removed before and after; exit status 0 when the
//                                 analysis completed
//   analyse_track --decode FILE   the decoder the cache opens for FILE (an FFmpeg file is decoded whole while it
//                                 opens), then closed; exit status 0 when it opened
//
// Nothing is printed: the caller measures the process (wait4).
#include "AnalysisListener.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/cache/TrackDataPath.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderFactory.h"
#include "os/file/FileFunctions.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace
{

bool analyse(const String& track)
{
    os::file::deleteFile(engine::tools::trackDataPath(track));
    bool complete = false;
    {
        engine::Analyzer::Options options;
        options.processorCount = 2; // one analysis at a time
        engine::Analyzer analyzer(options);
        kestro::bench::AnalysisListener listener;
        analyzer.analyze(&listener, {track});
        complete = listener.wait();
    }
    os::file::deleteFile(engine::tools::trackDataPath(track));
    return complete;
}

bool decode(const String& track)
{
    const auto decoder = engine::decoder::createDecoder(track, nullptr);
    return decoder != nullptr && decoder->lastError().isEmpty() && decoder->audioStream()->length() > 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0)
        return decode(String(argv[2])) ? 0 : 1;
    if (argc == 2 && argv[1][0] != '-')
        return analyse(String(argv[1])) ? 0 : 1;
    return 2;
}

/*
 * Lets code call FFmpeg without linking against it: a single list of function names produces both
 * a table of typed pointers and, in the loader, the lookups that fill it. An opening decoder or
 * encoder first asks functions() for the table; once open it calls through ff(), for example
 * ff().av_packet_alloc(). The table is one per process and does not change once functions() has
 * returned it, so threads can read it without a lock. FFmpeg's headers supply the types and
 * declarations; they are C headers, hence the extern "C" around them.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace engine::decoder::ffmpeg
{

// The FFmpeg functions the FFmpeg decoder and encoder call, from FFmpeg's libraries loaded when the first of them is
// asked for. FFmpeg and the 130-odd libraries behind it (codecs for video, network protocols) take about 0.15 s of
// CPU to load; a process that reads only MP3, OGG, FLAC or WAV never loads them.
#define KESTRO_FFMPEG_FUNCTIONS(X)                                                                                     \
    X(av_channel_layout_copy)                                                                                          \
    X(av_channel_layout_default)                                                                                       \
    X(av_channel_layout_uninit)                                                                                        \
    X(av_dict_free)                                                                                                    \
    X(av_dict_get)                                                                                                     \
    X(av_dict_set)                                                                                                     \
    X(av_dump_format)                                                                                                  \
    X(av_frame_alloc)                                                                                                  \
    X(av_frame_free)                                                                                                   \
    X(av_frame_unref)                                                                                                  \
    X(av_free)                                                                                                         \
    X(av_get_packed_sample_fmt)                                                                                        \
    X(av_interleaved_write_frame)                                                                                      \
    X(av_malloc)                                                                                                       \
    X(av_packet_alloc)                                                                                                 \
    X(av_packet_free)                                                                                                  \
    X(av_packet_rescale_ts)                                                                                            \
    X(av_packet_unref)                                                                                                 \
    X(av_read_frame)                                                                                                   \
    X(av_realloc)                                                                                                      \
    X(av_rescale_rnd)                                                                                                  \
    X(av_write_trailer)                                                                                                \
    X(avcodec_alloc_context3)                                                                                          \
    X(avcodec_fill_audio_frame)                                                                                        \
    X(avcodec_find_decoder)                                                                                            \
    X(avcodec_find_encoder)                                                                                            \
    X(avcodec_free_context)                                                                                            \
    X(avcodec_get_name)                                                                                                \
    X(avcodec_open2)                                                                                                   \
    X(avcodec_parameters_from_context)                                                                                 \
    X(avcodec_parameters_to_context)                                                                                   \
    X(avcodec_receive_frame)                                                                                           \
    X(avcodec_receive_packet)                                                                                          \
    X(avcodec_send_frame)                                                                                              \
    X(avcodec_send_packet)                                                                                             \
    X(avformat_alloc_output_context2)                                                                                  \
    X(avformat_close_input)                                                                                            \
    X(avformat_find_stream_info)                                                                                       \
    X(avformat_free_context)                                                                                           \
    X(avformat_new_stream)                                                                                             \
    X(avformat_open_input)                                                                                             \
    X(avformat_write_header)                                                                                           \
    X(avio_closep)                                                                                                     \
    X(avio_open)                                                                                                       \
    X(swr_alloc_set_opts2)                                                                                             \
    X(swr_convert)                                                                                                     \
    X(swr_free)                                                                                                        \
    X(swr_init)

// One pointer per name in the list above, each member bearing the name of the function it points
// to. To call a further FFmpeg function, add its name to the list: the member here and the lookup
// in load() both follow from it. The name must be declared by a header included above and exported
// by one of the loaded libraries. A static inline function has no exported symbol, so listing one
// would make load() fail and functions() return null for the whole of FFmpeg.
struct Functions
{
// For av_free this gives a member av_free of type void (*)(void*), null until load() sets it.
// Taking the type from the header's declaration keeps the signature in step with the headers
// compiled against, which the cast in load() relies on, as dlsym() returns an untyped address. The
// operand of decltype is not evaluated, so naming the function leaves nothing for the linker to
// resolve. The leading :: names the global function, not the member.
#define KESTRO_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    // The list is expanded here into declarations and in load() into assignments, so the two
    // cannot drift apart. The helper macro is then undefined to keep it out of including files;
    // the list stays defined because load() needs it.
    KESTRO_FFMPEG_FUNCTIONS(KESTRO_FFMPEG_POINTER)
#undef KESTRO_FFMPEG_POINTER
};

// The functions, every one of them set; nullptr when a library or a function could not be loaded (logged once; the
// decoder and encoder then refuse to open). Loads on the first call, once per process; any thread.
[[nodiscard]] const Functions* functions();

// The functions, for a decoder or an encoder that is open (it checked functions() before it opened).
inline const Functions& ff()
{
    // There is no null check here: the dereference is valid only if functions() returns non-null.
    // One check before opening is enough, since the result is fixed by the first call and later
    // calls return the same pointer.
    return *functions();
}

} // namespace engine::decoder::ffmpeg

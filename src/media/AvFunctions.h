#pragma once

#include "platform/LibraryFunctions.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace Vorel {

// What the media code calls of ffmpeg's container reader, decoders and utilities.
#define VOREL_AV_FUNCTIONS(X)                                                                      \
    X(av_channel_layout_describe)                                                                  \
    X(av_dict_get)                                                                                 \
    X(av_find_best_stream)                                                                         \
    X(av_find_input_format)                                                                        \
    X(av_frame_alloc)                                                                              \
    X(av_frame_free)                                                                               \
    X(av_frame_unref)                                                                              \
    X(av_free)                                                                                     \
    X(av_freep)                                                                                    \
    X(av_get_sample_fmt_name)                                                                      \
    X(av_log_set_level)                                                                            \
    X(av_malloc)                                                                                   \
    X(av_packet_alloc)                                                                             \
    X(av_packet_free)                                                                              \
    X(av_packet_unref)                                                                             \
    X(av_read_frame)                                                                               \
    X(av_seek_frame)                                                                               \
    X(av_strdup)                                                                                   \
    X(avcodec_alloc_context3)                                                                      \
    X(avcodec_flush_buffers)                                                                       \
    X(avcodec_free_context)                                                                        \
    X(avcodec_open2)                                                                               \
    X(avcodec_parameters_to_context)                                                               \
    X(avcodec_receive_frame)                                                                       \
    X(avcodec_send_packet)                                                                         \
    X(avcodec_version)                                                                             \
    X(avformat_alloc_context)                                                                      \
    X(avformat_close_input)                                                                        \
    X(avformat_find_stream_info)                                                                   \
    X(avformat_free_context)                                                                       \
    X(avformat_index_get_entries_count)                                                            \
    X(avformat_index_get_entry)                                                                    \
    X(avformat_open_input)                                                                         \
    X(avio_alloc_context)                                                                          \
    X(avio_context_free)                                                                           \
    X(avutil_version)

VOREL_FUNCTION_TABLE(AvFunctions, VOREL_AV_FUNCTIONS)

// ffmpeg's libraries, opened the first time a file's streams are read rather than linked:
// with their codecs they map some seventy libraries into every start. Resolved once and
// kept for the process; null when they are missing or of other major versions than the
// ones built against, and then no stream is read. Any thread.
const AvFunctions *avFunctions();

// Opens the media file at `path` into `*context` for ffmpeg's container reader, as
// avformat_open_input does (a context the caller allocated, for its interrupt callback,
// or one made here when null; freed on failure), but the way every file from outside is
// opened: a FIFO or device swapped in under the name is refused without blocking, and
// the reader opens the very file that was checked, by its descriptor's name, not
// whatever the path names by then. A negative ffmpeg error code on failure.
int openMediaInput(AVFormatContext **context, const QByteArray &path);

} // namespace Vorel

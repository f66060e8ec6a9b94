// The graph builders: the playback graph that a renderer plays a song
// through, and the two fingerprint graphs that decode a song file or a raw
// recording into the fingerprint renderer filter.
//
// Playback graph, filter list by index: 0 source (FFMPEGSourceFilter),
// 1 volume, 2 output (AudioRenderFilter), 3 read-ahead
// (AudioBufferingFilter), 4 effects, 5 playback fingerprinter; 6 and 7 the
// channel mux and the resampler, only when the output device needs them.
// Chain: source -> fingerprinter -> [mux] -> [resampler] -> read-ahead ->
// volume -> effects -> output. The renderer hands its previous graph back
// and open_playback_graph re-links the same six filters for the next song,
// so the audio device, the decoder buffers and the read-ahead pool are not
// made anew for every song.
//
// A path without "://" is opened as "fileutf://" and the path; anything
// else is opened unchanged.
//
// Every builder answers null after deleting whatever it had built (a
// previous graph handed in included) at the first failure: no audio
// stream, a rate below 8000 Hz, no output device, a channel count the mux
// cannot reduce, a ratio the resampler cannot convert.
//
// Threads: the builders run on the calling thread (the player command
// thread or a fingerprinting thread) while nothing pulls the graph; a
// previous playback graph is stopped before it is taken apart.
#ifndef HARMOVANTA_CORE2_AUDIO_RENDERER_GRAPH_BUILDER_H_
#define HARMOVANTA_CORE2_AUDIO_RENDERER_GRAPH_BUILDER_H_

#include <memory>
#include <string>

#include "audioplayer/audio_resample_filter.h"
#include "audioplayer/effect_settings.h"
#include "audioplayer/media_graph.h"
#include "audioplayer/notification_sink.h"

namespace core2 {

// The lowest source rate any graph accepts.
constexpr int kMinimumGraphRate = 8000;

// Why a playback graph could not be built: the song (no audio stream, a
// rate or layout the chain cannot take), the audio output (no device), or
// the decoder (FFmpeg cannot be loaded: no song can be played).
enum class playback_failure { none, song, output, decoder };

// The URL the sources open for `path`.
std::string graph_url(const std::string& path);

// Links the six filters of `graph` (indices 0 to 5, closed) for the song at
// `path`; answers the graph, or null after deleting it.
// `failure`, when given, says why on null.
std::unique_ptr<MediaGraph> link_playback_graph(std::unique_ptr<MediaGraph> graph,
                                                const std::string& path, resample_quality quality,
                                                int seconds, bool fingerprint,
                                                playback_failure* failure = nullptr);

// A new playback graph with fresh filters, linked for `path`.
std::unique_ptr<MediaGraph> build_playback_graph(const std::string& path, resample_quality quality,
                                                 int seconds, NotificationSink* listener,
                                                 bool fingerprint,
                                                 playback_failure* failure = nullptr);

// Reuses the filters of `previous` (stopped here) when it has all six, else
// builds anew. The first graph plays at volume 0.5; a reused one keeps the
// previous volume and, when `settings` is null, the previous effect
// settings.
std::unique_ptr<MediaGraph> open_playback_graph(std::unique_ptr<MediaGraph> previous,
                                                const std::string& path, resample_quality quality,
                                                int seconds, NotificationSink* listener,
                                                bool fingerprint, const effect_settings* settings,
                                                playback_failure* failure = nullptr);

// A prepared graph: a song file's source into an FPRendererFilter.
std::unique_ptr<FPMediaGraph> build_fingerprint_graph_for_file(const std::string& path,
                                                               NotificationSink* listener);

// A prepared graph: a raw 16-bit recording (optionally byte-swapped) into
// an FPRendererFilter.
std::unique_ptr<FPMediaGraph> build_fingerprint_graph_for_pcm(const std::string& path, int rate,
                                                              int channels, bool swap,
                                                              NotificationSink* listener);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIO_RENDERER_GRAPH_BUILDER_H_

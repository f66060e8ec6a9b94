/*
 * Builds filter graphs and re-links them from song to song. A playback chain runs source,
 * fingerprinter, an optional channel mux, an optional resampler, read-ahead buffer, volume,
 * effects and output. The first open creates six lasting filters; a later open stops the graph,
 * closes and keeps those six, drops the mux and resampler, and links again for the new song's
 * format. The order inside a link matters: the source must be open before its format is known, and
 * the output must be initialised before it is clear whether a mux or resampler is needed. Every
 * failed build or link returns null and destroys the graph it was given. Fingerprint graphs are
 * simpler, with one source joined straight to one renderer.
 */
#include "audio_renderer/graph_builder.h"

#include <utility>
#include <vector>

#include "audioplayer/audio_effects_filter.h"
#include "audioplayer/audio_fingerprinter_filter.h"
#include "audioplayer/audio_mux_filter.h"
#include "audioplayer/audio_render_filter.h"
#include "audioplayer/audio_volume_filter.h"
#include "audioplayer/buffering_filter.h"
#include "audioplayer/ffmpeg_library.h"
#include "audioplayer/ffmpeg_source_filter.h"
#include "audioplayer/fp_renderer_filter.h"
#include "audioplayer/pcm16_source_filter.h"

namespace core2 {
namespace {

// Indices of the six filters every playback graph holds.
enum playback_index : int {
  // These are storage positions, not the order of the chain. They must match the add_filter order
  // in build_playback_graph and the types table in reset_playback_filters; a mux or resampler is
  // added after them.
  kSourceIndex = 0,
  kVolumeIndex = 1,
  kOutputIndex = 2,
  kBufferingIndex = 3,
  kEffectsIndex = 4,
  kFingerprinterIndex = 5,
};

template <typename T>
T* filter_as(MediaGraph& graph, int index) {
  // Null when the filter at that index is of another type, which link treats as a failure.
  return dynamic_cast<T*>(graph.filter_at(index));
}

// Joins `current` to a new filter added to the graph and appends it.
bool append_linked(MediaGraph& graph, int* current, std::unique_ptr<BaseFilter> filter) {
  // Taken before the move, which leaves `filter` empty. When connecting fails, the graph still
  // owns the new filter and `*current` stays as it was.
  BaseFilter* added = filter.get();
  const int index = graph.add_filter(std::move(filter));
  if (!graph.connect(*current, 0, index, 0)) return false;
  graph.append_to_chain(added);
  *current = index;
  return true;
}

bool link(MediaGraph& graph, const std::string& path, resample_quality quality, int seconds,
          bool fingerprint, playback_failure* failure) {
  // Every failure below is the song's, but for the output's own.
  if (failure != nullptr) *failure = playback_failure::song;
  // The chain is appended afresh below, so no entry from an earlier link may remain in it.
  graph.clear_chain();
  auto* source = filter_as<FFMPEGSourceFilter>(graph, kSourceIndex);
  auto* volume = filter_as<AudioVolumeFilter>(graph, kVolumeIndex);
  auto* output = filter_as<AudioRenderFilter>(graph, kOutputIndex);
  auto* buffering = filter_as<AudioBufferingFilter>(graph, kBufferingIndex);
  auto* effects = filter_as<AudioEffectsFilter>(graph, kEffectsIndex);
  auto* fingerprinter = filter_as<AudioFingerprinterFilter>(graph, kFingerprinterIndex);
  if (!source || !volume || !output || !buffering || !effects || !fingerprinter) return false;

  if (!source->open(graph_url(path))) {
    // Without the FFmpeg library no song can open, so the blame moves from the song to the
    // decoder. ffmpeg_renderer::open reports that as an output failure.
    if (!ffmpeg_available() && failure != nullptr) *failure = playback_failure::decoder;
    return false;
  }
  // The format can be read only now that the source is open; everything downstream is initialised
  // from it.
  const pin_format decoded = source->output_pin(0)->format();
  if (decoded.rate < kMinimumGraphRate) return false;
  // The device's format: the mux and the resampler bridge any difference.
  if (!output->init(decoded.rate, decoded.channels)) {
    if (failure != nullptr) *failure = playback_failure::output;
    return false;
  }
  graph.append_to_chain(source);

  // Placed ahead of the mux and resampler, so the fingerprint is taken from the decoded samples
  // whatever the device's format. The filter stays in the chain even when `fingerprint` is false.
  if (!fingerprinter->init(fingerprint, decoded.rate, decoded.channels) ||
      !graph.connect(kSourceIndex, 0, kFingerprinterIndex, 0)) {
    return false;
  }
  graph.append_to_chain(fingerprinter);
  int current = kFingerprinterIndex;
  int rate = decoded.rate;
  int channels = decoded.channels;

  // Channels are converted before the rate, so the resampler works on the device's channel count.
  // A 6-channel song on a stereo device goes through a 6 to 2 mux first, and any resampling then
  // handles 2 channels.
  if (channels != output->channels()) {
    auto mux = std::make_unique<AudioMuxFilter>();
    if (!mux->init(rate, channels, output->channels(), source->channel_mask())) return false;
    if (!append_linked(graph, &current, std::move(mux))) return false;
    channels = output->channels();
  }
  // A 44,100 Hz song on a device opened at 48,000 Hz gets a resampler here, and the filters after
  // it are initialised with 48,000. With equal rates no filter is added.
  if (rate != output->rate()) {
    auto resampler = std::make_unique<AudioResampleFilter>();
    if (!resampler->init(quality, rate, output->rate(), channels)) return false;
    if (!append_linked(graph, &current, std::move(resampler))) return false;
    rate = output->rate();
  }

  // The buffer holds audio already in the device's format. Volume and effects come after it, so a
  // change to them does not have to wait for the seconds already read ahead to play out.
  if (!buffering->init(channels, rate, seconds) || !graph.connect(current, 0, kBufferingIndex, 0)) {
    return false;
  }
  graph.append_to_chain(buffering);
  if (!volume->init(channels, rate) || !graph.connect(kBufferingIndex, 0, kVolumeIndex, 0)) {
    return false;
  }
  graph.append_to_chain(volume);
  // No settings are given at this point; open_playback_graph applies them once the link has
  // succeeded.
  if (!effects->init(channels, rate, nullptr) ||
      !graph.connect(kVolumeIndex, 0, kEffectsIndex, 0)) {
    return false;
  }
  graph.append_to_chain(effects);
  if (!graph.connect(kEffectsIndex, 0, kOutputIndex, 0)) return false;
  graph.append_to_chain(output);
  graph.prepare();
  // Reached only when every step worked, so an early return leaves the reason set before it.
  if (failure != nullptr) *failure = playback_failure::none;
  return true;
}

// Takes the six playback filters out of `graph`, closed, and puts them back
// at their indices; the previous song's mux and resampler are deleted.
// False when the graph lacks one of the six.
bool reset_playback_filters(MediaGraph& graph) {
  // In the order of playback_index, so that kept[i] goes back to index i.
  const int types[] = {kFilterSource,    kFilterVolume,  kFilterRender,
                       kFilterBuffering, kFilterEffects, kFilterFingerprinter};
  BaseFilter* kept[6];
  for (int i = 0; i < 6; ++i) {
    kept[i] = graph.find_filter(types[i]);
    // All six are looked up before anything is taken out, so a false answer leaves the graph as it
    // was.
    if (kept[i] == nullptr) return false;
  }
  std::vector<std::unique_ptr<BaseFilter>> filters = graph.take_filters();
  std::unique_ptr<BaseFilter> owned[6];
  for (auto& filter : filters) {
    for (int i = 0; i < 6; ++i) {
      // The move empties the vector's entry, so what is left in `filters` afterwards is just the
      // filters that are not kept.
      if (filter.get() == kept[i]) owned[i] = std::move(filter);
    }
  }
  // Output first, so nothing pulls while the others close.
  for (int i : {kOutputIndex, kVolumeIndex, kBufferingIndex, kSourceIndex, kEffectsIndex,
                kFingerprinterIndex}) {
    owned[i]->close();
  }
  filters.clear();  // the mux and the resampler, if any
  // Added in index order, which restores positions 0 to 5 for the next link.
  for (auto& filter : owned) graph.add_filter(std::move(filter));
  return true;
}

// Builds a fingerprint graph over `source` once `open` has opened it.
template <typename Source, typename Open>
std::unique_ptr<FPMediaGraph> build_fingerprint_graph(NotificationSink* listener, Open open) {
  auto graph = std::make_unique<FPMediaGraph>(listener);
  auto source_owned = std::make_unique<Source>();
  auto renderer_owned = std::make_unique<FPRendererFilter>();
  // Raw pointers are taken before ownership moves to the graph. On any early return the graph goes
  // out of scope and deletes both filters.
  Source* source = source_owned.get();
  FPRendererFilter* renderer = renderer_owned.get();
  graph->add_filter(std::move(source_owned));
  graph->add_filter(std::move(renderer_owned));
  graph->append_to_chain(source);
  graph->append_to_chain(renderer);
  if (!open(*source)) return nullptr;
  const pin_format decoded = source->output_pin(0)->format();
  if (decoded.rate < kMinimumGraphRate) return nullptr;
  // Index 0 is the source and 1 the renderer, from the order they were added in. The renderer
  // takes the decoded format as it is, so no mux or resampler is needed.
  if (!renderer->init(decoded.rate, decoded.channels) || !graph->connect(0, 0, 1, 0)) {
    return nullptr;
  }
  graph->prepare();
  return graph;
}

}  // namespace

std::string graph_url(const std::string& path) {
  // A path that already has a scheme passes unchanged; a plain one such as /music/a.mp3 gets the
  // local-file prefix.
  if (path.find("://") != std::string::npos) return path;
  return "fileutf://" + path;
}

std::unique_ptr<MediaGraph> link_playback_graph(std::unique_ptr<MediaGraph> graph,
                                                const std::string& path, resample_quality quality,
                                                int seconds, bool fingerprint,
                                                playback_failure* failure) {
  if (graph == nullptr) {
    if (failure != nullptr) *failure = playback_failure::song;
    return nullptr;
  }
  // `graph` is owned here, so a failed link destroys it with all its filters on return.
  if (!link(*graph, path, quality, seconds, fingerprint, failure)) return nullptr;
  return graph;
}

std::unique_ptr<MediaGraph> build_playback_graph(const std::string& path, resample_quality quality,
                                                 int seconds, NotificationSink* listener,
                                                 bool fingerprint, playback_failure* failure) {
  auto graph = std::make_unique<MediaGraph>(listener);
  // The order of these six calls gives the filters their playback_index positions.
  graph->add_filter(std::make_unique<FFMPEGSourceFilter>());
  graph->add_filter(std::make_unique<AudioVolumeFilter>());
  graph->add_filter(std::make_unique<AudioRenderFilter>());
  graph->add_filter(std::make_unique<AudioBufferingFilter>());
  graph->add_filter(std::make_unique<AudioEffectsFilter>());
  graph->add_filter(std::make_unique<AudioFingerprinterFilter>());
  return link_playback_graph(std::move(graph), path, quality, seconds, fingerprint, failure);
}

std::unique_ptr<MediaGraph> open_playback_graph(std::unique_ptr<MediaGraph> previous,
                                                const std::string& path, resample_quality quality,
                                                int seconds, NotificationSink* listener,
                                                bool fingerprint, const effect_settings* settings,
                                                playback_failure* failure) {
  effect_settings kept;
  // The starting volume when there is no previous graph to take one from.
  double volume = 0.5;
  std::unique_ptr<MediaGraph> graph;
  if (previous != nullptr) {
    // Stopped first, so the graph is not playing while its filters are taken out. Volume and
    // settings are read next, before the filters are closed or destroyed.
    previous->stop();
    volume = previous->volume();
    if (settings == nullptr) previous->effect_settings(kept);
    if (reset_playback_filters(*previous)) {
      previous->set_listener(listener);
      graph =
          link_playback_graph(std::move(previous), path, quality, seconds, fingerprint, failure);
    } else {
      // A graph lacking one of the six cannot be reused. It is destroyed before the new one is
      // built, so the two outputs are not open at the same time.
      previous.reset();
      graph = build_playback_graph(path, quality, seconds, listener, fingerprint, failure);
    }
  } else {
    graph = build_playback_graph(path, quality, seconds, listener, fingerprint, failure);
  }
  if (graph != nullptr) {
    graph->set_volume(volume);
    // The answer is not checked: a refused setting does not fail the open. With neither settings
    // nor a previous graph, `kept` still holds its defaults.
    graph->apply_effect_settings(settings != nullptr ? *settings : kept);
  }
  return graph;
}

std::unique_ptr<FPMediaGraph> build_fingerprint_graph_for_file(const std::string& path,
                                                               NotificationSink* listener) {
  const std::string url = graph_url(path);
  return build_fingerprint_graph<FFMPEGSourceFilter>(
      listener, [&](FFMPEGSourceFilter& source) { return source.open(url); });
}

std::unique_ptr<FPMediaGraph> build_fingerprint_graph_for_pcm(const std::string& path, int rate,
                                                              int channels, bool swap,
                                                              NotificationSink* listener) {
  // The path goes to the source as given, without graph_url, and the caller supplies the rate and
  // channel count.
  return build_fingerprint_graph<PCM16SourceFilter>(
      listener, [&](PCM16SourceFilter& source) { return source.open(path, rate, channels, swap); });
}

}  // namespace core2

#include "audioplayer/media_graph.h"

#include <algorithm>

#include "audioplayer/audio_effects_filter.h"
#include "audioplayer/audio_fingerprinter_filter.h"
#include "audioplayer/fp_renderer_filter.h"
#include "utils/assertion.h"

namespace core2 {

void MediaGraph::DelegatingNotificationSink::event(void*, std::intptr_t a, std::intptr_t b,
                                                   std::intptr_t c) {
  if (NotificationSink* listener = _graph->listener()) listener->event(_graph, a, b, c);
}

void MediaGraph::DelegatingNotificationSink::error(void*, std::intptr_t a, std::intptr_t b,
                                                   std::intptr_t c) {
  if (NotificationSink* listener = _graph->listener()) listener->error(_graph, a, b, c);
}

void MediaGraph::DelegatingNotificationSink::notify(void*, BaseFilter* filter, int type,
                                                    void* data) {
  NotificationSink* listener = _graph->listener();
  if (listener == nullptr) return;
  if (type == kPosition && data != nullptr) {
    std::int64_t position = *static_cast<const std::int64_t*>(data) + _graph->position_base();
    listener->notify(_graph, filter, type, &position);
    return;
  }
  listener->notify(_graph, filter, type, data);
}

MediaGraph::MediaGraph(NotificationSink* listener) : _listener(listener) {}

MediaGraph::~MediaGraph() {
  stop();
  // Downstream filters may still point at upstream pins; delete from the
  // output end so no filter outlives the ones it reads from.
  while (!_filters.empty()) _filters.pop_back();
}

int MediaGraph::add_filter(std::unique_ptr<BaseFilter> filter) {
  HV_ASSERT(filter != nullptr);
  filter->set_sink(&_delegate);
  mutex_guard list(_filters_lock);
  _filters.push_back(std::move(filter));
  return static_cast<int>(_filters.size()) - 1;
}

BaseFilter* MediaGraph::filter_at(int index) const {
  mutex_guard list(_filters_lock);
  if (index < 0 || static_cast<std::size_t>(index) >= _filters.size()) return nullptr;
  return _filters[index].get();
}

int MediaGraph::find_index(int type_id) const {
  for (std::size_t i = 0; i < _filters.size(); ++i) {
    if (_filters[i]->type_id() == type_id) return static_cast<int>(i);
  }
  return -1;
}

BaseFilter* MediaGraph::find_filter(int type_id, int* index) const {
  mutex_guard list(_filters_lock);
  const int found = find_index(type_id);
  if (index != nullptr) *index = found;
  return found < 0 ? nullptr : _filters[found].get();
}

bool MediaGraph::connect(int a, int out, int c, int in) {
  BaseFilter* upstream = filter_at(a);
  BaseFilter* downstream = filter_at(c);
  if (upstream == nullptr || downstream == nullptr || out < 0 || in < 0) return false;
  InputPin* input = downstream->input_pin(in);
  OutputPin* output = upstream->output_pin(out);
  if (input == nullptr || output == nullptr) return false;
  return upstream->connect_output(out, input) && downstream->connect_input(in, output);
}

void MediaGraph::append_to_chain(BaseFilter* filter) {
  mutex_guard control(_mutex);
  _chain.push_back(filter);
}

void MediaGraph::clear_chain() {
  mutex_guard control(_mutex);
  _chain.clear();
}

std::vector<BaseFilter*> MediaGraph::chain() const {
  mutex_guard control(_mutex);
  return _chain;
}

std::vector<std::unique_ptr<BaseFilter>> MediaGraph::take_filters() {
  std::vector<std::unique_ptr<BaseFilter>> taken;
  {
    mutex_guard control(_mutex);
    _chain.clear();
    mutex_guard list(_filters_lock);
    taken.swap(_filters);
  }
  for (auto& filter : taken) filter->set_sink(nullptr);
  return taken;
}

void MediaGraph::prepare() {
  std::uint64_t duration = static_cast<std::uint64_t>(-1);
  {
    mutex_guard list(_filters_lock);
    for (const auto& filter : _filters) {
      const std::uint64_t d = static_cast<std::uint64_t>(filter->duration());
      if (duration == 0 || d < duration) duration = d;
    }
  }
  _duration.store(static_cast<std::int64_t>(duration));
  _position_base.store(0);
}

bool MediaGraph::start() {
  mutex_guard control(_mutex);
  bool all = true;
  for (BaseFilter* filter : _chain) all = filter->start() && all;
  return all;
}

bool MediaGraph::stop() {
  mutex_guard control(_mutex);
  // A producer blocked in a read (a stalled stream, a long run of bytes
  // that decode to nothing) would hold up the read-ahead's stop: its reads
  // are interrupted, but only once the filters after the read-ahead have
  // stopped, so that no consumer is left to take the interrupted read's
  // empty block for the end of the song. Without a read-ahead the output
  // reads the source itself: its reads are interrupted first.
  auto* source = dynamic_cast<ReadInterruption*>(find_filter(kFilterSource));
  BaseFilter* buffering = find_filter(kFilterBuffering);
  if (source != nullptr && buffering == nullptr) source->interrupt_reads();
  bool all = true;
  for (auto it = _chain.rbegin(); it != _chain.rend() && all; ++it) {
    if (*it == buffering && source != nullptr) source->interrupt_reads();
    all = (*it)->stop();
  }
  // The stop is over: a seek made while the graph stands reads the input
  // again (the next start would too).
  if (source != nullptr) source->resume_reads();
  return all;
}

bool MediaGraph::seek(std::int64_t ms) {
  mutex_guard control(_mutex);
  buffering_guard buffering(find_filter(kFilterBuffering));
  // A block the read-ahead is filling now would hold audio from before the
  // seek, from after it (a read that waited for the source's seek), or
  // both: its read is let end, cut short (a stalled stream holds nothing
  // up), and no other begins until the chain is repositioned, so that the
  // flush drops all that is old and nothing new.
  if (buffering.filter() != nullptr) {
    auto* source = dynamic_cast<ReadInterruption*>(find_filter(kFilterSource));
    if (source != nullptr) source->interrupt_reads();
    buffering.hold_reads();
    if (source != nullptr) source->resume_reads();
  }
  bool all = true;
  for (BaseFilter* filter : _chain) {
    if (!filter->seek(ms)) {
      all = false;
      break;
    }
  }
  if (all) _position_base.store(ms);
  return all;
}

void MediaGraph::set_volume(double v) {
  BaseFilter* filter = find_filter(kFilterVolume);
  GainControl* gain = dynamic_cast<GainControl*>(filter);
  if (gain == nullptr) return;
  v = std::min(1.0, std::max(0.0, v));
  _volume.store(v);
  gain->set_gain(static_cast<int>(v * 256));
}

double MediaGraph::source_error_ratio() const {
  BaseFilter* source = find_filter(kFilterSource);
  return source == nullptr ? 0.0 : source->error_ratio();
}

bool MediaGraph::source_undecodable() const {
  BaseFilter* source = find_filter(kFilterSource);
  return source != nullptr && source->undecodable();
}

MediaGraph::buffering_guard::buffering_guard(const MediaGraph& graph)
    : buffering_guard(graph.find_filter(kFilterBuffering)) {}

MediaGraph::buffering_guard::buffering_guard(BaseFilter* filter) {
  _lock = dynamic_cast<FilterLock*>(filter);
  if (_lock == nullptr) return;
  _lock->lock();
  _filter = filter;
}

MediaGraph::buffering_guard::~buffering_guard() {
  if (_lock != nullptr) _lock->unlock();
}

void MediaGraph::buffering_guard::hold_reads() {
  if (_lock != nullptr) _lock->hold_reads();
}

bool MediaGraph::apply_effect_settings(const ::core2::effect_settings& settings) {
  auto* effects = dynamic_cast<AudioEffectsFilter*>(find_filter(kFilterEffects));
  if (effects == nullptr) return false;
  effects->apply_settings(settings);
  return true;
}

bool MediaGraph::effect_settings(::core2::effect_settings& out) const {
  auto* effects = dynamic_cast<AudioEffectsFilter*>(find_filter(kFilterEffects));
  if (effects == nullptr) return false;
  effects->settings(out);
  return true;
}

std::pair<const std::uint32_t*, std::size_t> MediaGraph::playback_fingerprint() const {
  auto* fingerprinter = dynamic_cast<AudioFingerprinterFilter*>(find_filter(kFilterFingerprinter));
  if (fingerprinter == nullptr) return {nullptr, 0};
  return fingerprinter->fingerprint();
}

bool MediaGraph::start_fingerprinting(std::int64_t limit) {
  if (auto* renderer = dynamic_cast<FPRendererFilter*>(find_filter(kFilterFPRenderer))) {
    renderer->set_limit(limit);
  }
  return start();
}

std::pair<const std::uint32_t*, std::size_t> MediaGraph::get_fingerprint() const {
  auto* renderer = dynamic_cast<FPRendererFilter*>(find_filter(kFilterFPRenderer));
  if (renderer == nullptr) return {nullptr, 0};
  return renderer->fingerprint();
}

}  // namespace core2

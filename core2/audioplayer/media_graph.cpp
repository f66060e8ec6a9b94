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
  _filters.push_back(std::move(filter));
  return static_cast<int>(_filters.size()) - 1;
}

BaseFilter* MediaGraph::filter_at(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= _filters.size()) return nullptr;
  return _filters[index].get();
}

BaseFilter* MediaGraph::find_filter(int type_id, int* index) const {
  for (std::size_t i = 0; i < _filters.size(); ++i) {
    if (_filters[i]->type_id() == type_id) {
      if (index != nullptr) *index = static_cast<int>(i);
      return _filters[i].get();
    }
  }
  if (index != nullptr) *index = -1;
  return nullptr;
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

std::vector<std::unique_ptr<BaseFilter>> MediaGraph::take_filters() {
  std::vector<std::unique_ptr<BaseFilter>> taken;
  taken.swap(_filters);
  _chain.clear();
  for (auto& filter : taken) filter->set_sink(nullptr);
  return taken;
}

void MediaGraph::prepare() {
  std::uint64_t duration = static_cast<std::uint64_t>(-1);
  for (const auto& filter : _filters) {
    const std::uint64_t d = static_cast<std::uint64_t>(filter->duration());
    if (duration == 0 || d < duration) duration = d;
  }
  _duration.store(static_cast<std::int64_t>(duration));
  _position_base.store(0);
}

bool MediaGraph::start() {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  bool all = true;
  for (BaseFilter* filter : _chain) all = filter->start() && all;
  return all;
}

bool MediaGraph::stop() {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  // A producer blocked in a network read would hold up the read-ahead's stop.
  if (auto* source = dynamic_cast<ReadInterruption*>(find_filter(kFilterSource))) {
    source->interrupt_reads();
  }
  for (auto it = _chain.rbegin(); it != _chain.rend(); ++it) {
    if (!(*it)->stop()) return false;
  }
  return true;
}

bool MediaGraph::seek(std::int64_t ms) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  buffering_guard buffering(*this);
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

MediaGraph::buffering_guard::buffering_guard(const MediaGraph& graph) {
  BaseFilter* filter = graph.find_filter(kFilterBuffering);
  _lock = dynamic_cast<FilterLock*>(filter);
  if (_lock == nullptr) return;
  _lock->lock();
  _filter = filter;
}

MediaGraph::buffering_guard::~buffering_guard() {
  if (_lock != nullptr) _lock->unlock();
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

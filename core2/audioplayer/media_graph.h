// MediaGraph: owns the filters of one audio chain, joins their pins, runs
// the control operations (start, stop, seek, volume) over the chain in
// order, and forwards the filters' notifications to one listener, adding
// the target of the last seek to every reported position.
//
// Building: add_filter (the graph takes ownership), connect, append_to_chain
// from source to output, then prepare once. A prepared graph may be started,
// stopped and sought any number of times. FPMediaGraph is the same graph
// used to compute fingerprints.
//
// Threads: start, stop and seek hold the graph's control mutex for their
// whole run, which also guards the chain; seek also holds the read-ahead
// filter's mutex (lock order: control, then the filter list's, then
// read-ahead, then any other filter's own), and lets the read-ahead's
// producer end the block it fills first (its reads cut short) and start
// no other until the chain is repositioned. The control mutex is not
// recursive: no control operation calls another, and the filters report
// back on their own threads (the audio callback, the read-ahead producer),
// never inside one. The filter list has a lock of its own, held only for a
// look-up or a change of the list, so a look-up from another thread
// (set_volume, the effect settings) never waits for a running stop or seek.
// Building, prepare and take_filters belong to one control thread; a filter
// that a look-up answered stays valid until that thread takes the filters.
// set_volume, volume, duration, the listener and the position base may be
// used from any thread.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_MEDIA_GRAPH_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_MEDIA_GRAPH_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "audioplayer/base_filter.h"
#include "audioplayer/effect_settings.h"
#include "audioplayer/notification_sink.h"
#include "utils/mutex.h"
#include "utils/thread_annotations.h"

namespace core2 {

class MediaGraph {
 public:
  // Every filter of the graph reports here; it forwards to the graph's
  // listener with the graph as origin, and for positions hands on a fresh
  // int64 holding the reported milliseconds plus the position base.
  class DelegatingNotificationSink : public NotificationSink {
   public:
    explicit DelegatingNotificationSink(MediaGraph* graph) : _graph(graph) {}
    void event(void* origin, std::intptr_t a, std::intptr_t b, std::intptr_t c) override;
    void error(void* origin, std::intptr_t a, std::intptr_t b, std::intptr_t c) override;
    void notify(void* origin, BaseFilter* filter, int type, void* data) override;

   private:
    MediaGraph* const _graph;
  };

  explicit MediaGraph(NotificationSink* listener);
  // Stops the graph and deletes every filter still in its list.
  virtual ~MediaGraph();
  MediaGraph(const MediaGraph&) = delete;
  MediaGraph& operator=(const MediaGraph&) = delete;

  void set_listener(NotificationSink* listener) { _listener.store(listener); }
  NotificationSink* listener() const { return _listener.load(); }

  // Appends the filter, takes ownership, points it at the delegating sink;
  // answers its index. The chain is not touched.
  int add_filter(std::unique_ptr<BaseFilter> filter) EXCLUDES(_filters_lock);
  // The filter with that index, or null.
  BaseFilter* filter_at(int index) const EXCLUDES(_filters_lock);
  // The first filter in list order with that type id, or null; its index
  // (or -1) goes to `index` when given.
  BaseFilter* find_filter(int type_id, int* index = nullptr) const EXCLUDES(_filters_lock);
  // Joins output pin `out` of filter `a` to input pin `in` of filter `c`:
  // first the output side, then, only if that worked, the input side.
  bool connect(int a, int out, int c, int in);

  // The processing order, source first; the filters are not owned here.
  void append_to_chain(BaseFilter* filter) EXCLUDES(_mutex);
  void clear_chain() EXCLUDES(_mutex);
  // A copy of the chain.
  std::vector<BaseFilter*> chain() const EXCLUDES(_mutex);
  // Hands every filter back to the caller, in list order, and empties the
  // filter list and the chain (to reuse filters for the next song).
  std::vector<std::unique_ptr<BaseFilter>> take_filters() EXCLUDES(_mutex, _filters_lock);

  // Takes the smallest duration reported by the filters (a 0 gives way to
  // the next filter's value, -1 means none) and resets the position base.
  void prepare() EXCLUDES(_filters_lock);
  // Starts every chain filter from first to last, even after a failure;
  // true only when all succeeded.
  bool start() EXCLUDES(_mutex);
  // Stops the chain from last to first and ends at the first failure, so
  // the consumer stops before the producers; true only when all succeeded.
  // A source's reads are interrupted while the stop is under way, and no
  // longer once it is over (ReadInterruption).
  bool stop() EXCLUDES(_mutex);
  // Seeks the chain from first to last while each succeeds; on success the
  // position base becomes `ms`.
  bool seek(std::int64_t ms) EXCLUDES(_mutex);

  // Clamps to [0, 1], stores it and sets the volume filter's gain to
  // v x 256; without a volume filter nothing changes.
  void set_volume(double v);
  double volume() const { return _volume.load(); }
  std::int64_t duration() const { return _duration.load(); }
  std::int64_t position_base() const { return _position_base.load(); }
  // The source's error ratio, 0 without a source.
  double source_error_ratio() const;
  // Whether the source ended its stream early on input that decoded to
  // nothing (BaseFilter::undecodable); false without a source.
  bool source_undecodable() const;

  // Hands the record to the effects filter (under that filter's lock);
  // false when the graph has none.
  bool apply_effect_settings(const ::core2::effect_settings& settings);
  // Copies the effects filter's current record; false when the graph has
  // none.
  bool effect_settings(::core2::effect_settings& out) const;
  // (first word, byte length) of the sub-fingerprint words the playback
  // fingerprinter collected from the start to the end of the song, or
  // (nullptr, 0) without a fingerprinter or a complete fingerprint.
  std::pair<const std::uint32_t*, std::size_t> playback_fingerprint() const;
  // Sets the fingerprint renderer's read limit (-1 = the whole input), if
  // the graph has one, and starts the graph; the renderer's pass runs on
  // the calling thread.
  bool start_fingerprinting(std::int64_t limit);
  // (first word, byte length) of the words the fingerprint renderer
  // collected, or (nullptr, 0) without one.
  std::pair<const std::uint32_t*, std::size_t> get_fingerprint() const;

  // Holds the read-ahead filter's mutex from construction to destruction;
  // holds nothing when the graph has no read-ahead filter.
  class buffering_guard {
   public:
    explicit buffering_guard(const MediaGraph& graph);
    // Holds `filter`'s mutex when it is a read-ahead filter.
    explicit buffering_guard(BaseFilter* filter);
    ~buffering_guard();
    buffering_guard(const buffering_guard&) = delete;
    buffering_guard& operator=(const buffering_guard&) = delete;
    // The held read-ahead filter, or null.
    BaseFilter* filter() const { return _filter; }
    // FilterLock::hold_reads of the held filter.
    void hold_reads();

   private:
    BaseFilter* _filter = nullptr;
    FilterLock* _lock = nullptr;
  };

 private:
  DelegatingNotificationSink _delegate{this};
  std::atomic<NotificationSink*> _listener;
  std::atomic<double> _volume{1.0};
  // The index of the first filter with that type id, or -1.
  int find_index(int type_id) const REQUIRES(_filters_lock);

  // The control mutex: held through start, stop and seek.
  mutable mutex _mutex ACQUIRED_BEFORE(_filters_lock);
  mutable mutex _filters_lock;
  std::vector<std::unique_ptr<BaseFilter>> _filters GUARDED_BY(_filters_lock);
  std::vector<BaseFilter*> _chain GUARDED_BY(_mutex);
  std::atomic<std::int64_t> _position_base{0};
  std::atomic<std::int64_t> _duration{-1};
};

// A graph that decodes a file or a recording into the fingerprint renderer.
class FPMediaGraph : public MediaGraph {
 public:
  using MediaGraph::MediaGraph;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_MEDIA_GRAPH_H_

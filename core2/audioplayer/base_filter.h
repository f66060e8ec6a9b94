// BaseFilter: the contract of every filter of the audio graph. A filter has
// ordered input and output pins (created by its own initialise operation,
// removed by close) and reports to the notification sink of the graph that
// holds it. The last filter of a chain pulls: it reads its input pin, the
// request travels upstream, and each filter's process produces its output on
// demand. Every pin carries interleaved signed 16-bit PCM; lengths are bytes,
// times are int64 milliseconds.
//
// Threads: process runs on the thread that pulls the chain (the read-ahead
// producer or the audio callback); the control operations come from the
// graph's control thread under the graph mutex. A filter whose state is
// shared between the two sides guards it with its own mutex.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_BASE_FILTER_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_BASE_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audioplayer/notification_sink.h"
#include "audioplayer/pin.h"
#include "audioplayer/pin_format.h"

namespace core2 {

// The value of BaseFilter::type_id, by which a graph finds its filters.
enum filter_type_id : int {
  kFilterOther = 0,          // channel mux, resampler (never looked up)
  kFilterRender = 1,         // AudioRenderFilter
  kFilterSource = 2,         // FFMPEGSourceFilter, PCM16SourceFilter
  kFilterVolume = 3,         // AudioVolumeFilter
  kFilterBuffering = 4,      // AudioBufferingFilter
  kFilterEffects = 5,        // AudioEffectsFilter
  kFilterFingerprinter = 6,  // AudioFingerprinterFilter
  kFilterFPRenderer = 1000,  // FPRendererFilter
};

class BaseFilter {
 public:
  BaseFilter() = default;
  virtual ~BaseFilter() = default;
  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;

  // Writes at most `bytes` bytes of output into `buffer`; answers the bytes
  // written, 0 at the end of the stream.
  virtual std::size_t process(void* buffer, std::size_t bytes) = 0;
  virtual bool start() { return true; }
  virtual bool stop() { return true; }
  // Repositions to `ms`; by default only drops what is buffered.
  virtual bool seek(std::int64_t ms) {
    (void)ms;
    flush();
    return true;
  }
  virtual void flush() {}
  // Milliseconds, -1 when the filter knows no duration.
  virtual std::int64_t duration() { return -1; }
  // Milliseconds, -1 when the filter does not report a position.
  virtual std::int64_t position() { return -1; }
  virtual bool is_active() { return false; }
  // Drops the pins and what the filter opened; it may be initialised again.
  virtual void close() = 0;
  virtual int type_id() const { return kFilterOther; }
  // Share of the input that could not be decoded.
  virtual double error_ratio() const { return 0.0; }
  // Whether the stream ended early because its input decoded to nothing
  // (a source's verdict; any thread).
  virtual bool undecodable() const { return false; }

  std::size_t input_pin_count() const { return _inputs.size(); }
  std::size_t output_pin_count() const { return _outputs.size(); }
  // The pin with that index, or null.
  InputPin* input_pin(std::size_t i) const {
    return i < _inputs.size() ? _inputs[i].get() : nullptr;
  }
  OutputPin* output_pin(std::size_t i) const {
    return i < _outputs.size() ? _outputs[i].get() : nullptr;
  }
  // False when `i` is not below the pin count, else the pin's Pin::connect.
  bool connect_input(std::size_t i, Pin* peer);
  bool connect_output(std::size_t i, Pin* peer);

  // The sink the filter reports to; set by MediaGraph::add_filter.
  void set_sink(NotificationSink* sink) { _sink = sink; }
  NotificationSink* sink() const { return _sink; }

 protected:
  InputPin* add_input_pin(const pin_format& format);
  OutputPin* add_output_pin(const pin_format& format);
  void remove_pins();
  // Reports to the sink, if there is one.
  void notify(int type, void* data);

 private:
  std::vector<std::unique_ptr<InputPin>> _inputs;
  std::vector<std::unique_ptr<OutputPin>> _outputs;
  NotificationSink* _sink = nullptr;
};

// Roles a filter may take on for its graph, found by MediaGraph through
// dynamic_cast on the filter of the matching type id.

// A filter whose own mutex MediaGraph::seek holds while the chain is
// repositioned, so that no stale data reaches the consumer (the read-ahead
// buffer, type 4). The mutex must be recursive.
class FilterLock {
 public:
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // With the lock held: waits (letting go of the lock meanwhile) until the
  // filter's own thread has ended the read it is making upstream, and
  // keeps it from making another until unlock, so that nothing is read
  // upstream while the chain is repositioned. Nothing by default.
  virtual void hold_reads() {}

 protected:
  ~FilterLock() = default;
};

// A filter with an integer gain 0..256, 256 = unity (the volume, type 3);
// MediaGraph::set_volume sets it from another thread than the one that reads it.
class GainControl {
 public:
  virtual void set_gain(int gain) = 0;

 protected:
  ~GainControl() = default;
};

// A source whose reads may block (the network, a long run of input that
// decodes to nothing). MediaGraph::stop calls interrupt_reads first, so
// that stopping the read-ahead never waits on such a read, and
// resume_reads once the chain has stopped: reads are refused only while a
// stop is under way, so that a seek made while the graph stands (paused,
// or stopped by the renderer's stop) reads what it needs. The source's
// own start lets reads go on too.
class ReadInterruption {
 public:
  virtual void interrupt_reads() = 0;
  virtual void resume_reads() = 0;

 protected:
  ~ReadInterruption() = default;
};

// A filter on which the consumer may wait for data (the read-ahead). The
// output wakes it before stopping, so that a consumer waiting on a stalled
// producer returns (with what it has) instead of holding up the stop.
class ConsumerWakeup {
 public:
  virtual void wake_consumer() = 0;

 protected:
  ~ConsumerWakeup() = default;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_BASE_FILTER_H_

// Pins join filters. A filter owns its pins; a pin knows its owner, its
// format and, once connected, its peer (neither is owned). Data is pulled:
// an input pin's read asks its peer output pin, and an output pin's read
// runs its owner's BaseFilter::process. Lengths are bytes.
//
// Threads: connect is called while a graph is built, by one thread. read
// runs on whichever thread pulls the chain; a pin itself keeps no state that
// changes while reading.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_PIN_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_PIN_H_

#include <cstddef>

#include "audioplayer/pin_format.h"

namespace core2 {

class BaseFilter;

class Pin {
 public:
  Pin(BaseFilter* owner, const pin_format& format) : _owner(owner), _format(format) {}
  virtual ~Pin() = default;
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;

  // Remembers `peer` and answers true when its format is compatible with
  // this pin's; otherwise changes nothing and answers false.
  virtual bool connect(Pin* peer);
  // Reads up to `bytes` bytes into `buffer`; answers the bytes delivered,
  // 0 at the end of the stream.
  virtual std::size_t read(void* buffer, std::size_t bytes) = 0;

  BaseFilter* owner() const { return _owner; }
  const pin_format& format() const { return _format; }
  Pin* peer() const { return _peer; }

 private:
  BaseFilter* const _owner;
  const pin_format _format;
  Pin* _peer = nullptr;
};

// Reads by asking its peer (an output pin); nothing arrives while it is not
// connected.
class InputPin : public Pin {
 public:
  using Pin::Pin;
  std::size_t read(void* buffer, std::size_t bytes) override;
};

// Reads by running its owner's BaseFilter::process; it remembers its peer
// but does not use it.
class OutputPin : public Pin {
 public:
  using Pin::Pin;
  std::size_t read(void* buffer, std::size_t bytes) override;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_PIN_H_

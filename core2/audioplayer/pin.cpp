/*
 * Links pins and passes reads upstream through them; connect records the peer on one side only, so
 * a joint takes a call on each pin.
 */
#include "audioplayer/pin.h"

#include "audioplayer/base_filter.h"

namespace core2 {

bool Pin::connect(Pin* peer) {
  if (peer == nullptr || !_format.compatible(peer->format())) return false;
  _peer = peer;
  return true;
}

std::size_t InputPin::read(void* buffer, std::size_t bytes) {
  Pin* source = peer();
  return source == nullptr ? 0 : source->read(buffer, bytes);
}

std::size_t OutputPin::read(void* buffer, std::size_t bytes) {
  return owner()->process(buffer, bytes);
}

}  // namespace core2

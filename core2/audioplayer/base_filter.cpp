/*
 * Owns a filter's pins and passes its reports to the sink. Pins are created with the filter as
 * their owner, which lets others walk from a pin back to its filter.
 */
#include "audioplayer/base_filter.h"

namespace core2 {

bool BaseFilter::connect_input(std::size_t i, Pin* peer) {
  return i < _inputs.size() && _inputs[i]->connect(peer);
}

bool BaseFilter::connect_output(std::size_t i, Pin* peer) {
  return i < _outputs.size() && _outputs[i]->connect(peer);
}

InputPin* BaseFilter::add_input_pin(const pin_format& format) {
  _inputs.push_back(std::make_unique<InputPin>(this, format));
  // Stays valid when more pins are added, as the vector moves only the unique_ptrs; remove_pins
  // ends it.
  return _inputs.back().get();
}

OutputPin* BaseFilter::add_output_pin(const pin_format& format) {
  _outputs.push_back(std::make_unique<OutputPin>(this, format));
  return _outputs.back().get();
}

void BaseFilter::remove_pins() {
  _inputs.clear();
  _outputs.clear();
}

void BaseFilter::notify(int type, void* data) {
  if (_sink != nullptr) _sink->notify(this, this, type, data);
}

}  // namespace core2

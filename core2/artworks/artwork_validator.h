// core2::artwork_validator: whether a downloaded image file can be shown as
// an artwork, which the artwork downloads ask of the core above them (the
// core facade, which asks the image checker the desktop installs).
//
// The core facade hands itself in (artwork_manager::set_validator) before
// the core starts and takes itself back at exit; until then a call logs
// and every file is accepted.
//
// Threads: called on the async queue's worker and communication workers,
// with no lock held.
#ifndef HARMOVANTA_CORE2_ARTWORKS_ARTWORK_VALIDATOR_H_
#define HARMOVANTA_CORE2_ARTWORKS_ARTWORK_VALIDATOR_H_

#include <string>

namespace core2 {

class artwork_validator {
 public:
  virtual ~artwork_validator() = default;
  virtual bool is_valid_artwork(const std::string& utf8_path) = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_ARTWORK_VALIDATOR_H_

// FPCreator: the collector at the end of a sub-band fingerprinter. It keeps
// every sub-fingerprint word and its mask in two arrays, each given room for
// 14000 entries (about 160 s of audio) up front; the words in order, 4 bytes
// each, are the fingerprint.
//
// Thread safety: none; its owner filter guards it.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_FP_CREATOR_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_FP_CREATOR_H_

#include <cstdint>
#include <vector>

#include "fingerprinter/fp_processor.h"

namespace core2 {

class FPCreator : public FPProcessor {
 public:
  explicit FPCreator(std::size_t capacity = 14000) {
    words_.reserve(capacity);
    masks_.reserve(capacity);
  }

  int process_subfingerprint(std::uint32_t bits, std::uint32_t mask) override {
    words_.push_back(bits);
    masks_.push_back(mask);
    return 0;
  }

  void clear() {
    words_.clear();
    masks_.clear();
  }

  const std::vector<std::uint32_t>& words() const { return words_; }
  const std::vector<std::uint32_t>& masks() const { return masks_; }

 private:
  std::vector<std::uint32_t> words_;
  std::vector<std::uint32_t> masks_;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_FP_CREATOR_H_

/*
 * Counts a picture's red, green and blue values into separate bins and compares two such counts.
 * compute brings the image to 32-bit pixels and makes one pass per channel. similarity scales the
 * second histogram to the first one's pixel count, then measures how much the two overlap over
 * every combination of bins.
 */
#include "color_histogram.h"

#include <QImage>
#include <algorithm>
#include <cmath>

namespace {

void countChannel(const QImage& image, int shift, std::vector<uint32_t>* bins) {
  bins->assign(ColorHistogram::kBins, 0);
  const int binWidth = 256 / ColorHistogram::kBins;
  // Rows may be padded only for formats below 32 bits, so the data is a
  // run of whole pixel words.
  const qsizetype words = image.sizeInBytes() / 4;
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(image.constBits());
  // With bins 16 wide, a component of 200 lands in bin 12 and 255 in bin 15.
  for (qsizetype i = 0; i < words; ++i) ++(*bins)[((pixels[i] >> shift) & 0xff) / binWidth];
}

}  // namespace

void ColorHistogram::compute(const QImage& image) {
  QImage working = image;
  const QImage::Format format = image.format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied) {
    // countChannel reads whole 32-bit words with red at bit 16, green at 8 and blue at 0, so other
    // layouts are converted first.
    working = image.convertToFormat(QImage::Format_RGB32, Qt::ColorOnly | Qt::ThresholdDither);
    if (working.isNull()) {
      clear();
      return;
    }
  }
  binCount_ = kBins;
  pixelCount_ = static_cast<uint32_t>(working.width()) * static_cast<uint32_t>(working.height());
  countChannel(working, 16, &red_);
  countChannel(working, 8, &green_);
  countChannel(working, 0, &blue_);
}

void ColorHistogram::clear() {
  pixelCount_ = 0;
  binCount_ = 0;
  red_.clear();
  green_.clear();
  blue_.clear();
}

float ColorHistogram::similarity(const ColorHistogram& a, const ColorHistogram& b) {
  const auto empty = [](const ColorHistogram& h) {
    return h.binCount_ == 0 || h.pixelCount_ == 0 || h.red_.size() < h.binCount_ ||
           h.green_.size() < h.binCount_ || h.blue_.size() < h.binCount_;
  };
  if (empty(a) || empty(b) || a.binCount_ != b.binCount_) return 0.0f;
  const double s = static_cast<double>(a.pixelCount_) / b.pixelCount_;
  ColorHistogram c = b;
  for (std::vector<uint32_t>* channel : {&c.red_, &c.green_, &c.blue_}) {
    // Scaling a copy keeps b unchanged. With 100 pixels against 400, s is 0.25 and a bin of 10
    // becomes 2.
    for (uint32_t& bin : *channel) bin = static_cast<uint32_t>(std::trunc(s * bin));
  }
  const unsigned n = a.binCount_;
  uint64_t sumA = 0, sumC = 0, intersection = 0;
  for (unsigned r = 0; r < n; ++r) {
    for (unsigned g = 0; g < n; ++g) {
      for (unsigned bl = 0; bl < n; ++bl) {
        const uint32_t va = a.red_[r] + a.green_[g] + a.blue_[bl];
        const uint32_t vc = c.red_[r] + c.green_[g] + c.blue_[bl];
        sumA += va;
        sumC += vc;
        intersection += std::min(va, vc);
      }
    }
  }
  const uint64_t denominator = std::min(sumA, sumC);
  // Truncation can empty every scaled bin when a has far fewer pixels than b.
  if (denominator == 0) return 0.0f;
  // The intersection never exceeds the smaller sum, so the result stays within 0 to 1.
  return static_cast<float>(static_cast<double>(intersection) / denominator);
}

// A picture's colour distribution for the artwork chooser's duplicate
// test: 16 bins per channel over the red, green and blue components of
// every pixel. Two pictures are near-duplicates when the similarity of
// their histograms, scaled to the same pixel count, is above a threshold
// (0.9 in the editor).
//
// A plain record; copy it freely. Threads: any (no shared state).
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_COLOR_HISTOGRAM_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_COLOR_HISTOGRAM_H_

#include <cstdint>
#include <vector>

class QImage;

class ColorHistogram {
 public:
  static constexpr unsigned kBins = 16;

  // Counts the image's pixels; an image that cannot be brought to 32-bit
  // form leaves the histogram cleared.
  void compute(const QImage& image);
  // No bins, no pixels.
  void clear();

  uint32_t pixelCount() const { return pixelCount_; }
  unsigned binCount() const { return binCount_; }
  const std::vector<uint32_t>& red() const { return red_; }
  const std::vector<uint32_t>& green() const { return green_; }
  const std::vector<uint32_t>& blue() const { return blue_; }

  // 1 for equal distributions after scaling `candidate` to `existing`'s
  // pixel count, falling as they diverge; 0 when either side has no bins
  // or no pixels.
  static float similarity(const ColorHistogram& existing, const ColorHistogram& candidate);
  static bool isSimilar(const ColorHistogram& existing, const ColorHistogram& candidate,
                        float threshold) {
    return similarity(existing, candidate) > threshold;
  }

 private:
  uint32_t pixelCount_ = 0;
  unsigned binCount_ = 0;
  std::vector<uint32_t> red_;
  std::vector<uint32_t> green_;
  std::vector<uint32_t> blue_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_COLOR_HISTOGRAM_H_

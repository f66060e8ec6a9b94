// ArtworkCandidates: the artwork files downloaded for the metadata editor,
// one per distinct picture, in the order the chooser shows them, each with
// its colour histogram.
//
// take() runs the intake of one downloaded file: a file that is no
// readable image (or is larger than kMaxImagePixels, bounded_image.h) is
// deleted; a picture more than 0.9 similar to a kept one either replaces
// it in place when it has more pixels (the older file is deleted) or is
// deleted itself; any other picture is appended. The caller mirrors the outcome in its chooser.
// discard() deletes the files of all candidates but one and forgets them.
// Files are named by UTF-8 paths; a failed deletion is ignored.
//
// Threads: GUI thread only (QImage decoding aside, no shared state).
#ifndef HARMOVANTA_QTDESKTOP_METADATA_ARTWORK_CANDIDATES_H_
#define HARMOVANTA_QTDESKTOP_METADATA_ARTWORK_CANDIDATES_H_

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "artworks/artwork_types.h"
#include "color_histogram.h"

class ArtworkCandidates {
 public:
  static constexpr float kSimilarity = 0.9f;

  enum class Outcome { Rejected, Appended, Replaced, Duplicate };
  struct Intake {
    Outcome outcome = Outcome::Rejected;
    int index = -1;  // the appended or replaced candidate
    QImage image;    // its picture
  };

  ArtworkCandidates() = default;
  ArtworkCandidates(const ArtworkCandidates&) = delete;
  ArtworkCandidates& operator=(const ArtworkCandidates&) = delete;

  Intake take(const core2::artwork_info_t& candidate);
  // Deletes every candidate's file except the one at `keep` (-1: all of
  // them), then forgets every candidate.
  void discard(int keep);

  int size() const { return static_cast<int>(candidates_.size()); }
  const core2::artwork_info_t& at(int i) const { return candidates_[i]; }
  // The first kept candidate whose picture is similar to `histogram`; -1.
  int findSimilar(const ColorHistogram& histogram) const;

  static void removeFile(const std::string& utf8Path);
  // The picture of a file, null when it is unreadable or too large.
  static QImage loadImage(const std::string& utf8Path);

 private:
  std::vector<core2::artwork_info_t> candidates_;
  std::vector<std::unique_ptr<ColorHistogram>> histograms_;
};

#endif  // HARMOVANTA_QTDESKTOP_METADATA_ARTWORK_CANDIDATES_H_

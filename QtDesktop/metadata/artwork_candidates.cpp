/*
 * Takes in picture files, keeps one for each distinct picture and deletes the files it turns away.
 * take() decodes a file, compares its histogram with the kept ones, then appends it, swaps it in
 * or drops it; discard() ends the round. The two vectors run in parallel, so an index must mean
 * the same candidate in both.
 */
#include "artwork_candidates.h"

#include <QFile>
#include <QString>

#include "bounded_image.h"

void ArtworkCandidates::removeFile(const std::string& utf8Path) {
  if (!utf8Path.empty()) QFile::remove(QString::fromStdString(utf8Path));
}

QImage ArtworkCandidates::loadImage(const std::string& utf8Path) {
  return loadBoundedImage(QString::fromStdString(utf8Path));
}

int ArtworkCandidates::findSimilar(const ColorHistogram& histogram) const {
  for (std::size_t i = 0; i < histograms_.size(); ++i) {
    if (ColorHistogram::isSimilar(*histograms_[i], histogram, kSimilarity))
      return static_cast<int>(i);
  }
  return -1;
}

ArtworkCandidates::Intake ArtworkCandidates::take(const core2::artwork_info_t& candidate) {
  Intake intake;
  // The same file twice is one candidate (and must not lose its file).
  for (int i = 0; i < size(); ++i) {
    if (candidates_[i].file_path == candidate.file_path) {
      intake.outcome = Outcome::Duplicate;
      intake.index = i;
      return intake;
    }
  }
  intake.image = loadImage(candidate.file_path);
  // The outcome is still the default here, Rejected with index -1.
  if (intake.image.isNull()) {
    removeFile(candidate.file_path);
    return intake;
  }
  auto histogram = std::make_unique<ColorHistogram>();
  histogram->compute(intake.image);
  const int similar = findSimilar(*histogram);
  if (similar < 0) {
    candidates_.push_back(candidate);
    histograms_.push_back(std::move(histogram));
    intake.outcome = Outcome::Appended;
    intake.index = size() - 1;
    return intake;
  }
  // More pixels must be strictly more: at equal counts the kept file stays and the new one is
  // deleted.
  if (histograms_[similar]->pixelCount() < histogram->pixelCount()) {
    // The old file goes first, because its path is read from the record that the next line
    // overwrites.
    removeFile(candidates_[similar].file_path);
    candidates_[similar] = candidate;
    histograms_[similar] = std::move(histogram);
    intake.outcome = Outcome::Replaced;
    intake.index = similar;
    return intake;
  }
  removeFile(candidate.file_path);
  intake.outcome = Outcome::Duplicate;
  intake.index = similar;
  intake.image = QImage();
  return intake;
}

void ArtworkCandidates::discard(int keep) {
  for (int i = 0; i < size(); ++i) {
    if (i != keep) removeFile(candidates_[i].file_path);
  }
  candidates_.clear();
  histograms_.clear();
}

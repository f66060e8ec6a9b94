// fingerprint_file <audio file>: prints the file's fingerprint, one
// sub-fingerprint word a line in hex, as the fingerprint graph for a song
// file computes it (decode, mix to mono, resample to 5512.5 Hz, analyse).
// Exits 1 when the file cannot be opened, gives no words, or has more than
// 5 % undecodable packets (callers discard such fingerprints; the words are
// printed anyway with a note on standard error).
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "audio_renderer/graph_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fingerprint_file <audio file>\n");
    return 2;
  }
  std::unique_ptr<core2::FPMediaGraph> graph =
      core2::build_fingerprint_graph_for_file(argv[1], nullptr);
  if (!graph) {
    std::fprintf(stderr, "fingerprint_file: cannot open %s\n", argv[1]);
    return 1;
  }
  if (!graph->start_fingerprinting(-1)) {
    std::fprintf(stderr, "fingerprint_file: the fingerprinting pass failed\n");
    return 1;
  }
  const auto fingerprint = graph->get_fingerprint();
  const std::size_t words = fingerprint.second / 4;
  for (std::size_t i = 0; i < words; ++i) std::printf("%08" PRIx32 "\n", fingerprint.first[i]);
  const double errors = graph->source_error_ratio();
  if (errors > 0.05) {
    std::fprintf(stderr, "fingerprint_file: %.1f %% of the packets were undecodable\n",
                 errors * 100);
    return 1;
  }
  if (words == 0) {
    std::fprintf(stderr, "fingerprint_file: too short for a fingerprint\n");
    return 1;
  }
  return 0;
}

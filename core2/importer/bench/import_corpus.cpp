// import_corpus: makes a corpus of N tagged files in a folder (see
// import_corpus.h), for trying library_import on it: the rescan
// benchmarks' corpus, or with --mixed the first import's (11 formats, real
// JPEG covers).
//
//   import_corpus <folder> <N> [--mixed]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "importer/bench/import_corpus.h"

int main(int argc, char** argv) {
  const bool mixed = argc == 4 && std::strcmp(argv[3], "--mixed") == 0;
  const int count = (argc == 3 || mixed) ? std::atoi(argv[2]) : 0;
  if (count <= 0 || count > 1000000) {
    std::fprintf(stderr, "usage: %s <folder> <number of files, 1 to 1000000> [--mixed]\n", argv[0]);
    return 2;
  }
  const auto paths =
      mixed ? core2::bench::make_mixed_corpus(argv[1], count, HV_BENCH_DATA_DIR "/cover.jpg")
            : core2::bench::make_import_corpus(argv[1], count);
  std::printf("%zu files in %s\n", paths.size(), argv[1]);
  return paths.empty() ? 1 : 0;
}

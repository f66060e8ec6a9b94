// import_corpus: makes the import benchmark's corpus of N tagged files in a
// folder (see import_corpus.h), for trying library_import on it.
//
//   import_corpus <folder> <N>
#include <cstdio>
#include <cstdlib>

#include "importer/bench/import_corpus.h"

int main(int argc, char** argv) {
  const int count = argc == 3 ? std::atoi(argv[2]) : 0;
  if (count <= 0 || count > 1000000) {
    std::fprintf(stderr, "usage: %s <folder> <number of files, 1 to 1000000>\n", argv[0]);
    return 2;
  }
  const auto paths = core2::bench::make_import_corpus(argv[1], count);
  std::printf("%zu files in %s\n", paths.size(), argv[1]);
  return 0;
}

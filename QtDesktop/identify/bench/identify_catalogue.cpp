// identify_catalogue <folder>: writes what a demonstration of the identify
// tab needs into <folder>: "room.raw", ten seconds of the generated
// catalogue song in the recorder's format (raw S16_LE mono at 11,025 Hz,
// for the fake microphone), and "seed.json", the seed that makes the
// stand-in web service know the song ("POST /test/seed" of a service
// started with --test-hooks). The screenshots script uses it.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fingerprinter/testing/catalogue_song.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const core2::testing::catalogue_song song;
  const std::vector<std::int16_t> room = song.excerpt(5.3, 10);
  std::ofstream raw(folder + "/room.raw", std::ios::binary);
  raw.write(reinterpret_cast<const char*>(room.data()),
            static_cast<std::streamsize>(room.size() * 2));
  std::ofstream seed(folder + "/seed.json", std::ios::binary);
  seed << song.seed().serialize();
  if (!raw || !seed) {
    std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], folder.c_str());
    return 1;
  }
  return 0;
}

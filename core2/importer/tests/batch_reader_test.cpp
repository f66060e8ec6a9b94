#include "importer/batch_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "importer/artwork_file.h"
#include "importer/tests/tag_fixture.h"

namespace core2 {
namespace {

namespace fs = boost::filesystem;

class BatchReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "artworks");
    testing::set_reader_settings((dir_.path() / "artworks").string());
  }

  // A batch of `count` new songs and one changed song, seed files named
  // after `tag`.
  std::unique_ptr<import_batch> batch(const std::string& tag, int count = 1) {
    auto b = std::make_unique<import_batch>();
    for (int i = 0; i < count; ++i) {
      song s;
      s.song_filename = testing::copy_seed("mp3", dir_, tag + "-" + std::to_string(i) + ".mp3");
      b->inserts.push_back(s);
    }
    song changed;
    changed.song_filename = testing::copy_seed("flac", dir_, tag + "-changed.flac");
    b->updates.push_back(changed);
    return b;
  }

  testing::temp_dir dir_;
};

// Batches come back in the order given, each with one read result per
// song, and only once they are read.
TEST_F(BatchReaderTest, HandsBatchesBackReadAndInOrder) {
  batch_reader reader;
  EXPECT_EQ(nullptr, reader.take(true));  // nothing pending: no wait
  const std::vector<std::string> tags{"a", "b", "c"};
  for (const std::string& tag : tags) reader.read(batch(tag, 2));
  EXPECT_EQ(3u, reader.pending());
  for (const std::string& tag : tags) {
    std::unique_ptr<import_batch> b = reader.take(true);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(dir_.file(tag + "-0.mp3"), b->inserts[0].song_filename);
    ASSERT_EQ(2u, b->insert_tags.size());
    ASSERT_EQ(1u, b->update_tags.size());
    EXPECT_TRUE(b->insert_tags[0].read && b->insert_tags[1].read && b->update_tags[0].read);
    EXPECT_FALSE(b->inserts[1].song_title.empty());
  }
  EXPECT_EQ(0u, reader.pending());
  EXPECT_EQ(nullptr, reader.take(false));
}

// The covers that reading a batch wrote are synced before the batch comes
// back: once the last batch is taken none is left for the writer to sync.
TEST_F(BatchReaderTest, CoversAreSyncedBeforeTheirBatchComesBack) {
  take_written_artwork_files();  // none of an earlier test
  for (const int batches : {1, 4}) {
    batch_reader reader;
    for (int i = 0; i < batches; ++i) {
      auto b = batch("cover" + std::to_string(batches) + "-" + std::to_string(i), 2);
      for (std::size_t k = 0; k < b->inserts.size(); ++k)
        testing::write_cover(b->inserts[k].song_filename, "mp3", "image/png",
                             "png " + std::to_string(batches * 100 + i * 10 + k));
      reader.read(std::move(b));
    }
    for (int i = 0; i < batches; ++i) {
      std::unique_ptr<import_batch> b = reader.take(true);
      ASSERT_NE(nullptr, b);
      for (const file_tags& t : b->insert_tags) {
        ASSERT_FALSE(t.aw.artwork_filename.empty());
        EXPECT_TRUE(fs::exists(t.aw.artwork_filename)) << t.aw.artwork_filename;
      }
    }
    EXPECT_EQ(std::vector<std::string>{}, take_written_artwork_files()) << batches;
  }
}

// A walk on another thread hands batches over while the owner takes them:
// while the reader is open the owner waits for batches still to come, the
// walk never has more than its room handed over, and every batch comes
// back once, in order.
TEST_F(BatchReaderTest, TakesWhatAnotherThreadHandsOverUntilClosed) {
  batch_reader reader;
  constexpr int kBatches = 12;
  constexpr std::size_t kRoom = 3;
  std::atomic<std::size_t> most_pending{0};
  reader.open();
  std::thread walking([&] {
    for (int i = 0; i < kBatches; ++i) {
      reader.wait_for_room(kRoom);
      const std::size_t before = reader.pending();
      if (before > most_pending) most_pending = before;
      reader.read(batch("w" + std::to_string(i)));
    }
    reader.close();
  });
  int taken = 0;
  while (std::unique_ptr<import_batch> b = reader.take(true)) {
    EXPECT_EQ(dir_.file("w" + std::to_string(taken) + "-0.mp3"), b->inserts[0].song_filename);
    EXPECT_TRUE(b->insert_tags[0].read);
    ++taken;
  }
  walking.join();
  EXPECT_EQ(kBatches, taken);
  EXPECT_LT(most_pending.load(), kRoom);
  EXPECT_EQ(nullptr, reader.take(true));  // closed and empty: no wait
}

// A reader dropped with batches still queued (a stopped import) ends after
// the batch it is reading; sanitizers see any batch touched after it went.
TEST_F(BatchReaderTest, EndsWithBatchesStillQueued) {
  for (int round = 0; round < 5; ++round) {
    batch_reader reader;
    for (int i = 0; i < 10; ++i) reader.read(batch("r" + std::to_string(i), 3));
    if (round % 2 == 1) {
      EXPECT_NE(nullptr, reader.take(true));
    }
  }
}

}  // namespace
}  // namespace core2

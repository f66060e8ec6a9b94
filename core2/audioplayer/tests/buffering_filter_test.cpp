#include "audioplayer/buffering_filter.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "audioplayer/media_graph.h"
#include "audioplayer/tests/gated_source.h"
#include "audioplayer/tests/test_threads.h"

namespace core2 {
namespace {

using testing::counting_samples;
using testing::gated_source;

// A source joined to a read-ahead of `seconds` at 8000 Hz mono (blocks of
// 4000 bytes).
struct chain {
  explicit chain(std::size_t samples, int seconds = 1, std::size_t chunk = 1 << 30) {
    source.init(8000, 1, counting_samples(samples), chunk);
    EXPECT_TRUE(buffering.init(1, 8000, seconds));
    EXPECT_TRUE(testing::join(source, buffering));
  }
  // Reads `bytes` bytes in reads of `step`; stops at a 0.
  std::vector<std::int16_t> read(std::size_t bytes, std::size_t step = 1000) {
    std::vector<std::int16_t> out(bytes / 2);
    std::size_t got = 0;
    while (got < bytes) {
      const std::size_t n =
          buffering.process(reinterpret_cast<char*>(out.data()) + got, std::min(step, bytes - got));
      if (n == 0) break;
      got += n;
    }
    out.resize(got / 2);
    return out;
  }
  gated_source source;
  AudioBufferingFilter buffering;
};

TEST(BufferingFilterTest, BlocksAreQuarterSecondsOfWholeFrames) {
  struct {
    int rate, channels, seconds;
    std::size_t block, count;
  } cases[] = {
      {44100, 2, 5, 44100, 20},
      {22050, 1, 5, 11024, 20},  // 11025 bytes would split a sample
      {22050, 6, 1, 5512 * 12, 4},
      {48000, 2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    AudioBufferingFilter f;
    ASSERT_TRUE(f.init(c.channels, c.rate, c.seconds));
    EXPECT_EQ(c.block, f.block_size()) << c.rate << " Hz x " << c.channels;
    EXPECT_EQ(0u, f.block_size() % (2 * c.channels));
    EXPECT_EQ(c.count, f.block_count());
    EXPECT_EQ(kFilterBuffering, f.type_id());
  }
}

TEST(BufferingFilterTest, ServesEverythingInOrderThenAShortReadThenZero) {
  chain c(8000 * 3 + 123, 1, 777);  // odd upstream reads, a partial last block
  ASSERT_TRUE(c.buffering.start());
  // The first block is ready when start returns: the output's first
  // callback does not wait for the decoder.
  EXPECT_GE(c.buffering.filled_block_count(), 1u);
  const std::vector<std::int16_t> out = c.read(2 * (8000 * 3 + 123) + 1000, 1000);
  EXPECT_EQ(counting_samples(8000 * 3 + 123), out);
  char byte;
  EXPECT_EQ(0u, c.buffering.process(&byte, 1));
  c.buffering.close();
}

TEST(BufferingFilterTest, WithZeroSecondsPassesThroughWithoutAThread) {
  chain c(1000, 0);
  ASSERT_TRUE(c.buffering.start());
  EXPECT_FALSE(c.buffering.producer_running());
  EXPECT_EQ(counting_samples(1000), c.read(4000));
}

TEST(BufferingFilterTest, PauseAndResumePlayFilledBlocksWithoutGapOrRepeat) {
  chain c(8000 * 4);
  ASSERT_TRUE(c.buffering.start());
  std::vector<std::int16_t> out = c.read(3000);
  ASSERT_TRUE(c.buffering.stop());
  EXPECT_FALSE(c.buffering.producer_running());
  ASSERT_TRUE(c.buffering.start());
  const std::vector<std::int16_t> rest = c.read(8000 * 8);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(counting_samples(8000 * 4), out);
}

TEST(BufferingFilterTest, ASeekWhileABlockIsReadDiscardsThatBlock) {
  chain c(8000 * 4);  // blocks of 2000 samples, 4 of them
  ASSERT_TRUE(c.buffering.start());
  ASSERT_TRUE(testing::wait_until([&] { return c.buffering.filled_block_count() == 4; }));
  c.source.set_gate(false);
  // Drain two blocks, so that the producer goes back to reading and stalls.
  const int reads = c.source.reads();
  ASSERT_EQ(4000u, c.read(8000).size());
  c.source.wait_for_read(reads);
  // Reposition as MediaGraph::seek does, under the read-ahead's lock; the
  // stalled read then delivers audio from before the seek.
  c.buffering.lock();
  ASSERT_TRUE(c.source.seek(2000));
  c.buffering.seek(2000);
  c.buffering.unlock();
  c.source.set_gate(true);
  const std::vector<std::int16_t> all = counting_samples(8000 * 4);
  EXPECT_EQ(std::vector<std::int16_t>(all.begin() + 16000, all.begin() + 16100), c.read(200));
}

// A seek through the graph while the read-ahead's read waits upstream, as
// a decoder's read waits for the decoder's lock while the decoder seeks
// and then reads from the target: the read is cut short and put away, and
// the song goes on from the target with nothing of it dropped. The read
// had gone on after the source's seek, and its block, a quarter of a
// second from the target on, was thrown away as one from before it.
TEST(BufferingFilterTest, AGraphSeekDuringAReadDropsNothingAfterTheTarget) {
  auto source = std::make_unique<gated_source>();
  auto buffering = std::make_unique<AudioBufferingFilter>();
  gated_source& gate = *source;
  AudioBufferingFilter& ahead = *buffering;
  gate.init(8000, 1, counting_samples(8000 * 4));
  gate.read_from_the_gate();
  ASSERT_TRUE(ahead.init(1, 8000, 1));  // blocks of 2000 samples, 4 of them
  ASSERT_TRUE(testing::join(gate, ahead));
  MediaGraph graph(nullptr);
  graph.append_to_chain(&gate);
  graph.append_to_chain(&ahead);
  graph.add_filter(std::move(source));
  graph.add_filter(std::move(buffering));
  ASSERT_TRUE(graph.start());
  ASSERT_TRUE(testing::wait_until([&] { return ahead.filled_block_count() == 4; }));
  gate.set_gate(false);
  // Two blocks read, so that the producer reads again and waits.
  const int reads = gate.reads();
  std::vector<std::int16_t> out(4000);
  ASSERT_EQ(8000u, ahead.process(out.data(), 8000));
  gate.wait_for_read(reads);
  ASSERT_TRUE(graph.seek(2000));
  gate.set_gate(true);
  ASSERT_EQ(400u, ahead.process(out.data(), 400));
  out.resize(200);
  const std::vector<std::int16_t> all = counting_samples(8000 * 4);
  EXPECT_EQ(std::vector<std::int16_t>(all.begin() + 16000, all.begin() + 16200), out);
  graph.stop();
}

TEST(BufferingFilterTest, WakeReleasesAConsumerWaitingOnAStalledProducer) {
  chain c(8000 * 4);
  c.source.set_gate(false);
  ASSERT_TRUE(c.buffering.start());
  std::future<std::size_t> consumer = std::async(std::launch::async, [&] {
    char buffer[1000];
    return c.buffering.process(buffer, sizeof buffer);
  });
  c.source.wait_for_read(0);
  // The consumer waits in process (it let go of the filter's lock in its
  // wait) and has not returned: only the wake can release it.
  ASSERT_TRUE(testing::wait_until([&] { return c.buffering.consumer_waiting(); }));
  EXPECT_EQ(std::future_status::timeout, consumer.wait_for(std::chrono::seconds(0)));
  c.buffering.wake_consumer();
  EXPECT_EQ(0u, testing::within_seconds(consumer, 10, "process after wake_consumer"));
  // A stop interrupts the stalled read (as MediaGraph::stop does) and joins.
  c.source.interrupt_reads();
  EXPECT_TRUE(c.buffering.stop());
  EXPECT_FALSE(c.buffering.producer_running());
}

// The producer reads upstream as a batch thread: waking it when a block is
// freed must not preempt the audio callback for a whole block's decoding.
TEST(BufferingFilterTest, TheProducerReadsAsABatchThread) {
  struct policy_source : gated_source {
    std::size_t process(void* buffer, std::size_t bytes) override {
      policy.store(sched_getscheduler(0));
      return gated_source::process(buffer, bytes);
    }
    std::atomic<int> policy{-1};
  };
  policy_source source;
  source.init(8000, 1, counting_samples(8000));
  AudioBufferingFilter buffering;
  ASSERT_TRUE(buffering.init(1, 8000, 1));
  ASSERT_TRUE(testing::join(source, buffering));
  ASSERT_TRUE(buffering.start());
  ASSERT_TRUE(testing::wait_until([&] { return source.policy.load() != -1; }));
  EXPECT_EQ(SCHED_BATCH, source.policy.load());
  buffering.close();
}

TEST(BufferingFilterTest, InitFailsWhileTheProducerRuns) {
  chain c(8000);
  ASSERT_TRUE(c.buffering.start());
  EXPECT_FALSE(c.buffering.init(1, 8000, 1));
  c.buffering.close();
  EXPECT_TRUE(c.buffering.init(1, 8000, 1));
}

// The producer is a joined thread: closing and destroying the filter while
// it runs leaves no thread behind touching the freed lock (AddressSanitizer
// and ThreadSanitizer see one that does).
TEST(BufferingFilterTest, CloseJoinsTheProducerBeforeTheFilterGoes) {
  for (int i = 0; i < 50; ++i) {
    auto c = std::make_unique<chain>(8000 * 2, 1, 333);
    ASSERT_TRUE(c->buffering.start());
    if (i % 2) c->read(500);
    c->buffering.close();
    EXPECT_FALSE(c->buffering.producer_running());
  }
}

}  // namespace
}  // namespace core2

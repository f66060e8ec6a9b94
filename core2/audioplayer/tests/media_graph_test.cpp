/*
 * Tests how a media graph wires, starts, stops, seeks and owns its filters, using fakes in place
 * of real audio components. The fakes write each call into a shared journal as "name action", so a
 * test can compare the exact order of calls across filters, and their public fields set what they
 * answer. Notifications travel the other way, from a filter through the graph to a recording sink.
 * Filters are numbered in the order they are added, and the chain, which is filled separately,
 * sets the order of starting, stopping and seeking.
 */
#include "audioplayer/media_graph.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace core2 {
namespace {

// A filter that records its calls in a shared journal and answers as told.
class fake_filter : public BaseFilter {
 public:
  // The journal is borrowed and shared by several filters, so it must outlive them: a filter
  // stopped during the graph's destruction still writes to it.
  fake_filter(std::vector<std::string>* journal, std::string name, int type = kFilterOther)
      : _name(std::move(name)), _journal(journal), _type(type) {}
  // Sets a flag owned by the test, which makes the moment of deletion visible after the object is
  // gone.
  ~fake_filter() override {
    if (deleted != nullptr) *deleted = true;
  }

  void make_pins(const pin_format& in, const pin_format& out) {
    add_input_pin(in);
    add_output_pin(out);
  }
  // Produces bytes of value `fill` until `available` runs out.
  std::size_t process(void* buffer, std::size_t bytes) override {
    // Serves at most what is left, so a reader gets a short block and then 0, which stands for the
    // end of the stream.
    const std::size_t n = std::min(bytes, available);
    std::memset(buffer, fill, n);
    available -= n;
    return n;
  }
  bool start() override { return record("start", start_result); }
  bool stop() override { return record("stop", stop_result); }
  bool seek(std::int64_t) override { return record("seek", seek_result); }
  std::int64_t duration() override { return duration_ms; }
  void close() override { remove_pins(); }
  int type_id() const override { return _type; }
  double error_ratio() const override { return 0.25; }
  // Lets a test raise a notification as if the filter had done so while running.
  void report(int type, void* data) { notify(type, data); }

  bool start_result = true;
  bool stop_result = true;
  bool seek_result = true;
  std::int64_t duration_ms = -1;
  std::size_t available = 0;
  int fill = 0;
  bool* deleted = nullptr;

 protected:
  // Logs the call even when the answer is a failure, so the journal shows which filter ended a
  // sequence.
  bool record(const char* what, bool result) {
    _journal->push_back(_name + " " + what);
    return result;
  }

 private:
  std::string _name;
  std::vector<std::string>* _journal;
  int _type;
};

// The read-ahead's role: a recursive mutex the graph holds across a seek.
class fake_buffering : public fake_filter, public FilterLock {
 public:
  explicit fake_buffering(std::vector<std::string>* journal)
      : fake_filter(journal, "buffering", kFilterBuffering) {}
  // The counter changes only while the mutex is held: raised after locking here, and lowered
  // before unlocking. It therefore gives the current depth, which is 1 inside a single guard and 0
  // once all is released.
  void lock() override {
    _mutex.lock();
    ++locks;
  }
  void unlock() override {
    --locks;
    _mutex.unlock();
  }
  int locks = 0;

 private:
  std::recursive_mutex _mutex;
};

class fake_volume : public fake_filter, public GainControl {
 public:
  explicit fake_volume(std::vector<std::string>* journal)
      : fake_filter(journal, "volume", kFilterVolume) {}
  void set_gain(int g) override { gain = g; }
  // Starts at full gain, the value that a volume of 1.0 maps to.
  int gain = 256;
};

class fake_source : public fake_filter, public ReadInterruption {
 public:
  explicit fake_source(std::vector<std::string>* journal)
      : fake_filter(journal, "source", kFilterSource) {}
  // Journals the interruption and its end without blocking anything, since only their place among
  // the stop calls matters.
  void interrupt_reads() override { record("interrupt", true); }
  void resume_reads() override { record("resume", true); }
};

class recording_sink : public NotificationSink {
 public:
  void event(void* origin, std::intptr_t, std::intptr_t, std::intptr_t) override {
    origins.push_back(origin);
  }
  void error(void* origin, std::intptr_t, std::intptr_t, std::intptr_t) override {
    origins.push_back(origin);
  }
  void notify(void* origin, BaseFilter*, int type, void* data) override {
    origins.push_back(origin);
    types.push_back(type);
    // The data is read as a 64-bit number for position reports alone, because other types may pass
    // null. Those store -1, so that positions and types keep matching indices.
    positions.push_back(type == kPosition ? *static_cast<std::int64_t*>(data) : -1);
  }
  std::vector<void*> origins;
  std::vector<int> types;
  std::vector<std::int64_t> positions;
};

TEST(PinFormatTest, Compatibility) {
  pin_format tagged5;
  tagged5.kind = pin_format::kTagged;
  tagged5.tag = 5;
  pin_format tagged6 = tagged5;
  tagged6.tag = 6;
  pin_format tagged_any = tagged5;
  tagged_any.tag = 0;
  pin_format other;
  // A kind that is neither PCM nor tagged matches nothing, not even itself, as the last case
  // expects.
  other.kind = 3;
  pin_format any_bits = pin_format::pcm(44100, 2);
  any_bits.bits = pin_format::kAny;
  const struct {
    pin_format a, b;
    bool compatible;
  } cases[] = {
      {pin_format::pcm(44100, 2), pin_format::pcm(44100, 2), true},
      {pin_format::pcm(44100, 2), pin_format::pcm(48000, 2), false},
      {pin_format::pcm(44100, 2), pin_format::pcm(-1, 2), true},
      {pin_format::pcm(44100, 2), pin_format::pcm(44100, 1), false},
      {pin_format::pcm(44100, 6), pin_format::pcm(44100, -1), true},
      {any_bits, pin_format::pcm(44100, 2), true},
      {pin_format::pcm(44100, 2), tagged5, false},
      {tagged5, tagged5, true},
      {tagged5, tagged6, false},
      {tagged5, tagged_any, true},
      {other, other, false},
  };
  // Each pair is tried both ways round, because compatibility must not depend on which pin asks. A
  // rate or channel count of -1, kAny bits and a tag of 0 act as wildcards, but no wildcard
  // bridges PCM and tagged formats.
  for (const auto& c : cases) {
    EXPECT_EQ(c.compatible, c.a.compatible(c.b)) << c.a.kind << "/" << c.a.rate;
    EXPECT_EQ(c.compatible, c.b.compatible(c.a));
  }
}

class MediaGraphTest : public ::testing::Test {
 protected:
  // Adds a filter to the graph and the chain; answers it.
  template <typename F, typename... Args>
  F* add(Args&&... args) {
    // The journal goes in as the first constructor argument, so callers give only the rest. The
    // filter is added to the graph and to the chain together, which makes its index and its place
    // in the chain agree. The returned pointer is borrowed.
    auto filter = std::make_unique<F>(&journal, std::forward<Args>(args)...);
    F* raw = filter.get();
    graph.add_filter(std::move(filter));
    graph.append_to_chain(raw);
    return raw;
  }
  fake_filter* add_named(const char* name, int type = kFilterOther) {
    return add<fake_filter>(name, type);
  }

  // Declared before the graph so that it is destroyed after it; members go in reverse order, and
  // filters may still write here while the graph is torn down.
  std::vector<std::string> journal;
  recording_sink sink;
  MediaGraph graph{&sink};
};

TEST_F(MediaGraphTest, ConnectJoinsBothDirectionsAndDataFlows) {
  fake_filter* up = add_named("up");
  fake_filter* down = add_named("down");
  up->make_pins(pin_format::pcm(44100, 2), pin_format::pcm(44100, 2));
  // The -1 accepts any input rate, so the 44100 Hz output pin can join.
  down->make_pins(pin_format::pcm(-1, 2), pin_format::pcm(44100, 2));
  EXPECT_FALSE(graph.connect(0, 0, 2, 0));  // no filter 2
  EXPECT_FALSE(graph.connect(-1, 0, 1, 0));
  EXPECT_FALSE(graph.connect(0, 1, 1, 0));  // no output pin 1
  EXPECT_FALSE(graph.connect(0, 0, 1, 1));  // no input pin 1
  ASSERT_TRUE(graph.connect(0, 0, 1, 0));
  // Each pin must know the other: a read on the input pin finds its producer through its peer.
  EXPECT_EQ(down->input_pin(0), up->output_pin(0)->peer());
  EXPECT_EQ(up->output_pin(0), down->input_pin(0)->peer());

  up->available = 10;
  up->fill = 7;
  std::uint8_t buffer[16] = {};
  // The reader asks for 16 bytes but the producer has 10, so the first read returns 10 and the
  // next 0. Byte 9 is the last one filled.
  EXPECT_EQ(10u, down->input_pin(0)->read(buffer, sizeof buffer));
  EXPECT_EQ(7, buffer[9]);
  EXPECT_EQ(0u, down->input_pin(0)->read(buffer, sizeof buffer));
}

TEST_F(MediaGraphTest, ConnectRefusesOtherRates) {
  fake_filter* up = add_named("up");
  fake_filter* down = add_named("down");
  up->make_pins(pin_format::pcm(44100, 2), pin_format::pcm(44100, 2));
  down->make_pins(pin_format::pcm(48000, 2), pin_format::pcm(48000, 2));
  EXPECT_FALSE(graph.connect(0, 0, 1, 0));
  // A refused connection must leave both ends free, with neither pin pointing at the other.
  EXPECT_EQ(nullptr, up->output_pin(0)->peer());
  EXPECT_EQ(nullptr, down->input_pin(0)->peer());
  EXPECT_FALSE(down->connect_input(1, up->output_pin(0)));
}

TEST_F(MediaGraphTest, DurationRule) {
  const struct {
    std::vector<std::int64_t> durations;
    std::int64_t expected;
  } cases[] = {
      {{}, -1},          {{-1, 5000, -1}, 5000},  {{0, -1}, -1},  // a 0 gives way even to "none"
      {{0, 4000}, 4000}, {{3000, 0, 2000}, 2000}, {{7000, 3000, 5000}, 3000},
  };
  for (const auto& c : cases) {
    // A local journal and graph for each case keep filters from earlier cases out of the result.
    std::vector<std::string> journal;
    MediaGraph g(nullptr);
    for (std::int64_t d : c.durations) {
      auto f = std::make_unique<fake_filter>(&journal, "f");
      f->duration_ms = d;
      g.add_filter(std::move(f));
    }
    // The durations are set before this call, and the total is asked for after it. The shortest
    // positive duration wins wherever it stands, so 7000, 3000, 5000 gives 3000, and -1 means that
    // none is known.
    g.prepare();
    EXPECT_EQ(c.expected, g.duration());
  }
}

TEST_F(MediaGraphTest, StartCallsEveryFilterStopEndsAtTheFirstFailure) {
  add_named("source");
  fake_filter* middle = add_named("middle");
  fake_filter* output = add_named("output");
  middle->start_result = false;
  // A failed start makes the result false but does not cut the sequence short: the output after
  // the failing filter is still started.
  EXPECT_FALSE(graph.start());
  EXPECT_EQ((std::vector<std::string>{"source start", "middle start", "output start"}), journal);

  journal.clear();
  // Stopping walks the chain from the output back to the source, and includes the filter whose
  // start failed.
  EXPECT_TRUE(graph.stop());
  EXPECT_EQ((std::vector<std::string>{"output stop", "middle stop", "source stop"}), journal);

  journal.clear();
  // The output is the first to stop, so its failure leaves the middle filter and the source
  // without a stop call.
  output->stop_result = false;
  EXPECT_FALSE(graph.stop());
  EXPECT_EQ((std::vector<std::string>{"output stop"}), journal);
}

// A source's reads are interrupted before the read-ahead stops, so that a
// producer blocked in a read lets it stop, but after the output has: the
// interrupted read's empty block must reach no consumer as the song's end.
// Without a read-ahead the output reads the source itself: first. Once the
// chain has stopped, reads go on (a seek of the stopped graph reads), also
// after a stop that failed.
TEST_F(MediaGraphTest, StopInterruptsSourceReadsOnceNothingConsumesThem) {
  add<fake_source>();
  fake_filter* alone = add_named("output");
  EXPECT_TRUE(graph.stop());
  EXPECT_EQ(
      (std::vector<std::string>{"source interrupt", "output stop", "source stop", "source resume"}),
      journal);
  journal.clear();
  alone->stop_result = false;
  // The failed output keeps the source from being stopped, but the resume still has to come, or
  // later reads would stay interrupted.
  EXPECT_FALSE(graph.stop());
  EXPECT_EQ((std::vector<std::string>{"source interrupt", "output stop", "source resume"}),
            journal);

  std::vector<std::string> buffered;
  MediaGraph with_buffering(&sink);
  auto source = std::make_unique<fake_source>(&buffered);
  auto buffering = std::make_unique<fake_buffering>(&buffered);
  auto output = std::make_unique<fake_filter>(&buffered, "output", kFilterRender);
  // The elements have different types, so each is cast to the common base to form one list. The
  // chain is filled before ownership moves, because get() answers null once a pointer has been
  // moved from.
  for (BaseFilter* f :
       {static_cast<BaseFilter*>(source.get()), static_cast<BaseFilter*>(buffering.get()),
        static_cast<BaseFilter*>(output.get())})
    with_buffering.append_to_chain(f);
  with_buffering.add_filter(std::move(source));
  with_buffering.add_filter(std::move(buffering));
  with_buffering.add_filter(std::move(output));
  // With a read-ahead present the interruption moves from before the output's stop to just after
  // it, ahead of the read-ahead's own stop.
  EXPECT_TRUE(with_buffering.stop());
  EXPECT_EQ((std::vector<std::string>{"output stop", "source interrupt", "buffering stop",
                                      "source stop", "source resume"}),
            buffered);
}

TEST_F(MediaGraphTest, SeekHoldsTheBufferingLockAndMovesThePositionBase) {
  fake_filter* source = add_named("source", kFilterSource);
  fake_buffering* buffering = add<fake_buffering>();
  fake_filter* output = add_named("output", kFilterRender);
  graph.prepare();

  // Seeking runs from the source towards the output, the reverse of stopping. The lock depth must
  // be back at 0 afterwards, both here and after the failing seek below.
  ASSERT_TRUE(graph.seek(1500));
  EXPECT_EQ(0, buffering->locks);
  EXPECT_EQ(1500, graph.position_base());
  EXPECT_EQ((std::vector<std::string>{"source seek", "buffering seek", "output seek"}), journal);

  // A failing source leaves the rest unsought and the base unchanged.
  journal.clear();
  source->seek_result = false;
  EXPECT_FALSE(graph.seek(9000));
  EXPECT_EQ(1500, graph.position_base());
  EXPECT_EQ((std::vector<std::string>{"source seek"}), journal);
  EXPECT_EQ(0, buffering->locks);

  // Positions reported by the output are shifted by the base.
  std::int64_t reported = 250;
  output->report(NotificationSink::kPosition, &reported);
  output->report(NotificationSink::kEndOfStream, nullptr);
  ASSERT_EQ(2u, sink.types.size());
  // The graph adds its base to what the filter reports: 1500 + 250 = 1750. It does so on a copy,
  // as the filter's variable still holds 250.
  EXPECT_EQ(1750, sink.positions[0]);
  EXPECT_EQ(250, reported);  // the filter's own number is left alone
  EXPECT_EQ(NotificationSink::kEndOfStream, sink.types[1]);
  // The listener sees the graph as the origin, not the filter that raised the notification.
  EXPECT_EQ(&graph, sink.origins[0]);
}

TEST_F(MediaGraphTest, SeekRunsUnderTheBufferingLock) {
  fake_buffering* buffering = nullptr;
  bool held = false;
  struct checking_source : fake_filter {
    // Takes the address of the test's pointer, because the buffering filter does not exist yet
    // when the source is created.
    checking_source(std::vector<std::string>* journal, fake_buffering** b, bool* held)
        : fake_filter(journal, "source", kFilterSource), _b(b), _held(held) {}
    // Notes whether the lock is held exactly once at the moment the source is asked to move, which
    // could not be seen after the seek returns.
    bool seek(std::int64_t) override {
      *_held = (*_b)->locks == 1;
      return true;
    }
    fake_buffering** _b;
    bool* _held;
  };
  add<checking_source>(&buffering, &held);
  // Must be set before the seek, since the source looks through this pointer during it.
  buffering = add<fake_buffering>();
  ASSERT_TRUE(graph.seek(10));
  EXPECT_TRUE(held);
  EXPECT_EQ(0, buffering->locks);
  // The guard holds the filter's mutex for its scope, and only then.
  {
    MediaGraph::buffering_guard guard(graph);
    EXPECT_EQ(buffering, guard.filter());
    EXPECT_EQ(1, buffering->locks);
  }
  EXPECT_EQ(0, buffering->locks);
}

TEST_F(MediaGraphTest, VolumeIsClampedAndBecomesTheGain) {
  // Without a volume filter the request is dropped and the stored volume stays at its initial 1.0.
  graph.set_volume(0.3);  // no volume filter: nothing changes
  EXPECT_EQ(1.0, graph.volume());
  fake_volume* volume = add<fake_volume>();
  const struct {
    double set, stored;
    int gain;
  } cases[] = {{1.7, 1.0, 256}, {-0.2, 0.0, 0}, {0.5, 0.5, 128}, {0.999, 0.999, 255}};
  for (const auto& c : cases) {
    // The value is limited to 0 through 1, stored, then multiplied by 256 with the fraction cut
    // off: 0.999 gives 255.744 and so a gain of 255.
    graph.set_volume(c.set);
    EXPECT_EQ(c.stored, graph.volume()) << c.set;
    EXPECT_EQ(c.gain, volume->gain) << c.set;
  }
}

TEST_F(MediaGraphTest, FindsFiltersByType) {
  add_named("a");
  fake_filter* source = add_named("source", kFilterSource);
  add_named("other source", kFilterSource);
  // Starts at an arbitrary value to prove that the lookup writes the index on both success and
  // failure.
  int index = 7;
  // Two filters have this type, and the one added first is the answer.
  EXPECT_EQ(source, graph.find_filter(kFilterSource, &index));
  EXPECT_EQ(1, index);
  EXPECT_EQ(nullptr, graph.find_filter(kFilterEffects, &index));
  EXPECT_EQ(-1, index);
  EXPECT_EQ(source, graph.filter_at(1));
  // The three filters have indices 0 to 2, so 3 is just past the end and yields null.
  EXPECT_EQ(nullptr, graph.filter_at(3));
  EXPECT_EQ(0.25, graph.source_error_ratio());
  // A guard on a graph without a buffering filter holds nothing, and must also leave its scope
  // without anything to unlock.
  MediaGraph::buffering_guard none(graph);
  EXPECT_EQ(nullptr, none.filter());
}

TEST_F(MediaGraphTest, ListenerCanBeReplacedOrAbsent) {
  fake_filter* output = add_named("output");
  recording_sink other;
  graph.set_listener(&other);
  output->report(NotificationSink::kEndOfStream, nullptr);
  // Clearing the listener silences the second report, and leaves the graph with no pointer to the
  // local sink when that goes out of scope.
  graph.set_listener(nullptr);
  output->report(NotificationSink::kEndOfStream, nullptr);
  EXPECT_TRUE(sink.types.empty());
  EXPECT_EQ(1u, other.types.size());
}

TEST(MediaGraphLifetimeTest, DestroyingStopsAndDeletesFilters) {
  std::vector<std::string> journal;
  // Lives outside the inner block, because the filter's destructor writes to it as the graph is
  // destroyed.
  bool deleted = false;
  {
    FPMediaGraph graph(nullptr);
    auto filter = std::make_unique<fake_filter>(&journal, "only");
    filter->deleted = &deleted;
    // The chain gets its pointer before the move below, after which the local owner would be null.
    graph.append_to_chain(filter.get());
    graph.add_filter(std::move(filter));
  }
  EXPECT_TRUE(deleted);
  // The filter was never started, yet destroying the graph still stops it once before deleting it.
  EXPECT_EQ((std::vector<std::string>{"only stop"}), journal);
}

TEST(MediaGraphLifetimeTest, TakenFiltersOutliveTheGraph) {
  std::vector<std::string> journal;
  bool deleted = false;
  std::vector<std::unique_ptr<BaseFilter>> kept;
  {
    MediaGraph graph(nullptr);
    auto filter = std::make_unique<fake_filter>(&journal, "kept");
    filter->deleted = &deleted;
    graph.append_to_chain(filter.get());
    graph.add_filter(std::move(filter));
    // Ownership passes to the caller, and the graph forgets both its list and its chain, so its
    // destruction touches none of these filters.
    kept = graph.take_filters();
    EXPECT_TRUE(graph.chain().empty());
    EXPECT_EQ(nullptr, graph.filter_at(0));
  }
  EXPECT_FALSE(deleted);
  ASSERT_EQ(1u, kept.size());
  // The sink link has to be cut, or a filter that outlives the graph would notify a destroyed
  // object.
  EXPECT_EQ(nullptr, kept[0]->sink());
  kept.clear();
  EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace core2

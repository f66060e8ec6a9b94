#include "music_player/music_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/signals2/connection.hpp>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "identify/fingerprint_uploads.h"
#include "music_player/play_queue.h"
#include "music_player/tests/player_fixture.h"
#include "utils/testing/worker_gate.h"
#include "web_client/communication_manager.h"

namespace core2 {
namespace {

using calls = std::vector<std::string>;

class MusicPlayerTest : public testing::player_fixture {
 protected:
  void SetUp() override {
    player_fixture::SetUp();
    add_songs(5);
    _track_changes = player().connect_track_changed([this](track_change_type t) {
      std::lock_guard<std::mutex> lock(_listen_mutex);
      _changes.push_back(t);
    });
  }
  void TearDown() override {
    _track_changes.disconnect();
    player_fixture::TearDown();
  }

  // Plays the list from `row` and forgets what that did.
  void start(int row) {
    ASSERT_TRUE(player().set_music_source(mskList, collection(), row));
    settle();
    _renderer.take_calls();
    take_listens();
  }
  // Holds the player command thread until the gate opens.
  void hold(testing::worker_gate& gate) {
    gate.close([](std::function<void()> b) {
      player_commands_queue::instance().post(new testing::call_command(10, b));
    });
  }
  std::string song(int row) { return "song" + std::to_string(row) + ".mp3"; }

  boost::signals2::connection _track_changes;
  std::vector<track_change_type> _changes;
};

TEST_F(MusicPlayerTest, ChoosingMusicStartsTheChosenRow) {
  ASSERT_TRUE(player().set_music_source(mskList, collection(), 1));
  settle();
  EXPECT_EQ(_renderer.take_calls(), (calls{"open song1.mp3", "pause", "play"}));
  EXPECT_EQ(playing(), song(1));
  EXPECT_TRUE(player().is_playing());
  EXPECT_EQ(player().current_position(), 2);
  EXPECT_EQ(player().source_size(), 5);
  EXPECT_EQ(_changes, (std::vector<track_change_type>{tctForward}));
  // Another choice during playback records the song left.
  _renderer.set_position(4000);
  start(3);
  _renderer.set_position(6000);
  ASSERT_TRUE(player().set_music_source(mskList, collection(), 0));
  settle();
  EXPECT_EQ(take_listens(), (calls{"jump srv-song3.mp3 6 list ordered"}));
  EXPECT_EQ(_renderer.take_calls(), (calls{"stop", "open song0.mp3", "pause", "play"}));
}

// The transport table: each operation in each state, from song 1 of the
// list, with the renderer at the case's position.
enum class from { none, play, pause };
struct transport_case {
  const char* what;
  from state;
  std::int64_t position;
  std::function<void(music_player&)> op;
  calls renderer;
  std::string current;  // empty: no song
  bool playing;
  calls listens;
};

class MusicPlayerTransportTest : public MusicPlayerTest,
                                 public ::testing::WithParamInterface<int> {};

const std::vector<transport_case>& transport_cases() {
  static const std::vector<transport_case> cases = {
      {"play in none, nothing queued",
       from::none,
       0,
       [](music_player& p) { p.play(); },
       {},
       "",
       true,
       {}},
      {"seek in none", from::none, 0, [](music_player& p) { p.seek(3000); }, {}, "", false, {}},
      {"skip in none", from::none, 0, [](music_player& p) { p.skip_forward(); }, {}, "", false, {}},
      {"pause in play",
       from::play,
       5000,
       [](music_player& p) { p.pause(); },
       {"pause"},
       "song1.mp3",
       false,
       {"pause srv-song1.mp3 5 list ordered"}},
      {"play in play",
       from::play,
       5000,
       [](music_player& p) { p.play(); },
       {},
       "song1.mp3",
       true,
       {}},
      {"play in pause",
       from::pause,
       5000,
       [](music_player& p) { p.play(); },
       {"pause", "play"},
       "song1.mp3",
       true,
       {"play srv-song1.mp3 5 list ordered"}},
      {"skip in play",
       from::play,
       5000,
       [](music_player& p) { p.skip_forward(); },
       {"stop", "open song2.mp3", "pause", "play"},
       "song2.mp3",
       true,
       {"skip srv-song1.mp3 5 list ordered"}},
      {"skip in pause",
       from::pause,
       5000,
       [](music_player& p) { p.skip_forward(); },
       {"stop"},
       "song2.mp3",
       false,
       {"skip srv-song1.mp3 5 list ordered"}},
      {"back in play at 12 s",
       from::play,
       12000,
       [](music_player& p) { p.skip_back(); },
       {"seek 0"},
       "song1.mp3",
       true,
       {}},
      {"back in play at 10 s",
       from::play,
       10000,
       [](music_player& p) { p.skip_back(); },
       {"stop", "open song0.mp3", "pause", "play"},
       "song0.mp3",
       true,
       {"back srv-song1.mp3 10 list ordered"}},
      {"back in pause",
       from::pause,
       12000,
       [](music_player& p) { p.skip_back(); },
       {"stop"},
       "song0.mp3",
       false,
       {"back srv-song1.mp3 12 list ordered"}},
      {"seek in play",
       from::play,
       5000,
       [](music_player& p) { p.seek(30000); },
       {"seek 30000"},
       "song1.mp3",
       true,
       {}},
      {"seek in pause",
       from::pause,
       5000,
       [](music_player& p) { p.seek(30000); },
       {"seek 30000"},
       "song1.mp3",
       false,
       {}},
      {"halt in play",
       from::play,
       5000,
       [](music_player& p) { p.halt(); },
       {"stop"},
       "song1.mp3",
       true,
       {"pause srv-song1.mp3 5 list ordered"}},
      {"halt in pause",
       from::pause,
       5000,
       [](music_player& p) { p.halt(); },
       {"stop"},
       "song1.mp3",
       false,
       {"pause srv-song1.mp3 5 list ordered"}},
      {"source change in pause",
       from::pause,
       5000,
       [](music_player& p) {
         p.set_music_source(mskPlaylist,
                            std::shared_ptr<song_collection>(
                                collections_manager::instance().songs_with_ids({4}).release()),
                            0);
       },
       {"stop", "open song3.mp3", "pause", "play"},
       "song3.mp3",
       true,
       {"jump srv-song1.mp3 5 list ordered"}},
  };
  return cases;
}

TEST_P(MusicPlayerTransportTest, AnswersAsTheStateTableSays) {
  const transport_case& c = transport_cases()[GetParam()];
  SCOPED_TRACE(c.what);
  if (c.state != from::none) start(1);
  if (c.state == from::pause) {
    player().pause();
    settle();
    _renderer.take_calls();
    take_listens();
  }
  _renderer.set_position(c.position);
  c.op(player());
  settle();
  EXPECT_EQ(_renderer.take_calls(), c.renderer);
  EXPECT_EQ(playing(), c.current);
  EXPECT_EQ(player().is_playing(), c.playing);
  EXPECT_EQ(take_listens(), c.listens);
}

INSTANTIATE_TEST_SUITE_P(States, MusicPlayerTransportTest,
                         ::testing::Range(0, static_cast<int>(transport_cases().size())));

TEST_F(MusicPlayerTest, TrackEndMovesOnUnderTheRepeatModes) {
  struct step {
    int repeat;
    int row;
    calls renderer;
    std::string next;
    bool playing;
  };
  const step table[] = {
      {0, 1, {"stop", "stop", "open song2.mp3", "pause", "play"}, "song2.mp3", true},
      {0, 4, {"stop"}, "song4.mp3", false},
      // Repeat one opens the song again: a restart from its first sample.
      {1, 2, {"stop", "stop", "open song2.mp3", "pause", "play"}, "song2.mp3", true},
      {2, 4, {"stop", "stop", "open song0.mp3", "pause", "play"}, "song0.mp3", true},
  };
  for (const step& s : table) {
    SCOPED_TRACE("repeat " + std::to_string(s.repeat) + " from row " + std::to_string(s.row));
    player().set_repeat_mode(s.repeat);
    start(s.row);
    _renderer.set_position(180000);
    _renderer.finish();
    settle();
    EXPECT_EQ(_renderer.take_calls(), s.renderer);
    EXPECT_EQ(playing(), s.next);
    EXPECT_EQ(player().is_playing(), s.playing);
    EXPECT_EQ(take_listens(), (calls{"complete srv-" + song(s.row) + " 180 list ordered"}));
  }
  // With nothing next the last song stays and the player says it paused;
  // play starts the song again.
  player().set_repeat_mode(0);
  start(4);
  std::atomic<int> pauses{0};
  boost::signals2::scoped_connection counted = player().connect_paused([&pauses] { ++pauses; });
  _renderer.finish();
  settle();
  EXPECT_EQ(pauses.load(), 1);
  counted.disconnect();
  _renderer.take_calls();
  player().play();
  settle();
  EXPECT_EQ(_renderer.take_calls(), (calls{"pause", "play"}));
  EXPECT_TRUE(player().is_playing());
  // Repeat one still lets an explicit skip move on.
  player().set_repeat_mode(1);
  start(1);
  player().skip_forward();
  settle();
  EXPECT_EQ(playing(), song(2));
}

// A song played to its end hands its playback fingerprint to the
// fingerprinter, which posts the upload for that song.
TEST_F(MusicPlayerTest, AnEndedSongSendsItsPlaybackFingerprint) {
  std::mutex lock;
  std::vector<std::string> posted;
  communication_manager::instance().set_post_observer([&](const comm_request& r) {
    if (const auto* upload = dynamic_cast<const fingerprint_request*>(&r)) {
      std::lock_guard<std::mutex> guard(lock);
      posted.push_back(upload->song + " " + std::to_string(upload->id) + " " +
                       std::to_string(upload->data.size()));
    }
  });
  start(1);
  _renderer.finish();  // no fingerprint: nothing is sent
  settle();
  _renderer.set_fingerprint({1, 0, 0, 0, 2, 0, 0, 0});
  start(2);
  _renderer.finish();
  settle();
  communication_manager::instance().set_post_observer(communication_manager::post_observer());
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(posted, (calls{"srv-song2.mp3 " + std::to_string(_song_ids[2]) + " 8"}));
}

TEST_F(MusicPlayerTest, StepBackAtTheFirstSongRestartsItOnlyUnderRepeatOne) {
  for (int repeat : {0, 1, 2}) {
    SCOPED_TRACE(repeat);
    player().set_repeat_mode(repeat);
    start(0);
    _renderer.set_position(4000);
    player().skip_back();
    settle();
    EXPECT_EQ(playing(), song(0));
    const calls expected = repeat == 1 ? calls{"seek 0", "pause", "play"} : calls{};
    EXPECT_EQ(_renderer.take_calls(), expected);
  }
}

TEST_F(MusicPlayerTest, PositionAnswersASeekTargetAtOnceThenTheRenderer) {
  start(0);
  testing::worker_gate gate;
  hold(gate);
  _renderer.set_position(5000);
  player().seek(30000);
  EXPECT_EQ(player().position(), 30000);
  gate.open();
  settle();
  _renderer.set_position(31000);
  EXPECT_EQ(player().position(), 31000);
}

// Seeks made while paused after Next or Previous belong to the song moved
// to, which the renderer has not opened: the renderer's stopped graph of
// the song left is not sought, the position shows the newest target, and
// Play opens the song and seeks it there. A move after the seek forgets
// it. The seek had moved the left song's graph and Play started the new
// song from its beginning.
TEST_F(MusicPlayerTest, ASeekAfterAMoveWhilePausedIsWhereTheNewSongStarts) {
  const struct {
    const char* what;
    std::function<void(music_player&)> moves;
    calls renderer;
    std::int64_t position;
    calls at_play;
  } cases[] = {
      {"next",
       [](music_player& p) {
         p.skip_forward();
         p.seek(90000);
       },
       {"stop"},
       90000,
       {"open song2.mp3", "seek 90000", "pause", "play"}},
      {"previous, two seeks",
       [](music_player& p) {
         p.skip_back();
         p.seek(90000);
         p.seek(30000);
       },
       {"stop"},
       30000,
       {"open song0.mp3", "seek 30000", "pause", "play"}},
      {"next, seek, next",
       [](music_player& p) {
         p.skip_forward();
         p.seek(90000);
         p.skip_forward();
       },
       {"stop", "stop"},
       0,
       {"open song3.mp3", "pause", "play"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start(1);
    player().pause();
    settle();
    _renderer.take_calls();
    c.moves(player());
    settle();
    EXPECT_EQ(_renderer.take_calls(), c.renderer);
    EXPECT_EQ(player().position(), c.position);
    player().play();
    settle();
    EXPECT_EQ(_renderer.take_calls(), c.at_play);
    EXPECT_EQ(player().position(), c.position);
  }
}

// Seeks posted while the player thread is busy replace one another: the
// renderer seeks once, to the newest target, and the storm drains at once.
TEST_F(MusicPlayerTest, AStormOfSeeksCostsTheRendererOneSeek) {
  start(0);
  testing::worker_gate gate;
  hold(gate);
  for (int i = 1; i <= 10000; ++i) player().seek(i * 10);
  EXPECT_EQ(player().position(), 100000);
  gate.open();
  settle();
  EXPECT_EQ(_renderer.take_calls(), (calls{"seek 100000"}));
  EXPECT_EQ(player().position(), 100000);
  // A seek posted after the storm drained runs again.
  player().seek(5000);
  settle();
  EXPECT_EQ(_renderer.take_calls(), (calls{"seek 5000"}));
}

// The end of a song fired while the worker already runs a skip belongs to
// the song left: the skip moves exactly one song.
TEST_F(MusicPlayerTest, AnEndDuringASkipMovesExactlyOneSong) {
  start(1);
  _renderer.on_next_position([this] {
    std::thread audio([this] { _renderer.finish(); });
    audio.join();
  });
  player().skip_forward();
  settle();
  settle();
  EXPECT_EQ(playing(), song(2));
  // The same with the skip still queued when the end arrives.
  testing::worker_gate gate;
  hold(gate);
  player().skip_forward();
  _renderer.finish();
  gate.open();
  settle();
  EXPECT_EQ(playing(), song(3));
}

// The mirror: the end is queued first and the user's skip or back after
// it, both behind the held player thread. The choice moves once, from the
// song that ended.
TEST_F(MusicPlayerTest, ASkipQueuedBehindAnEndMovesOnceFromTheSongThatEnded) {
  struct step {
    const char* what;
    std::function<void(music_player&)> press;
    int lands;
  };
  const step table[] = {
      {"skip", [](music_player& p) { p.skip_forward(); }, 3},
      {"back", [](music_player& p) { p.skip_back(); }, 1},
  };
  for (const step& s : table) {
    SCOPED_TRACE(s.what);
    start(2);
    testing::worker_gate gate;
    hold(gate);
    _renderer.finish();
    s.press(player());
    gate.open();
    settle();
    EXPECT_EQ(playing(), song(s.lands));
  }
}

// A second skip waits while the first has run: the new song's end leaves
// the choice to it.
TEST_F(MusicPlayerTest, AnEndWhileASecondSkipWaitsDoesNotAdvance) {
  start(0);
  testing::worker_gate first;
  hold(first);
  player().skip_forward();
  auto entered = std::make_shared<std::promise<void>>();
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  player_commands_queue::instance().post(new testing::call_command(10, [entered, released] {
    entered->set_value();
    released.wait();
  }));
  player().skip_forward();
  first.open();
  entered->get_future().wait();
  EXPECT_EQ(playing(), song(1));
  _renderer.finish();  // song 1 ends while the second skip waits
  release->set_value();
  settle();
  EXPECT_EQ(playing(), song(2));
}

TEST_F(MusicPlayerTest, ThePlayQueuePlaysFirstThenTheSourceResumes) {
  ASSERT_TRUE(play_queue::instance().add_songs({_song_ids[3], _song_ids[3]}));
  start(0);  // a new source starts at its row, not in the queue
  EXPECT_EQ(playing(), song(0));
  std::vector<std::string> played;
  for (int i = 0; i < 3; ++i) {
    player().skip_forward();
    settle();
    played.push_back(playing());
  }
  EXPECT_EQ(played, (calls{song(3), song(3), song(1)}));
  EXPECT_EQ(take_listens(),
            (calls{"skip srv-song0.mp3 0 list ordered", "skip srv-song3.mp3 0 playlist ordered",
                   "skip srv-song3.mp3 0 playlist ordered"}));
  EXPECT_EQ(play_queue::instance().size(), 0);
  player().skip_back();
  settle();
  EXPECT_EQ(playing(), song(0));
}

TEST_F(MusicPlayerTest, AFileThatCannotBeOpenedPauses) {
  const std::int64_t missing = add_song("missing.mp3");
  int paused = 0;
  boost::signals2::scoped_connection c = player().connect_paused([&paused] { ++paused; });
  ASSERT_TRUE(player().set_music_source(
      mskList,
      std::shared_ptr<song_collection>(
          collections_manager::instance().songs_with_ids({missing}).release()),
      0));
  settle();
  EXPECT_FALSE(player().is_playing());
  EXPECT_EQ(paused, 1);
}

TEST_F(MusicPlayerTest, ModesArePersistedAndReadBackByANewPlayer) {
  player().set_repeat_mode(2);
  player().set_shuffle_mode(1);
  settle();
  EXPECT_EQ(texts("SELECT kv_value FROM kv_store WHERE kv_key IN ('player_repeat_mode', "
                  "'player_shuffle_mode') ORDER BY kv_key"),
            (calls{"2", "1"}));
  player_commands_queue queue;
  music_player_impl restarted(queue);
  EXPECT_EQ(restarted.repeat_mode(), 2);
  EXPECT_EQ(restarted.shuffle_mode(), 1);
  restarted.shutdown();
}

TEST_F(MusicPlayerTest, NothingRunsAfterShutdown) {
  start(0);
  player().shutdown();
  _renderer.take_calls();
  player().play();
  player().skip_forward();
  player().seek(1000);
  EXPECT_FALSE(player().is_playing());
  EXPECT_EQ(player().position(), 0);
  EXPECT_TRUE(_renderer.calls().empty());
}

}  // namespace
}  // namespace core2

#include "music_player/music_player_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "async_queue/async_queue.h"
#include "audio_renderer/audio_renderer_manager.h"
#include "audio_renderer/ffmpeg_renderer.h"
#include "audioplayer/effect_settings.h"
#include "music_player/tests/player_fixture.h"
#include "social/lastfm_scrobble.h"
#include "social/social_sharing.h"
#include "synchronization/download_list.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"
#include "utils/testing/wait_until.h"

namespace core2 {
namespace {

using calls = std::vector<std::string>;

class SongStartTest : public testing::player_fixture {
 protected:
  void SetUp() override {
    player_fixture::SetUp();
    auto& settings = settings_store::instance();
    settings.set_bool(settings_keys::is_lastfm_scrobbling_enabled, true, false);
    settings.set_bool(settings_keys::is_lastfm_sharing_enabled, true, false);
  }
  std::shared_ptr<song_collection> songs(const std::vector<std::int64_t>& ids) {
    return std::shared_ptr<song_collection>(
        collections_manager::instance().songs_with_ids(ids).release());
  }
  void start(const std::vector<std::int64_t>& ids, int row) {
    ASSERT_TRUE(player().set_music_source(mskList, songs(ids), row));
    settle();
  }
  // Runs `f` on the player command thread and waits for it.
  void on_player(std::function<void()> f) {
    player_commands_queue::instance().post(new testing::call_command(10, std::move(f)));
    settle();
  }
  music_player_impl& core() { return player().core(); }
  static std::size_t scrobbles() { return lastfm_scrobble::instance().queued().size(); }
};

TEST_F(SongStartTest, PauseAndResumeContinueWithoutANewNowPlayingNotice) {
  add_songs(2);
  exec("UPDATE songs SET song_duration = 180000");
  start(_song_ids, 0);
  EXPECT_EQ(_renderer.take_calls(), (calls{"open song0.mp3", "pause", "play"}));
  EXPECT_EQ(social_sharing::instance().lastfm_notices(), 1);
  EXPECT_EQ(core().scrobble_record().title, "");  // the fixture's songs have no title
  EXPECT_EQ(core().scrobble_record().length, 180000u);

  _renderer.set_position(5000);
  player().pause();
  settle();
  player().play();
  settle();
  EXPECT_EQ(_renderer.take_calls(), (calls{"pause", "pause", "play"}));
  EXPECT_EQ(social_sharing::instance().lastfm_notices(), 1);

  player().skip_forward();
  settle();
  EXPECT_EQ(social_sharing::instance().lastfm_notices(), 2);
}

// The song chosen again (a double-click on the song that plays) just as it
// plays out: the end the audio callback reports while the choice stops the
// renderer is the end of the play left, not of the play the choice starts.
TEST_F(SongStartTest, AnEndReportedWhileTheChoiceStopsTheSongIsTheOldPlays) {
  add_songs(1);
  start(_song_ids, 0);
  ASSERT_EQ(_renderer.take_calls(), (calls{"open song0.mp3", "pause", "play"}));
  _renderer.on_next_stop([this] { _renderer.finish(); });
  start(_song_ids, 0);
  EXPECT_EQ(_renderer.take_calls(), (calls{"stop", "pause", "play"}));
  EXPECT_TRUE(player().is_playing());
  EXPECT_EQ(playing(), "song0.mp3");
}

TEST_F(SongStartTest, WithScrobblingOffNothingGoesToLastfm) {
  settings_store::instance().set_bool(settings_keys::is_lastfm_scrobbling_enabled, false, false);
  add_songs(2);
  exec("UPDATE songs SET song_duration = 180000");
  start(_song_ids, 0);
  on_player([&] {
    core().set_scrobble_start(std::time(nullptr) - 1000);
    core().scrobble_if_due();
  });
  EXPECT_EQ(social_sharing::instance().lastfm_notices(), 0);
  EXPECT_EQ(scrobbles(), 0u);
}

TEST_F(SongStartTest, ASongWithoutContentHashQueuesItsRecalculation) {
  const std::string file = dir_.file("h.mp3");
  std::ofstream(file) << std::string(8192, 'x');
  const std::int64_t id = add_song(file);
  exec("UPDATE songs SET song_content_hash = 0");
  start({id}, 0);
  EXPECT_EQ(_renderer.take_calls(), (calls{"open " + file, "pause", "play"}));
  testing::wait_until([&] { return number("SELECT song_content_hash FROM songs") != 0; },
                      std::chrono::seconds(10));
  EXPECT_NE(number("SELECT song_content_hash FROM songs"), 0);
}

TEST(ScrobbleTest, DueAfterHalfTheSongOrFourMinutesForSongsOverThirtySeconds) {
  struct row {
    std::int64_t duration_ms;
    double elapsed;
    bool due;
  } const cases[] = {
      {25000, 12.5, false}, {25000, 10000, false},  {30000, 10000, false},
      {30001, 15.0, false}, {30001, 15.001, true},  {180000, 89, false},
      {180000, 90, true},   {600000, 239.9, false}, {600000, 240, true},
  };
  for (const row& c : cases) {
    EXPECT_EQ(music_player_impl::scrobble_is_due(c.duration_ms, c.elapsed), c.due)
        << c.duration_ms << " ms after " << c.elapsed << " s";
  }
}

TEST_F(SongStartTest, ASongIsScrobbledOnceThoughLeftAgainLater) {
  add_songs(2);
  exec("UPDATE songs SET song_duration = 180000");
  start({_song_ids[1]}, 0);
  on_player([&] { core().set_scrobble_start(std::time(nullptr) - 100); });
  // It ends by itself ("complete", scrobbled), then the user chooses other
  // music ("jump" of the same, ended song).
  _renderer.set_position(180000);
  _renderer.finish();
  settle();
  EXPECT_EQ(scrobbles(), 1u);
  start({_song_ids[0]}, 0);
  EXPECT_EQ(scrobbles(), 1u);
  const lastfm_scrobble_type sent = lastfm_scrobble::instance().queued().at(0);
  EXPECT_EQ(sent.length, 180000u);
  EXPECT_EQ(sent.action_type, 1);
  EXPECT_EQ(sent.scrobble_id, 1u);
  // Too early for the song now playing.
  on_player([&] { core().scrobble_if_due(); });
  EXPECT_EQ(scrobbles(), 1u);
}

TEST_F(SongStartTest, ListensKeepTheNamesOfTheLastSourceAfterItIsGone) {
  add_songs(2);
  start(_song_ids, 0);
  take_listens();
  player().discard_regular_source();
  settle();
  _renderer.set_position(3000);
  player().pause();
  settle();
  EXPECT_EQ(take_listens(), (calls{"pause srv-song0.mp3 3 list ordered"}));
}

// Remote songs (held by another device) go through the peer-stream states.
class PeerStreamStateTest : public SongStartTest {
 protected:
  void SetUp() override {
    SongStartTest::SetUp();
    add_songs(1);
    remote_ = add_song("remote.mp3", "device-2");
    enable_info_log();
  }
  stream_data ready(const std::string& rid, std::int64_t song_id) {
    stream_data d;
    d.url = "http://127.0.0.1:1/stream?id=" + rid;
    d.resource_id = rid;
    d.song_id = song_id;
    return d;
  }
  std::int64_t remote_ = 0;
};

TEST_F(PeerStreamStateTest, OnlyTheLatestReadyStreamOfTheCurrentSongIsKept) {
  ::testing::internal::CaptureStdout();
  start({remote_}, 0);
  // The stand-in sync manager answers the request at once with "no peer",
  // which resumes the download list.
  EXPECT_TRUE(download_list::instance().is_active());
  EXPECT_TRUE(_renderer.take_calls().empty());

  core().stream_callback(1, ready("r-old", remote_), 0);         // an older request
  core().stream_callback(1, ready("r-other", _song_ids[0]), 1);  // a song left
  core().stream_callback(1, ready("r-1", remote_), 1);
  settle();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Each stopped as the stream of its own request: a newer stream of the
  // same song is not touched.
  EXPECT_NE(out.find("music_player_impl::stop_unwanted_stream: resource id = r-old, event = 0\n"),
            std::string::npos);
  EXPECT_NE(out.find("music_player_impl::stop_unwanted_stream: resource id = r-other, event = 1\n"),
            std::string::npos);
  EXPECT_EQ(out.find("resource id = r-1"), std::string::npos);
  EXPECT_EQ(core().current_stream().resource_id, "r-1");

  player().play_stream(ready("r-1", remote_), 1);
  settle();
  EXPECT_EQ(_renderer.take_calls(), (calls{"open http://127.0.0.1:1/stream?id=r-1", "play"}));
  EXPECT_TRUE(player().is_playing());

  // Ending it from another thread terminates the transfer but keeps it
  // stored until the player moves on.
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(core().stop_current_stream());
  const std::string stopped = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(stopped.find("music_player_impl::end_stream_of: resource id = r-1, event = 1\n"),
            std::string::npos);
  EXPECT_EQ(core().current_stream().resource_id, "r-1");
}

TEST_F(PeerStreamStateTest, AFailedStreamLookupResumesTheDownloadList) {
  // Every way a stream's peer lookup can fail, as the lookup reports it.
  for (int code : {-1, -6, 3005}) {
    SCOPED_TRACE(code);
    synchronization_manager::lookup_calls calls;
    calls.stream = [code](const synchronization_manager::peer_lookup_record& r) {
      stream_data data;
      data.song_id = r.song_id;
      synchronization_manager::instance().notify_stream(code, data, r.event_id);
    };
    synchronization_manager::instance().set_lookup_calls(calls);
    start({remote_}, 0);
    EXPECT_TRUE(download_list::instance().is_active());
  }
  synchronization_manager::instance().set_lookup_calls(synchronization_manager::lookup_calls());
}

// A ready stream of which nothing can be read (the peer's file is gone, the
// stream was given up) is a song that could not be played: the user is
// told, once, and the player pauses; unless the user's next choice waits,
// which ended the stream itself.
class UnreadableStreamTest : public PeerStreamStateTest {
 protected:
  void SetUp() override {
    PeerStreamStateTest::SetUp();
    // The look-up of the stream's peers is under way until the test says
    // what it found, as the stream's manager would.
    synchronization_manager::lookup_calls calls;
    calls.stream = [this](const synchronization_manager::peer_lookup_record& r) {
      _request = r.event_id;
    };
    synchronization_manager::instance().set_lookup_calls(calls);
  }
  void TearDown() override {
    synchronization_manager::instance().set_lookup_calls(synchronization_manager::lookup_calls());
    PeerStreamStateTest::TearDown();
  }
  // How the stream came to be unreadable.
  enum class cause {
    lost,              // on its own (the peer's file gone)
    chosen_meanwhile,  // the user's choice of the local songs waits
    ended_by_user,     // the user ended it; the choice is not queued yet
    given_up,          // the stream failed with `code`, reported before its reads ended
  };
  // The unplayable runs reported while it lives.
  struct told_runs {
    explicit told_runs(music_player_impl& player)
        : connection(player.connect_unplayable_run([this](const unplayable_run& run) {
            std::lock_guard<std::mutex> guard(lock);
            runs.push_back(run);
          })) {}
    std::vector<unplayable_run> take() {
      std::lock_guard<std::mutex> guard(lock);
      std::vector<unplayable_run> out;
      out.swap(runs);
      return out;
    }
    std::mutex lock;
    std::vector<unplayable_run> runs;
    boost::signals2::scoped_connection connection;
  };
  // Plays a ready stream that cannot be opened.
  std::vector<unplayable_run> play_unreadable(cause why, int code = 0) {
    told_runs told(core());
    start({remote_}, 0);
    _renderer.take_calls();
    const stream_data gone = ready("missing", remote_);
    core().stream_callback(1, gone, _request);
    if (why == cause::given_up) core().stream_callback(code, gone, _request);
    on_player([&] {
      if (why == cause::chosen_meanwhile) {
        EXPECT_TRUE(player().set_music_source(mskList, songs(_song_ids), 0));
      }
      // A click ends the stream before it posts its choice.
      if (why == cause::ended_by_user) {
        EXPECT_TRUE(core().stop_current_stream());
      }
      core().play_stream(gone, _request);
      // The renderer manager's renderer, as the program has it.
      core().use_renderer(&_renderer);
    });
    settle();
    return told.take();
  }
  // The player's request of the stream it asked for last.
  std::atomic<unsigned> _request{0};
};

TEST_F(UnreadableStreamTest, IsReportedUnplayable) {
  const std::vector<unplayable_run> runs = play_unreadable(cause::lost);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].count, 1);
  EXPECT_EQ(runs[0].last.id, remote_);
  // The song's folder is the other device's: none is named missing.
  EXPECT_EQ(runs[0].missing_folder, "");
  EXPECT_FALSE(player().is_playing());
}

// A stream given up while the player opens it: one failure, one message.
// The end report of a failure whose devices are gone (-1) tells the user to
// switch them on; the peer's "not available" (10) and "terminated" (20) are
// told by nobody else, and the player tells of the song.
TEST_F(UnreadableStreamTest, AStreamGivenUpWhileItOpensIsToldOnce) {
  const struct {
    int code;
    size_t runs;
  } ends[] = {{-1, 0}, {10, 1}, {20, 1}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.code);
    EXPECT_EQ(play_unreadable(cause::given_up, end.code).size(), end.runs);
    EXPECT_FALSE(player().is_playing());
  }
}

// A stream that plays and then fails runs dry: the song could not be played
// to its end. The user is told once: by the player when nobody else tells
// (the peer no longer has the song, or ended the transfer), by the end
// report alone when it tells what to do; a stream that arrived whole ends
// as any song does.
TEST_F(UnreadableStreamTest, AStreamThatFailsWhileItPlaysIsToldOnce) {
  const struct {
    int code;
    size_t runs;
  } ends[] = {{10, 1}, {20, 1}, {-1, 0}, {0, 0}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.code);
    told_runs told(core());
    // The fresh renderer a stream left gets is the renderer manager's: the
    // test's own is handed in again once the song is chosen.
    on_player([&] { core().use_renderer(nullptr); });
    start({remote_}, 0);
    on_player([&] { core().use_renderer(&_renderer); });
    const stream_data playing = ready("r-" + std::to_string(_request), remote_);
    core().stream_callback(1, playing, _request);
    player().play_stream(playing, _request);
    settle();
    ASSERT_TRUE(player().is_playing());
    // Reported before the stream's reads end, as the manager does.
    core().stream_callback(end.code, playing, _request);
    _renderer.finish();
    settle();
    const std::vector<unplayable_run> runs = told.take();
    ASSERT_EQ(runs.size(), end.runs);
    if (!runs.empty()) EXPECT_EQ(runs[0].last.id, remote_);
  }
}

TEST_F(UnreadableStreamTest, EndedByTheUserIsNotReported) {
  EXPECT_TRUE(play_unreadable(cause::ended_by_user).empty());
}

TEST_F(UnreadableStreamTest, LeftForAnotherChoiceIsNotReported) {
  EXPECT_TRUE(play_unreadable(cause::chosen_meanwhile).empty());
  EXPECT_EQ(_renderer.take_calls(), (calls{"open http://127.0.0.1:1/stream?id=missing", "stop",
                                           "open song0.mp3", "pause", "play"}));
  EXPECT_TRUE(player().is_playing());
}

// The song chosen again while its first stream gets ready: the first
// request's play command, which comes once the newer request's stream is
// ready, plays nothing (the newer stream opens once, from its own command),
// and each stream is ended as its own request's, never by the resource id
// that every stream of the song shares.
class ChosenAgainStreamTest : public UnreadableStreamTest {};

TEST_F(ChosenAgainStreamTest, OnlyTheLatestRequestsStreamPlaysAndEachEndsAlone) {
  const stream_data stream = ready("r-song", remote_);
  on_player([&] { core().use_renderer(nullptr); });
  start({remote_}, 0);
  const unsigned first = _request;
  core().stream_callback(1, stream, first);
  ::testing::internal::CaptureStdout();
  start({remote_}, 0);
  const unsigned second = _request;
  ASSERT_NE(first, second);
  on_player([&] { core().use_renderer(&_renderer); });
  core().stream_callback(1, stream, second);
  player().play_stream(stream, first);
  player().play_stream(stream, second);
  settle();
  EXPECT_EQ(_renderer.take_calls(), (calls{"open http://127.0.0.1:1/stream?id=r-song", "play"}));
  EXPECT_TRUE(player().is_playing());
  EXPECT_EQ(core().current_stream().resource_id, "r-song");
  EXPECT_TRUE(core().stop_current_stream());
  const std::string out = ::testing::internal::GetCapturedStdout();
  for (unsigned request : {first, second}) {
    EXPECT_NE(out.find("music_player_impl::end_stream_of: resource id = r-song, event = " +
                       std::to_string(request) + "\n"),
              std::string::npos)
        << request;
  }
  EXPECT_EQ(out.find("terminate_session: rid = r-song"), std::string::npos);
}

TEST_F(PeerStreamStateTest, ASongWithoutHashIsNotStreamed) {
  exec({"UPDATE songs SET song_content_hash = 0 WHERE song_id = ?", {remote_}});
  ::testing::internal::CaptureStdout();
  start({remote_}, 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("music_player_impl::stream: songs without hash will not be streamed"),
            std::string::npos);
  EXPECT_EQ(out.find("request_song_stream"), std::string::npos);
}

TEST_F(SongStartTest, EqualizerWithoutRendererAnswersNothingButKeepsTheBoostSettings) {
  player();
  on_player([&] { core().use_renderer(nullptr); });
  player_equalizer& eq = core().equalizer();
  std::vector<std::string> names{"x"};
  std::map<float, float> gains{{1.0f, 2.0f}};
  eq.preset_names(names);
  eq.band_gains(gains);
  eq.set_enabled(true);
  eq.set_preamp(3);
  EXPECT_FALSE(eq.has_equalizer());
  EXPECT_FALSE(eq.is_enabled());
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(gains.empty());
  EXPECT_EQ(eq.preamp(), 0);
  EXPECT_EQ(eq.bass_level(), 0);
  eq.set_bass_boost_enabled(true);
  eq.set_treble_boost_enabled(false);
  EXPECT_TRUE(eq.is_bass_boost_enabled());
  EXPECT_FALSE(eq.is_treble_boost_enabled());
  EXPECT_EQ(texts("SELECT kv_value FROM kv_store WHERE kv_key = 'is_bass_boost_enabled'").size(),
            1u);
}

// What the equaliser panel and the boost switches saved reaches the
// renderer the player takes at start, before any panel is shown: the
// switch, the preset (unless the gains are custom), the stored gains over
// it, and the bass and treble boosts.
TEST_F(SongStartTest, SavedEqualizerBassAndTrebleReachTheRendererAtStart) {
  std::vector<effect_settings> presets;
  load_equalizer_presets(presets);
  ASSERT_GT(presets.size(), 3u);
  struct saved {
    const char* what;
    bool custom;
    std::string preset;  // the name the renderer ends with
  };
  const saved table[] = {{"preset 3 with one stored gain", false, presets[3].name},
                         {"custom gains keep the default preset", true, presets[0].name}};
  for (const saved& c : table) {
    SCOPED_TRACE(c.what);
    auto& settings = settings_store::instance();
    settings.set_bool(settings_keys::eq_enabled, true, true);
    settings.set_bool(settings_keys::eq_preset_enabled, c.custom, true);
    settings.set_int(settings_keys::eq_preset_index, 3, true);
    settings.set_string("eq_slider_1000.00", "3.500000", true);
    settings.set_bool(settings_keys::is_bass_boost_enabled, true, true);
    settings.set_bool(settings_keys::is_treble_boost_enabled, true, true);
    player_commands_queue queue;
    music_player_impl started(queue);
    started.set_renderer(1);
    auto* renderer =
        dynamic_cast<ffmpeg_renderer*>(audio_renderer_manager::instance().get_renderer(1));
    ASSERT_NE(renderer, nullptr);
    const effect_settings now = renderer->settings();
    EXPECT_TRUE(now.equalizer_enabled);
    EXPECT_TRUE(now.bass_boost_enabled);
    EXPECT_TRUE(now.treble_boost_enabled);
    EXPECT_EQ(now.name, c.preset);
    std::map<float, float> gains;
    renderer->band_gains(gains);
    EXPECT_FLOAT_EQ(gains[1000.0f], 3.5f);
    started.shutdown();
  }
}

}  // namespace
}  // namespace core2

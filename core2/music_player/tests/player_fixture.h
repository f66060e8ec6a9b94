// Test support of the player: a renderer that records what the player asks
// of it, a command that runs a callable on the player command thread, and
// a fixture with a started library, a song list and the player facade
// using the recording renderer.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_TESTS_PLAYER_FIXTURE_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_TESTS_PLAYER_FIXTURE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio_renderer/audio_renderer.h"
#include "core/testing/started_library.h"
#include "music_library/collections_manager.h"
#include "music_player/music_player.h"
#include "music_player/player_commands_queue.h"
#include "music_player/player_position.h"

namespace core2 {
namespace testing {

// Records every call; opening a path that contains "missing" fails.
class recording_renderer : public audio_renderer {
 public:
  bool open(const std::string& path, bool) override {
    log("open " + path);
    _position = 0;
    if (path.find("missing") != std::string::npos) {
      set_path("");
      return false;
    }
    set_path(path);
    return true;
  }
  void play() override { log("play"); }
  void pause() override { log("pause"); }
  void stop() override {
    log("stop");
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      hook.swap(_stop_hook);
    }
    if (hook) hook();
    _position = 0;
  }
  void seek(std::int64_t ms) override {
    log("seek " + std::to_string(ms));
    _position = ms;
  }
  std::int64_t position() override {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      hook.swap(_position_hook);
    }
    if (hook) hook();
    return _position;
  }
  void set_volume(double) override {}
  int id() override { return 1; }

  void set_position(std::int64_t ms) { _position = ms; }
  // Runs `hook` inside the next position() call (on the caller's thread).
  void on_next_position(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(_mutex);
    _position_hook = std::move(hook);
  }
  // Runs `hook` inside the next stop() call (on the caller's thread), as
  // the audio callback's end of a song that played out races the stop.
  void on_next_stop(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(_mutex);
    _stop_hook = std::move(hook);
  }
  // The end of the song, as the audio callback raises it.
  void finish() { ended(); }
  // The playback fingerprint the renderer hands out at an end (none when
  // empty).
  void set_fingerprint(std::vector<std::uint8_t> words) {
    std::lock_guard<std::mutex> lock(_mutex);
    _fingerprint = std::move(words);
  }
  void get_samples(std::vector<std::uint8_t>& samples) override {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_fingerprint.empty()) samples = _fingerprint;
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _calls;
  }
  std::vector<std::string> take_calls() {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> out;
    out.swap(_calls);
    return out;
  }

 private:
  void log(const std::string& call) {
    std::lock_guard<std::mutex> lock(_mutex);
    _calls.push_back(call);
  }

  std::mutex _mutex;
  std::vector<std::string> _calls;
  std::function<void()> _position_hook;
  std::function<void()> _stop_hook;
  std::vector<std::uint8_t> _fingerprint;
  std::atomic<std::int64_t> _position{0};
};

// Runs a callable on the player command thread.
class call_command : public player_command {
 public:
  call_command(int kind, std::function<void()> call)
      : player_command(kind), _call(std::move(call)) {}
  void execute() override { _call(); }

 private:
  std::function<void()> _call;
};

// Waits (up to 10 s) until every command posted to `queue` before has run.
inline bool drain(player_commands_queue& queue) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  queue.post(new call_command(10, [done] { done->set_value(); }));
  return ran.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

class player_fixture : public started_library {
 protected:
  void SetUp() override {
    started_library::SetUp();
    settings_store::instance().set_string(settings_keys::play_queue_playlist_name, "Play Queue",
                                          false);
  }
  // Stops what the core's shut-down stops, in its order: the player, then
  // the collections refresh (which must not outlive the test's statics).
  void TearDown() override {
    if (_player) _player->shutdown();
    collections_manager::instance().stop();
  }

  // Adds `n` songs "song0.mp3" ... with server ids "srv-song0.mp3" ...
  void add_songs(int n) {
    for (int i = 0; i < n; ++i) _song_ids.push_back(add_song("song" + std::to_string(i) + ".mp3"));
  }
  std::shared_ptr<song_collection> collection() {
    return std::shared_ptr<song_collection>(
        collections_manager::instance().songs_with_ids(_song_ids).release());
  }

  // The facade over the recording renderer, listens recorded in `listens`.
  music_player& player() {
    if (!_player) {
      _player = &music_player::instance();
      _player->core().use_renderer(&_renderer);
      _player->core().set_listen_sink([this](const player_listen& l) {
        std::lock_guard<std::mutex> lock(_listen_mutex);
        _listens.push_back(l.action + " " + l.server_id + " " + std::to_string(l.end_time) + " " +
                           l.source + " " + l.mode);
      });
    }
    return *_player;
  }
  void settle() { ASSERT_TRUE(drain(player_commands_queue::instance())); }
  std::vector<std::string> take_listens() {
    std::lock_guard<std::mutex> lock(_listen_mutex);
    std::vector<std::string> out;
    out.swap(_listens);
    return out;
  }
  std::string playing() { return player().current_song().filename; }

  recording_renderer _renderer;
  music_player* _player = nullptr;
  std::vector<std::int64_t> _song_ids;
  std::mutex _listen_mutex;
  std::vector<std::string> _listens;
};

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_TESTS_PLAYER_FIXTURE_H_

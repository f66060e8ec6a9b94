// core2::player_state and its three states: the player core's answer to
// each transport command depends on whether it is in the none state (at
// start, nothing chosen yet), the play state or the pause state.
//
// Threads: the player command thread only; is_playing() from any thread.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_STATES_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_STATES_H_

#include <cstdint>

namespace core2 {

class music_player_impl;

class player_state {
 public:
  explicit player_state(music_player_impl& player) : _player(player) {}
  virtual ~player_state() = default;
  player_state(const player_state&) = delete;
  player_state& operator=(const player_state&) = delete;

  virtual void halt() {}
  virtual void play() {}
  virtual void pause() {}
  virtual void skip_forward() {}
  virtual void skip_back() {}
  virtual void seek(std::int64_t ms) { (void)ms; }
  virtual void source_changed() {}
  virtual void track_ended() {}
  virtual bool is_playing() const { return false; }

 protected:
  music_player_impl& _player;
};

class pause_state : public player_state {
 public:
  using player_state::player_state;
  void halt() override;
  void play() override;
  void skip_forward() override;
  void skip_back() override;
  void seek(std::int64_t ms) override;
  void source_changed() override;
};

class play_state : public player_state {
 public:
  using player_state::player_state;
  void halt() override;
  void pause() override;
  void skip_forward() override;
  void skip_back() override;
  void seek(std::int64_t ms) override;
  void source_changed() override;
  void track_ended() override;
  bool is_playing() const override { return true; }
};

class none_state : public player_state {
 public:
  using player_state::player_state;
  void play() override;
  void source_changed() override;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_STATES_H_

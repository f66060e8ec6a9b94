// The player's commands: each carries its arguments to the player command
// thread and runs one operation of the player core there. Built by the
// player facade (music_player.h) and owned by the queue once posted.
//
// Kinds (the index of the queue's pending table):
//   0 pc_set_music_source  1 pc_discard_regular_source  2 pc_halt
//   3 pc_play  5 pc_stream  6 pc_play_stream, pc_stop_stream  7 pc_pause
//   8 pc_skip  9 pc_seek  11 pc_volume  12 pc_repeat  13 pc_shuffle_mode
//   14 pc_track_ended  15 and 16 pc_open_event
//
// Threads: built on any thread; execute() on the player command thread.
#ifndef HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_COMMANDS_H_
#define HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_COMMANDS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "music_library/cached_collection.h"
#include "music_player/player_commands_queue.h"
#include "synchronization/sync_types.h"

namespace core2 {

class music_player_impl;

enum player_command_kind {
  pckSetMusicSource = 0,
  pckDiscardRegularSource = 1,
  pckHalt = 2,
  pckPlay = 3,
  pckStream = 5,
  pckStreamControl = 6,
  pckPause = 7,
  pckSkip = 8,
  pckSeek = 9,
  pckVolume = 11,
  pckRepeat = 12,
  pckShuffleMode = 13,
  pckTrackEnded = 14,
  pckOutputLost = 15,
  pckRestartRound = 16,
};

// The base of the commands that run one operation of the player core.
class player_core_command : public player_command {
 public:
  player_core_command(int kind, music_player_impl& player)
      : player_command(kind), _player(player) {}

 protected:
  music_player_impl& _player;
};

class pc_set_music_source : public player_core_command {
 public:
  pc_set_music_source(music_player_impl& player, int source_kind,
                      std::shared_ptr<song_collection> collection, int start_row);
  void execute() override;

 private:
  int _source_kind;
  std::shared_ptr<song_collection> _collection;
  int _start_row;
};

class pc_discard_regular_source : public player_core_command {
 public:
  explicit pc_discard_regular_source(music_player_impl& player);
  void execute() override;
};

class pc_halt : public player_core_command {
 public:
  explicit pc_halt(music_player_impl& player);
  void execute() override;
};

class pc_play : public player_core_command {
 public:
  explicit pc_play(music_player_impl& player);
  void execute() override;
};

class pc_stream : public player_core_command {
 public:
  explicit pc_stream(music_player_impl& player);
  void execute() override;
};

class pc_play_stream : public player_core_command {
 public:
  pc_play_stream(music_player_impl& player, const stream_data& data, unsigned event_id);
  void execute() override;

 private:
  stream_data _data;
  unsigned _event_id;
};

// Ends the stream of `resource_id` started for the stream request
// `event_id`, which the player no longer wants, and no newer one.
class pc_stop_stream : public player_core_command {
 public:
  pc_stop_stream(music_player_impl& player, const std::string& resource_id, unsigned event_id);
  void execute() override;

 private:
  std::string _resource_id;
  unsigned _event_id;
};

class pc_pause : public player_core_command {
 public:
  explicit pc_pause(music_player_impl& player);
  void execute() override;
};

// A skip posted while track ends wait takes their advance away: the user's
// choice moves once, from the song that ended.
class pc_skip : public player_core_command {
 public:
  // `direction`: 1 forward, 0 back.
  pc_skip(music_player_impl& player, int direction);
  void on_post(const pending_commands& pending) override;
  void execute() override;

 private:
  int _direction;
};

// Stores its target in pending_seek_target as it is built. Posted while
// another seek waits, it replaces that one: the older seek runs as
// nothing, so a storm of seeks costs the renderer one seek.
class pc_seek : public player_core_command {
 public:
  pc_seek(music_player_impl& player, std::int64_t target);
  void on_post(const pending_commands& pending) override;
  void execute() override;

 private:
  std::int64_t _target;
  bool _replaced = false;
};

class pc_volume : public player_core_command {
 public:
  pc_volume(music_player_impl& player, double volume);
  void execute() override;

 private:
  double _volume;
};

class pc_repeat : public player_core_command {
 public:
  pc_repeat(music_player_impl& player, int mode);
  void execute() override;

 private:
  int _mode;
};

class pc_shuffle_mode : public player_core_command {
 public:
  pc_shuffle_mode(music_player_impl& player, int mode);
  void execute() override;

 private:
  int _mode;
};

// The end of a song. Posted while a source change or a skip waits in the
// queue, or followed by a skip before it runs, it only ends the song. It
// carries the renderer's open generation of the song that ended.
class pc_track_ended : public player_core_command {
 public:
  pc_track_ended(music_player_impl& player, std::uint64_t generation);
  void on_post(const pending_commands& pending) override;
  void execute() override;

  // Whether a track end posted with `pending` commands waiting advances.
  static bool advances(const pending_commands& pending);

  std::vector<std::uint8_t>& fingerprint() { return _fingerprint; }
  // The song ended on input that decoded to nothing.
  void set_undecodable(bool undecodable) { _undecodable = undecodable; }
  bool advance() const { return _advance; }
  // Leaves the choice of the next song to a command posted after this one;
  // only while this one waits in the queue.
  void leave_next_song_to_later_command() { _advance = false; }

 private:
  std::vector<std::uint8_t> _fingerprint;
  bool _advance = true;
  bool _undecodable = false;
  std::uint64_t _generation;
};

// A call of the player core about the renderer's open `generation`:
// pckOutputLost runs music_player_impl::output_lost (the output died under
// that song), pckRestartRound music_player_impl::restart_round (the round
// of "repeat one" held back after that one ended too soon).
class pc_open_event : public player_core_command {
 public:
  pc_open_event(int kind, music_player_impl& player, std::uint64_t generation)
      : player_core_command(kind, player), _generation(generation) {}
  void execute() override;

 private:
  const std::uint64_t _generation;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_PLAYER_PLAYER_COMMANDS_H_

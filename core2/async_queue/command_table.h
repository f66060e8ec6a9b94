// The one table of the async queue's command kinds: the coalescing key and
// the priority of every discardable command, and the priority of every
// sequential command. A command class passes its entry to its base class
// constructor, e.g.
//
//   start_timer_command(...) : discardable_command(command_table::start_timer, didDefault)
//
// so that no command can drift from the table. Higher priorities run first.
// Header only.
#ifndef HARMOVANTA_CORE2_ASYNC_QUEUE_COMMAND_TABLE_H_
#define HARMOVANTA_CORE2_ASYNC_QUEUE_COMMAND_TABLE_H_

#include <cstddef>

namespace core2 {

// Key and priority of one kind of discardable command.
struct discardable_kind {
  int key;
  int priority;
};

// Priority of one kind of sequential command.
struct sequential_kind {
  int priority;
};

namespace command_table {

// Discardable commands. Keys 1, 3 and 16 are not used.
constexpr discardable_kind update_synced_items{2, 0};
constexpr discardable_kind get_remote_artworks{4, 0};
constexpr discardable_kind upload_listens{5, 0};
constexpr discardable_kind clean_duplicates_from_sync{6, 0};
constexpr discardable_kind get_missing_artworks{7, 0};
constexpr discardable_kind upload_playlists{8, 0};
constexpr discardable_kind upload_songs_final{9, 20};
constexpr discardable_kind check_for_upload_songs{10, 20};
constexpr discardable_kind start_sync{11, 20};
constexpr discardable_kind stream_song{12, 20};
constexpr discardable_kind sync_from{13, 20};
constexpr discardable_kind sync_with{14, 20};
constexpr discardable_kind get_now_playing_artwork{15, 10};
constexpr discardable_kind start_timer{17, 0};
constexpr discardable_kind start_importer{18, 50};

// Sequential commands.
constexpr sequential_kind reassign{100};
constexpr sequential_kind get_song{20};
constexpr sequential_kind merge_db{20};
constexpr sequential_kind diff_db{20};
constexpr sequential_kind add_song{20};
constexpr sequential_kind p2p_error{20};
constexpr sequential_kind upload_songs{20};
constexpr sequential_kind finish{20};
constexpr sequential_kind import{20};  // and the batch insert/update commands built on it
constexpr sequential_kind recalculate_hash{10};
constexpr sequential_kind delete_song_upload{0};
constexpr sequential_kind get_song_ids{0};
constexpr sequential_kind sync_item{0};
constexpr sequential_kind add_listen{0};
constexpr sequential_kind remove_listens{0};
constexpr sequential_kind assign_artworks{0};
constexpr sequential_kind update_server_tags{0};
constexpr sequential_kind add_recognized_song{0};

// Every discardable kind, for the uniqueness check below.
constexpr discardable_kind all_discardable[] = {update_synced_items,
                                                get_remote_artworks,
                                                upload_listens,
                                                clean_duplicates_from_sync,
                                                get_missing_artworks,
                                                upload_playlists,
                                                upload_songs_final,
                                                check_for_upload_songs,
                                                start_sync,
                                                stream_song,
                                                sync_from,
                                                sync_with,
                                                get_now_playing_artwork,
                                                start_timer,
                                                start_importer};

constexpr bool keys_are_unique() {
  constexpr std::size_t n = sizeof all_discardable / sizeof all_discardable[0];
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (all_discardable[i].key == all_discardable[j].key) return false;
  return true;
}
static_assert(keys_are_unique(), "two discardable command kinds share a key");

}  // namespace command_table
}  // namespace core2

#endif  // HARMOVANTA_CORE2_ASYNC_QUEUE_COMMAND_TABLE_H_

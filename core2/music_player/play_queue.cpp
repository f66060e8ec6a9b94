/*
 * Keeps the play queue as rows of one playlist. Edits go to the collections manager with the
 * playlist's id, while taking a song for playback runs its own SQL here. take_first opens a
 * transaction, lets remove_head delete entries until one yields a readable song, commits, and only
 * then has after_edit announce the change. next_song looks at the same head entry but leaves it in
 * place. The methods share just the playlist id, which the constructor sets.
 */
#include "music_player/play_queue.h"

#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "music_library/collections_manager.h"
#include "music_library/playlists.h"
#include "orm/result.h"
#include "orm/sqlite3stmt.h"
#include "orm/transaction.h"
#include "synchronization/synchronization_manager.h"
#include "utils/log.h"

namespace core2 {

play_queue& play_queue::instance() {
  static play_queue queue;
  return queue;
}

play_queue::play_queue() {
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  orm::transaction t(db);
  const std::string name =
      settings_store::instance().get_string(settings_keys::play_queue_playlist_name);
  _playlist_id = find_or_create_playlist(db, name, false, false, true);
}

namespace {

// The head entry of the playlist: its song id and its order number.
bool head_entry(orm::dbo& db, std::int64_t playlist_id, std::int64_t* song_id,
                std::int64_t* order) {
  // The head is the entry with the smallest order number, whatever that number is. Anything but a
  // row, be it an empty queue or a failed read, gives false with both outputs untouched.
  orm::sqlite3stmt head(db.db(),
                        "SELECT pls_song_id, pls_song_order FROM playlist_songs WHERE "
                        "pls_playlist_id = ? ORDER BY pls_song_order LIMIT 1");
  head.bind_int64(1, playlist_id);
  if (head.step() != SQLITE_ROW) return false;
  *song_id = head.column_int64(0);
  *order = head.column_int64(1);
  return true;
}

}  // namespace

bool play_queue::next_song(song_metadata& out) {
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  std::int64_t song_id = 0, order = 0;
  if (!head_entry(db, _playlist_id, &song_id, &order)) return false;
  // Also false when the entry exists but its song cannot be read. The entry stays at the head, so
  // the next call meets it again.
  return collections_manager::instance().get_song(song_id, out, didDefault);
}

bool play_queue::remove_head(std::int64_t* song_id) {
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  std::int64_t order = 0;
  if (!head_entry(db, _playlist_id, song_id, &order)) return false;
  // Deletes by order number, not by song id: a song queued twice has two entries, and only the one
  // at the head may go.
  orm::sqlite3stmt remove(db.db(),
                          "DELETE FROM playlist_songs WHERE pls_playlist_id = ? AND "
                          "pls_song_order = ?");
  remove.bind_int64(1, _playlist_id);
  remove.bind_int64(2, order);
  if (orm::is_sqlite_error(remove.step())) return false;
  // Moves the later entries down by one so that the numbering keeps no gap: of 0, 1, 2 the 0 goes,
  // and 1, 2 become 0, 1.
  orm::sqlite3stmt close_gap(db.db(),
                             "UPDATE playlist_songs SET pls_song_order = pls_song_order - 1 "
                             "WHERE pls_playlist_id = ? AND pls_song_order > ?");
  close_gap.bind_int64(1, _playlist_id);
  close_gap.bind_int64(2, order);
  if (orm::is_sqlite_error(close_gap.step())) return false;
  // size() reads the count stored with the playlist instead of counting entries, so the count has
  // to follow the removal in the same transaction.
  update_playlist_counts(db, _playlist_id);
  return true;
}

bool play_queue::take_first(song_metadata& out) {
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  bool taken = false;
  bool changed = false;
  {
    orm::transaction t(db);
    std::int64_t song_id = 0;
    // With songs 7 and 9 queued and 7 unreadable, the first pass removes 7 and logs it, and the
    // second removes 9 and fills the output.
    while (!taken && remove_head(&song_id)) {
      changed = true;
      taken = collections_manager::instance().get_song(song_id, out, didDefault);
      if (!taken)
        write_error_log("play_queue::take_first: song %lli cannot be read",
                        static_cast<long long>(song_id));
    }
    if (changed && !t.commit()) {
      write_error_log("play_queue::take_first: the queue cannot be shortened");
      return false;
    }
  }
  // The block above has ended the transaction by now, so listeners that read the queue find it
  // shortened. This also runs when only unreadable entries were removed and no song was taken.
  if (changed) after_edit();
  return taken;
}

bool play_queue::remove_first() {
  return collections_manager::instance().remove_playlist_songs(_playlist_id, {0}, didDefault);
}

int play_queue::size() {
  std::int64_t count = 0;
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  orm::sqlite3stmt read(db.db(), "SELECT playlist_song_count FROM playlists WHERE playlist_id = ?");
  read.bind_int64(1, _playlist_id);
  // Without a playlist row the count stays 0.
  if (read.step() == SQLITE_ROW) count = read.column_int64(0);
  return static_cast<int>(count);
}

void play_queue::after_edit() {
  collections_manager::instance().notify_playlist_changed(_playlist_id);
  playlist_metadata queue;
  if (collections_manager::instance().get_playlist(_playlist_id, queue, didDefault) &&
      is_syncable_playlist(queue.flags)) {
    synchronization_manager::instance().start_timer(2, 0);
  }
}

bool play_queue::clear() {
  return collections_manager::instance().clear_playlist(_playlist_id, false, didDefault);
}

bool play_queue::add_song(std::int64_t song_id) {
  return add_songs(std::vector<std::int64_t>{song_id});
}

bool play_queue::add_songs(const std::vector<std::int64_t>& song_ids) {
  return collections_manager::instance().add_songs_to_playlist(_playlist_id, song_ids, -1, false,
                                                               didDefault);
}

bool play_queue::add_album(std::int64_t album_id) {
  return collections_manager::instance().add_album_to_playlist(_playlist_id, album_id, -1,
                                                               didDefault);
}

bool play_queue::add_artist(std::int64_t artist_id) {
  return collections_manager::instance().add_artist_to_playlist(_playlist_id, artist_id, -1,
                                                                didDefault);
}

}  // namespace core2

#include "importer/fill_song_tags.h"

#include <algorithm>
#include <initializer_list>
#include <thread>

#include "async_queue/prepared_statements.h"
#include "core/dbo_manager.h"
#include "importer/artwork_file.h"
#include "importer/taglib_holder.h"
#include "music_library/song_tag_operations.h"
#include "orm/transaction.h"
#include "utils/assertion.h"

namespace core2 {
namespace {

// Whether every name is plain ASCII, which every normal form spells alike.
bool all_ascii(std::initializer_list<const std::string*> names) {
  for (const std::string* name : names)
    for (const char c : *name)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Reads the first row that `bind` selects with the kept statement `name`
// into `cached`; false when there is none.
template <typename Row, typename Bind>
bool find(orm::dbo& db, prepared_statements::statement_set& statements,
          prepared_statements::statement_name name, Bind bind, Row& cached) {
  prepared_statements::statement_use stmt = statements[name];  // reset after use
  bind(*stmt);
  return db.fetch(*stmt, cached, false);
}

// Finds the row that `bind` selects with the kept statement `any_form`
// (names matched in any normal form, the one spelled as asked first) and
// reads it into `cached`, or inserts `given` and caches it. The row
// spelled exactly as asked is asked for first with `exact`, one index
// search; `any_form` runs only when that found none and a name could be
// spelled otherwise. False when neither worked (`cached` is then
// unchanged).
template <typename Row, typename Bind>
bool find_or_insert(orm::dbo& db, prepared_statements::statement_set& statements,
                    prepared_statements::statement_name exact,
                    prepared_statements::statement_name any_form, bool ascii, Bind bind, Row& given,
                    Row& cached) {
  if (find(db, statements, exact, bind, cached)) return true;
  if (!ascii && find(db, statements, any_form, bind, cached)) return true;
  if (!db.insert(given)) return false;
  cached = given;
  return true;
}

// The genre texts one batch's transaction remembers at most (a file's
// genre text is free text).
constexpr std::size_t kSetsOfTransaction = 256;

}  // namespace

int fill_song_tags_base::fill_all(std::vector<song>& songs) {
  for (song& s : songs) fill(s);
  return static_cast<int>(songs.size());
}

void fill_song_tags_base::store(song& s, artist& ar, album& al, artwork& aw,
                                const std::string& genre) {
  orm::dbo& db = dbo_manager::instance().dbo(_db_id);
  prepared_statements::statement_set& statements = prepared_statements::instance().get(_db_id);

  if (!ar.artist_name.empty()) {
    if (_artist.artist_name != ar.artist_name || _artist.artist_id == 0) {
      const auto bind = [&](orm::sqlite3stmt& stmt) { stmt.bind_string(1, ar.artist_name); };
      if (!find_or_insert(db, statements, prepared_statements::artist_by_exact_name,
                          prepared_statements::artist_by_name, all_ascii({&ar.artist_name}), bind,
                          ar, _artist)) {
        s.song_title.clear();
        return;
      }
    }
    s.set_artist(db, &_artist, true);
  }

  if (!al.album_name.empty()) {
    // An album artist missing on either side never asks for another album:
    // consecutive songs of an album share the cached row.
    const bool other_album_artist = !_album.album_artist_name.empty() &&
                                    !al.album_artist_name.empty() &&
                                    _album.album_artist_name != al.album_artist_name;
    if (_album.album_name != al.album_name || _album.album_id == 0 || other_album_artist) {
      const auto bind = [&](orm::sqlite3stmt& stmt) {
        stmt.bind_string(1, al.album_name);
        stmt.bind_string(2, al.album_artist_name);
      };
      if (!find_or_insert(db, statements, prepared_statements::album_by_exact_name_and_artist,
                          prepared_statements::album_by_name_and_artist,
                          all_ascii({&al.album_name, &al.album_artist_name}), bind, al, _album)) {
        s.song_title.clear();
        return;
      }
    }
    s.set_album(db, &_album, true);
  }

  if (!aw.artwork_filename.empty()) {
    if (_artwork.artwork_filename != aw.artwork_filename) {
      const auto bind = [&](orm::sqlite3stmt& stmt) { stmt.bind_string(1, aw.artwork_filename); };
      // A cover's file name has one spelling: the exact lookup alone.
      if (!find_or_insert(db, statements, prepared_statements::artwork_by_filename,
                          prepared_statements::artwork_by_filename, true, bind, aw, _artwork)) {
        s.song_title.clear();
        return;
      }
    }
    s.set_artwork(db, &_artwork, true);
  }

  // Consecutive songs of one genre text share the set found for the
  // first of them, and so do all songs of the transaction's batch.
  if (!genre.empty() && (_genre_set.genset_id <= 0 || genre != _genre_text) &&
      _sets_of_transaction != nullptr) {
    const auto found = _sets_of_transaction->find(genre);
    if (found != _sets_of_transaction->end()) {
      _genre_text = genre;
      _genre_set = found->second;
    }
  }
  if (!genre.empty() && _genre_set.genset_id > 0 && genre == _genre_text) {
    s.song_genre_set.set(db, &_genre_set, true);
    return;
  }
  set_genre_text(s, db, genre);
  const genre_set* set = s.song_genre_set.peek();
  if (!genre.empty() && set != nullptr && set->genset_id > 0) {
    _genre_text = genre;
    _genre_set = *set;
    if (_sets_of_transaction != nullptr && _sets_of_transaction->size() < kSetsOfTransaction)
      _sets_of_transaction->emplace(genre, *set);
  }
}

void taglib_fill_song_tags::fill(song& s) {
  artist ar;
  album al;
  artwork aw;
  std::string genre;
  if (!taglib_holder::instance().fill(s, ar, al, aw, genre)) return;
  sync_written_artwork_files();
  orm::transaction t(dbo_manager::instance().dbo(db_id()));
  store(s, ar, al, aw, genre);
}

int taglib_fill_song_tags::fill_batch(std::vector<song>& songs) {
  std::vector<file_tags> tags = read_batch(songs);
  store_batch(songs, tags);
  return static_cast<int>(songs.size());
}

std::vector<file_tags> taglib_fill_song_tags::read_batch(std::vector<song>& songs,
                                                         const std::atomic<bool>* stop,
                                                         unsigned threads) {
  std::vector<file_tags> tags(songs.size());
  std::atomic<std::size_t> next{0};
  // Each song and its entry belong to the one thread that took its index.
  auto read_next = [&] {
    for (;;) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
      const std::size_t i = next.fetch_add(1);
      if (i >= songs.size()) return;
      file_tags& t = tags[i];
      t.read = taglib_holder::instance().fill(songs[i], t.ar, t.al, t.aw, t.genre, stop);
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min<std::size_t>(threads, songs.size());
  for (std::size_t t = 1; t < wanted; ++t) helpers.emplace_back(read_next);
  read_next();
  for (std::thread& helper : helpers) helper.join();
  return tags;
}

void taglib_fill_song_tags::store_batch(std::vector<song>& songs, std::vector<file_tags>& tags,
                                        covers named) {
  HV_ASSERT(tags.size() == songs.size());
  const bool any = std::any_of(tags.begin(), tags.end(), [](const file_tags& t) { return t.read; });
  if (!any) return;
  // The covers these rows will name are on disk before the rows are.
  if (named == covers::sync) sync_written_artwork_files();
  orm::joined_transaction t(dbo_manager::instance().dbo(db_id()));
  std::unordered_map<std::string, genre_set> sets;
  if (t.began()) _sets_of_transaction = &sets;
  for (std::size_t i = 0; i < songs.size(); ++i) {
    if (tags[i].read) store(songs[i], tags[i].ar, tags[i].al, tags[i].aw, tags[i].genre);
  }
  _sets_of_transaction = nullptr;
}

}  // namespace core2

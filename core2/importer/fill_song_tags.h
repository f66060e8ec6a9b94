// Storing the tags of songs into the library.
//
// core2::fill_song_tags_base links one song row at a time to its artist,
// album, artwork and genre set: it finds each row in the library by name
// (or by file name for artworks) or inserts it, and resolves the genre
// text. It remembers the last artist, album, artwork and genre set rows it
// linked, so consecutive songs of one artist, album, cover or genre text
// cost no lookup; while one transaction stores a batch, every genre text
// costs one. The song row itself is not written here: the batch
// command, or the caller, writes it.
//
// core2::taglib_fill_song_tags reads the values from the song's file
// (importer/taglib_holder.h) and is what the importers use:
//
//   taglib_fill_song_tags filler(didDefault);  // one per batch or walk
//   filler.fill_all(new_songs);                // titles emptied on failure
//
// Rows found are never updated; the year, counts and album artist of a
// new album are written only when it is inserted. A song whose artist,
// album or artwork row cannot be inserted gets an empty title and is
// stored no further (the batch leaves it out). Empty names leave the
// song's link of that kind as it was.
//
// Threads: a filler belongs to the thread that built it; each fill holds
// the process-wide write lock for one song.
#ifndef HARMOVANTA_CORE2_IMPORTER_FILL_SONG_TAGS_H_
#define HARMOVANTA_CORE2_IMPORTER_FILL_SONG_TAGS_H_

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbschema/album.h"
#include "dbschema/artist.h"
#include "dbschema/artwork.h"
#include "dbschema/genre.h"
#include "dbschema/song.h"

namespace core2 {

class fill_song_tags_base {
 public:
  // Rows are looked up in and written to database `db_id` (0 to 9).
  explicit fill_song_tags_base(int db_id) : _db_id(db_id) {}

  fill_song_tags_base(const fill_song_tags_base&) = delete;
  fill_song_tags_base& operator=(const fill_song_tags_base&) = delete;

  // Finds and stores the tags of one song.
  virtual void fill(song& s) = 0;
  // fill on every song, in order; answers the number of songs.
  int fill_all(std::vector<song>& songs);

  // Links `s` to the artist, album and artwork rows named by `ar`, `al` and
  // `aw` (found or inserted) and to the genre set of `genre`. The caller
  // holds a write transaction on the filler's database.
  void store(song& s, artist& ar, album& al, artwork& aw, const std::string& genre);

  int db_id() const { return _db_id; }

 protected:
  // Fillers are local objects of their exact type, never deleted through
  // this base.
  ~fill_song_tags_base() = default;

 private:
  // The rows the last song was linked to (id 0 and empty names at first).
  artist _artist;
  album _album;
  artwork _artwork;
  // The genre text of the last song with one, and its set.
  std::string _genre_text;
  genre_set _genre_set;
  const int _db_id;

 protected:
  // The genre sets found while one write transaction stores many songs,
  // by genre text: songs of a few genres in no genre order ask for each
  // set once. Null outside such a transaction, where a set found earlier
  // may be gone.
  std::unordered_map<std::string, genre_set>* _sets_of_transaction = nullptr;
};

// What one song's file told, waiting to be stored: the fresh rows its
// tags name and whether the file was read at all.
struct file_tags {
  artist ar;
  album al;
  artwork aw;
  std::string genre;
  bool read = false;
};

class taglib_fill_song_tags final : public fill_song_tags_base {
 public:
  using fill_song_tags_base::fill_song_tags_base;

  // Reads the song's file; a file judged unplayable (empty title) is not
  // stored. The file is read before the transaction opens.
  void fill(song& s) override;
  // As fill_all, but reads every song's file first and then stores all
  // their tags in one write transaction: the same rows, one commit for
  // the batch instead of one per song. The importers use it.
  int fill_batch(std::vector<song>& songs);

  // The two halves of fill_batch, for a caller that reads the next batch
  // while it stores the last one. read_batch reads every song's file into
  // the song and the answer (one entry per song); it touches no database
  // row, may run on any thread and must not run inside a write
  // transaction. store_batch then stores what was read, in one write
  // transaction (or in the one the caller holds on the filler's
  // connection), on the filler's thread, after syncing the covers written
  // since the last sync (sync_written_artwork_files), unless the caller
  // says the covers the answer names are synced already (batch_reader
  // hands its batches back so): covers written meanwhile for other
  // batches are then left to whoever reads those.
  // Once `stop` (may be null) is set, the files not yet read are left
  // unread (not `read`) and the answer is of no use. With `threads` above
  // 1, that many threads (this one among them) read the files, each taking
  // the next unread song; the answer is in song order all the same.
  static std::vector<file_tags> read_batch(std::vector<song>& songs,
                                           const std::atomic<bool>* stop = nullptr,
                                           unsigned threads = 1);
  enum class covers { sync, synced };
  void store_batch(std::vector<song>& songs, std::vector<file_tags>& tags,
                   covers named = covers::sync);
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IMPORTER_FILL_SONG_TAGS_H_

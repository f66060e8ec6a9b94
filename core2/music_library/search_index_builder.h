// core2::search_index_builder: the writing side of one build of the search
// index. It reads the texts to index from the library database, six queries
// in a fixed order, and hands them to the index writer (core2/fuzzy):
//
//   kind 1  a song's title, artist name and album name, joined by blanks
//   kind 4  an artist's name            kind 2   an album's name
//   kind 8  a playlist's name           kind 16  an album's album artist
//   kind 32 a genre's name
//
// Every text is sanitised to UTF-8 and lower-cased with the library's case
// mapping; empty texts add nothing. A row whose id is 0 or does not fit the
// 24 bits of a search result code is left out (left_out() counts them).
//
//   search_index_builder builder(temp_master, cancel_flag);
//   bool ok = builder.fill(db) && builder.close();   // or builder.discard()
//
// After every row the builder reads the cancel flag and, when it is set,
// stops the fill with failure (cancelled() then answers true).
//
// Thread safety: one thread (the build's); the cancel flag may be set from
// any thread.
#ifndef HARMOVANTA_CORE2_MUSIC_LIBRARY_SEARCH_INDEX_BUILDER_H_
#define HARMOVANTA_CORE2_MUSIC_LIBRARY_SEARCH_INDEX_BUILDER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "fuzzy/ngram_generator.h"
#include "fuzzy/word_splitter.h"
#include "fuzzy/writer.h"
#include "orm/dbo.h"

namespace core2 {

class search_index_builder {
 public:
  // Called after every row read, with the row's kind and id (for tests).
  using row_observer = std::function<void(std::uint8_t kind, std::int64_t id)>;

  // Creates the master file `master` at once.
  search_index_builder(const std::string& master, const std::atomic<bool>& cancel,
                       row_observer observer = nullptr);
  search_index_builder(const search_index_builder&) = delete;
  search_index_builder& operator=(const search_index_builder&) = delete;

  // Runs the six queries on `db`, in order; false at the first that fails
  // (a statement error, a word that cannot be written, a cancel).
  bool fill(orm::dbo& db);
  // Writes the index files; false when any of them could not be written.
  bool close();
  // Drops what was collected without writing anything more.
  void discard() { _writer.discard(); }

  bool cancelled() const { return _cancelled; }
  std::size_t rows() const { return _rows; }
  std::size_t left_out() const { return _left_out; }
  const std::string& error() const { return _error; }

 private:
  bool add_rows(orm::dbo& db, const char* sql, std::uint8_t kind);

  simstring::ngram_generator _generator{2, true};
  simstring::word_splitter _splitter{" \t\r\n"};
  simstring::sentence_writer _writer;
  const std::atomic<bool>* _cancel;
  row_observer _observer;
  bool _cancelled = false;
  std::size_t _rows = 0;
  std::size_t _left_out = 0;
  std::string _error;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MUSIC_LIBRARY_SEARCH_INDEX_BUILDER_H_

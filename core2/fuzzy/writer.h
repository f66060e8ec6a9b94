// The writing side of the search index, used by the index build.
//
// ngramdb_writer_base collects, for every n-gram count, the n-grams of the
// words and the ids of the words that have them, and stores them as one
// CDB++ file per count. writer_base adds the master file, which gives each
// new word its id. sentence_writer adds texts: it splits each into words and
// remembers, for every word, the codes of the texts that hold it, written to
// the ".six" file when the writer closes. See index_files.h for the files.
//
//   sentence_writer writer(path, generator, splitter);
//   writer.insert(normalise_text(text), row_id, kind);  // for every row
//   writer.close();
//
// Failures come back as false results; their texts collect in error(). A
// writer that failed to create its master file stays closed and every insert
// fails.
//
// Thread safety: one thread (the build's).
#ifndef HARMOVANTA_CORE2_FUZZY_WRITER_H_
#define HARMOVANTA_CORE2_FUZZY_WRITER_H_

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fuzzy/ngram_generator.h"
#include "fuzzy/word_splitter.h"

namespace core2 {
namespace simstring {

class ngramdb_writer_base {
 public:
  explicit ngramdb_writer_base(const ngram_generator& gen) : _gen(&gen) {}
  virtual ~ngramdb_writer_base() = default;
  ngramdb_writer_base(const ngramdb_writer_base&) = delete;
  ngramdb_writer_base& operator=(const ngramdb_writer_base&) = delete;

  // Records the n-grams of the non-empty `word`, whose id is `id`.
  bool insert(const std::string& word, std::uint32_t id);
  // Writes one database per non-empty n-gram count, named after `master`,
  // and empties the maps.
  bool store(const std::string& master);

  // The largest n-gram count met so far.
  std::uint32_t max_size() const { return static_cast<std::uint32_t>(_indices.size()); }
  const std::string& error() const { return _error; }

 protected:
  // Entry k - 1: n-gram -> ids of the words of count k that have it.
  std::vector<std::map<std::string, std::vector<std::uint32_t>>> _indices;
  const ngram_generator* _gen;
  std::string _error;
  std::vector<std::string> _ngrams;  // scratch
};

class writer_base : public ngramdb_writer_base {
 public:
  // Creates the master file `name` (see open()).
  writer_base(const ngram_generator& gen, const std::string& name);
  ~writer_base() override;

  // Creates the master file (truncating an old one) and writes a provisional
  // header.
  bool open(const std::string& name);
  // Stores the n-gram databases, writes the final header and closes the
  // master file. Closing a closed writer does nothing.
  bool close();
  // Drops what was collected and closes the master file without writing
  // anything more (a cancelled build); the files written so far stay
  // incomplete and are the caller's to remove.
  void discard();
  bool is_open() const { return !_name.empty(); }

  // Appends `word` to the master file and records its n-grams; answers the
  // word's id, or 0 on failure.
  std::uint32_t insert(const std::string& word);

 protected:
  bool write_header();

  std::string _name;
  std::ofstream _ofs;
  std::uint32_t _cur = 0;  // running size of the master file
  std::uint32_t _num_entries = 0;
};

class sentence_writer : public writer_base {
 public:
  // `splitter` must outlive the writer. Words shorter than `min_length`
  // bytes are skipped (the library passes 0: none is).
  sentence_writer(const std::string& name, const ngram_generator& gen, word_splitter& splitter,
                  std::size_t min_length = 0);
  ~sentence_writer() override;

  // Indexes the words of the normalised `text` under the code of (row_id,
  // kind). A row id of 2^24 or more has no room in a code, and 0 names no
  // row: such a row is left out and the insert succeeds. False when a word cannot be written.
  bool insert(const std::string& text, std::uint32_t row_id, std::uint8_t kind);
  // Writes the ".six" file, then closes the writer base.
  bool close();
  // As writer_base::discard, for the texts too.
  void discard();

 private:
  word_splitter* _splitter;
  std::size_t _min_length;
  // word -> [word id, codes of the texts holding it, in indexing order]
  std::map<std::string, std::vector<std::uint32_t>> _sentences;
  std::size_t _num_inserted = 0;
};

}  // namespace simstring
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_WRITER_H_

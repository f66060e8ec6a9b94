// The reading side of the search index: maps the index files (see
// index_files.h) and answers queries.
//
// ngramdb_reader_base opens the per-count n-gram databases on first use (a
// sentence_reader opens them all with the index) and
// runs the overlap join that finds the words sharing enough n-grams with a
// query word. reader adds the master file, whose header gives the n-gram
// length, the marks flag and the largest count. sentence_reader adds the
// ".six" database and the search over whole texts:
//
//   word_splitter splitter(" \t\r\n");
//   sentence_reader index(path, splitter);
//   int hits = index.search(query, codes, by_kind, 47, 0.7, measure_relaxed_overlap);
//
// The reader never trusts the files: every offset and length is checked
// against the mapped size. A damaged file ends the search with -1 and
// appends nothing; it never ends the process.
//
// Thread safety: one thread at a time per reader (the files stay mapped and
// are only read).
#ifndef HARMOVANTA_CORE2_FUZZY_READER_H_
#define HARMOVANTA_CORE2_FUZZY_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzzy/cdbpp.h"
#include "fuzzy/memory_mapped_file.h"
#include "fuzzy/search_result.h"
#include "fuzzy/word_splitter.h"

namespace core2 {
namespace simstring {

class ngramdb_reader_base {
 public:
  ngramdb_reader_base() = default;
  virtual ~ngramdb_reader_base() = default;
  ngramdb_reader_base(const ngramdb_reader_base&) = delete;
  ngramdb_reader_base& operator=(const ngramdb_reader_base&) = delete;

  // The database of n-gram count `k` (1 to M), mapped on first use; null
  // while its file is missing (the next call tries again). Throws
  // cdbpp::cdbpp_exception when the file is not a sound chunk.
  const cdbpp::database* open_index(std::uint32_t k);

  // How a found word compares with the query word: its n-gram count and
  // the number of query n-grams it has.
  struct match_size {
    std::uint32_t size;
    std::uint32_t shared;
  };

  // Appends to `results` the ids of the words that match the query n-grams
  // `ngrams` under `measure_t` and `alpha`: by n-gram count ascending, then
  // in the order found. With `sizes`, appends each found word's match_size
  // there too (which costs a probe of the postings the join skipped).
  // Throws cdbpp::cdbpp_exception on a damaged file.
  template <typename measure_t>
  void overlapjoin(const std::vector<std::string>& ngrams, double alpha,
                   std::vector<std::uint32_t>& results, std::vector<match_size>* sizes = nullptr);

  // M: the largest n-gram count of the index.
  std::uint32_t max_size() const { return _max_size; }
  const std::string& error() const { return _error; }

 protected:
  struct database_file {
    memory_mapped_file file;
    cdbpp::database db;
  };

  // Forgets the per-count databases; the next M entries start closed.
  void reset_indices(std::uint32_t max_size);

  std::vector<std::unique_ptr<database_file>> _indices;
  std::uint32_t _max_size = 0;
  std::string _name;
  std::string _error;
};

class reader : public ngramdb_reader_base {
 public:
  // Maps the master file `name` and checks its header.
  bool open(const std::string& name);
  void close();
  bool is_open() const { return _master.is_open(); }

  // Appends the ids of the index words that match `word` under measure
  // number `measure` (0 to 5) and `alpha`. With `similarities`, appends to
  // it, for each id, how like `word` that index word is (see
  // word_similarity). Throws cdbpp::cdbpp_exception on a damaged file.
  void retrieve(const std::string& word, int measure, double alpha, std::vector<std::uint32_t>& ids,
                std::vector<float>* similarities = nullptr);

  int ngram_length() const { return _ngram_length; }
  bool marks() const { return _marks; }
  std::uint32_t char_size() const { return _char_size; }

 protected:
  int _ngram_length = 0;
  bool _marks = false;
  std::uint32_t _char_size = 0;
  memory_mapped_file _master;
  std::vector<std::string> _ngrams;  // scratch
  std::vector<match_size> _sizes;    // scratch
};

// How like the query word `query` an index word `word` that the join found
// is, from 0 to 1: 1 for the word itself; a word that begins with the query
// word (typed in part) 0.9 plus a tenth of its Dice coefficient 2 * shared /
// (query n-grams + word n-grams), so below 1; any other word, as a typo of
// it, 0.89 * (1 - d / L), d the number of edits (a character inserted,
// removed, replaced, or two neighbours swapped) that make the one word the
// other and L the length of the longer, in characters (words over 64
// characters: 0.89 times the Dice coefficient).
float word_similarity(const std::string& query, std::uint32_t query_size, const char* word,
                      std::size_t word_length, const ngramdb_reader_base::match_size& match);

class sentence_reader : public reader {
 public:
  // A text's score, and its place among the texts of the word that gave
  // the score (which orders equal scores: the first text of every such word
  // before the second of any).
  struct scored_text {
    std::uint32_t code;
    float score;
    std::uint32_t place;
  };
  typedef std::vector<scored_text> scores_t;

  // Touches no file: the index `name` is opened by the first search.
  // `splitter` must outlive the reader.
  sentence_reader(const std::string& name, word_splitter& splitter);
  ~sentence_reader() override;

  // Maps the ".six" database and the master file `name`; false, with
  // everything closed, when either is missing or damaged. Then maps every
  // per-count database too; all mapped files are read ahead.
  bool open(const std::string& name);
  void close();

  // Whether the last search that failed found the index files damaged
  // (present but refused, or inconsistent), rather than missing.
  bool damaged() const { return _damaged; }

  // Opens the index when it is not open yet, normalises `query` and appends
  // the codes of the texts that hold a match for every query word whose kind
  // passes `kind_mask` to `codes`, best first, and their row ids to
  // `by_kind`. Answers the number of codes appended; -1 when the index files
  // cannot be opened or turn out damaged (nothing is appended); -2 when the
  // master file just opened declares a character size other than 1.
  // `measure` is a measure_number.
  //
  // Order: a text scores, for each query word, the similarity of its most
  // similar matching word (word_similarity), and these add up over the
  // query words; the order among equal scores is not defined. Which texts
  // are found does not depend on the scores.
  //
  // With `limit`, only the best `limit` texts are appended: exactly the
  // first `limit` of the unlimited search. Only what can reach them is
  // ranked: a one-word query reads the texts of its matching words from
  // the most similar word down and stops once `limit` texts are certain;
  // a longer query orders only the best `limit` of its texts.
  static constexpr std::size_t no_limit = static_cast<std::size_t>(-1);
  int search(const std::string& query, search_result_t& codes, search_result_by_type_t& by_kind,
             std::uint8_t kind_mask, double alpha, int measure, std::size_t limit = no_limit);

 private:
  void retrieve(const std::string& query, int measure, word_splitter& splitter,
                std::uint8_t kind_mask, double alpha, std::size_t limit, search_result_t& codes,
                search_result_by_type_t& by_kind);
  // The one-word retrieval with a limit: the texts of the candidate words
  // `_ids`, most similar word first, until `limit` texts are certain.
  void best_texts_of_one_word(std::uint32_t mask, std::size_t limit);
  // The codes of the texts holding the word `id`, checked.
  const unsigned char* texts_of(std::uint32_t id, std::size_t* size);

  std::string _path;
  word_splitter* _splitter;
  bool _damaged = false;
  memory_mapped_file _six_file;
  cdbpp::database _six;
  // Buffers of the retrieval, kept between searches.
  scores_t _total, _word_scores, _scratch;
  std::vector<std::uint32_t> _ids;
  std::vector<float> _similarities;
  std::vector<std::uint32_t> _word_order;
};

}  // namespace simstring
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_READER_H_

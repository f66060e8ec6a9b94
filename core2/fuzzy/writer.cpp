/*
 * Builds a word index on disk. sentence_writer::insert splits a text and gives each new word an
 * id: the offset of its bytes in the master file. The word's n-grams are collected in memory under
 * that id, and the text's code joins the word's list. Closing writes the code lists first, then
 * the n-gram databases, and the master header last, so the final size and counts appear only at
 * the end. discard() drops the collected data instead.
 */
#include "fuzzy/writer.h"

#include <algorithm>

#include "fuzzy/cdbpp.h"
#include "fuzzy/index_files.h"
#include "fuzzy/search_result.h"
#include "utils/little_endian.h"

namespace core2 {
namespace simstring {
namespace {

std::string le32_list(std::vector<std::uint32_t>::const_iterator begin,
                      std::vector<std::uint32_t>::const_iterator end) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(end - begin) * 4);
  for (; begin != end; ++begin) append_le32(bytes, *begin);
  return bytes;
}

}  // namespace

// Words are grouped by their number of n-grams: with marked bigrams "blue" gives 5, so its id goes
// into _indices[4], which store() writes as the ".5.cdb" file.
bool ngramdb_writer_base::insert(const std::string& word, std::uint32_t id) {
  _ngrams.clear();
  (*_gen)(word, _ngrams);
  const std::size_t k = _ngrams.size();
  if (k == 0) return false;
  if (_indices.size() < k) _indices.resize(k);
  auto& index = _indices[k - 1];
  for (const std::string& ngram : _ngrams) index[ngram].push_back(id);
  return true;
}

bool ngramdb_writer_base::store(const std::string& master) {
  for (std::size_t k = 1; k <= _indices.size(); ++k) {
    auto& index = _indices[k - 1];
    // A count that no word has gets no file.
    if (index.empty()) continue;
    const std::string name = ngram_database_name(master, static_cast<std::uint32_t>(k));
    std::ofstream ofs(name, std::ios::binary | std::ios::trunc);
    if (!ofs) {
      _error += "Failed to open a file for writing: " + name;
      return false;
    }
    try {
      cdbpp::builder db(ofs);
      for (auto& entry : index) {
        std::vector<std::uint32_t>& ids = entry.second;
        std::sort(ids.begin(), ids.end());
        const std::string value = le32_list(ids.begin(), ids.end());
        db.put(entry.first.data(), static_cast<std::uint32_t>(entry.first.size()), value.data(),
               static_cast<std::uint32_t>(value.size()));
      }
      db.close();
    } catch (const cdbpp::builder_exception& e) {
      _error += std::string("CDB++ error: ") + e.what();
      return false;
    }
    index.clear();
    // Closing flushes the buffered bytes, so a failed write may show only here.
    ofs.close();
    if (!ofs) {
      _error += "Failed to write a file: " + name;
      return false;
    }
  }
  return true;
}

writer_base::writer_base(const ngram_generator& gen, const std::string& name)
    : ngramdb_writer_base(gen) {
  open(name);
}

writer_base::~writer_base() { close(); }

bool writer_base::open(const std::string& name) {
  _num_entries = 0;
  _ofs.open(name, std::ios::binary | std::ios::trunc | std::ios::out);
  if (!_ofs) {
    _error += "Failed to open a file for writing: " + name;
    return false;
  }
  if (!write_header()) {
    _ofs.close();
    return false;
  }
  // The 36 header bytes come first, so the first word gets id 36 and 0 is free to mean failure.
  _cur = static_cast<std::uint32_t>(_ofs.tellp());
  _name = name;
  return true;
}

// Runs twice: open() reserves the space with provisional values, close() overwrites it with the
// final ones. The length must not change, as the words start right after it.
bool writer_base::write_header() {
  if (!_ofs.seekp(0)) {
    _error += "Failed to seek the file pointer for the master file.";
    return false;
  }
  std::string header("SSDB", 4);
  append_le32(header, kMasterByteOrderMark);
  append_le32(header, kMasterVersion);
  append_le32(header, _cur);
  append_le32(header, 1);  // size of a character: bytes of UTF-8
  append_le32(header, static_cast<std::uint32_t>(_gen->num()));
  append_le32(header, _gen->marks() ? 1 : 0);
  append_le32(header, _num_entries);
  append_le32(header, max_size());
  if (!_ofs.write(header.data(), static_cast<std::streamsize>(header.size()))) {
    _error += "Failed to write a file header to the master file.";
    return false;
  }
  return true;
}

bool writer_base::close() {
  bool ok = true;
  // _name is set only after a successful open(), and clearing it below keeps a second close() from
  // storing again.
  if (!_name.empty()) ok = store(_name) && ok;
  if (_ofs.is_open()) {
    ok = write_header() && ok;
    _ofs.close();
    if (!_ofs) ok = false;
  }
  _name.clear();
  _num_entries = 0;
  return ok;
}

// Closing the file and clearing _name leave a later close() nothing to write; the header keeps its
// provisional values.
void writer_base::discard() {
  _indices.clear();
  _indices.shrink_to_fit();
  if (_ofs.is_open()) _ofs.close();
  _name.clear();
  _num_entries = 0;
}

std::uint32_t writer_base::insert(const std::string& word) {
  const std::uint32_t id = _cur;
  // Ids are 32-bit offsets into the master file, so it must stay below 4 GiB.
  if (!_ofs || std::uint64_t{_cur} + word.size() + 1 > UINT32_MAX ||
      !_ofs.write(word.c_str(), static_cast<std::streamsize>(word.size() + 1))) {
    _error += "Failed to write a string to the master file.";
    return 0;
  }
  // One more for the NUL that ends each word: "go" at 36 puts the next word at 39.
  _cur += static_cast<std::uint32_t>(word.size() + 1);
  ++_num_entries;
  return ngramdb_writer_base::insert(word, id) ? id : 0;
}

sentence_writer::sentence_writer(const std::string& name, const ngram_generator& gen,
                                 word_splitter& splitter, std::size_t min_length)
    : writer_base(gen, name), _splitter(&splitter), _min_length(min_length) {}

// Must close here: _sentences no longer exists when the base destructor runs.
sentence_writer::~sentence_writer() { close(); }

bool sentence_writer::insert(const std::string& text, std::uint32_t row_id, std::uint8_t kind) {
  // A row id outside the range is skipped, not reported as an error.
  if (row_id == 0 || row_id >= kSearchRowIdLimit) return true;
  if (!is_open()) return false;
  const std::uint32_t code = search_result_code(row_id, kind);
  _splitter->start(text);
  while (_splitter->next()) {
    const std::string& word = _splitter->word();
    if (word.size() < _min_length) continue;
    // The position found also serves as the insertion hint below. A list holds the word's id and
    // then at least one code, so back() is always a code.
    auto it = _sentences.lower_bound(word);
    if (it == _sentences.end() || it->first != word) {
      const std::uint32_t id = writer_base::insert(word);
      if (id == 0) return false;
      _sentences.emplace_hint(it, word, std::vector<std::uint32_t>{id, code});
    } else if (it->second.back() != code) {
      // A word repeated within one text adds its code once.
      it->second.push_back(code);
    }
    ++_num_inserted;
  }
  return true;
}

bool sentence_writer::close() {
  if (!is_open()) return true;
  bool ok = true;
  const std::string name = sentence_database_name(_name);
  std::ofstream ofs(name, std::ios::binary | std::ios::trunc);
  if (!ofs) {
    _error += "Failed to crate .six file\n";
    ok = false;
  } else {
    try {
      cdbpp::builder db(ofs);
      // Erasing while writing frees each list once it is stored.
      for (auto it = _sentences.begin(); it != _sentences.end(); it = _sentences.erase(it)) {
        const std::vector<std::uint32_t>& list = it->second;
        char key[4];
        store_le32(key, list.front());
        // The id in front is the key; the codes after it are the value.
        const std::string value = le32_list(list.begin() + 1, list.end());
        db.put(key, sizeof key, value.data(), static_cast<std::uint32_t>(value.size()));
      }
      db.close();
    } catch (const cdbpp::builder_exception& e) {
      _error += std::string("CDB++ builder error: ") + e.what();
      ok = false;
    }
    ofs.close();
    if (!ofs) ok = false;
  }
  _sentences.clear();
  // The base is closed before `ok` is looked at, so the master file is finished even if the ".six"
  // file failed.
  return writer_base::close() && ok;
}

void sentence_writer::discard() {
  _sentences.clear();
  writer_base::discard();
}

}  // namespace simstring
}  // namespace core2

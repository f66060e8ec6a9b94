// core2::cdbpp: the constant database of the search index. A chunk is a
// write-once hash table of byte-string keys and values, built in one pass
// by builder_base and read in place from a memory image by cdbpp_base.
//
// Chunk layout (all numbers 32-bit little-endian):
//   0     "CDB+"
//   4     chunk size in bytes (header, records and tables)
//   8     version, 1
//   12    byte-order mark 0x62445371
//   16    256 table references: offset from the chunk start (0: empty
//         table), number of buckets
//   2064  the records in the order they were put: key size, key, value
//         size, value
//   then  the non-empty tables in table order, each 2c buckets (hash,
//         record offset; offset 0 marks an empty bucket) for c records.
// The low 8 bits of a key's hash pick its table; the hash shifted right by 8,
// modulo the bucket count, picks its first slot; collisions probe linearly.
//
// The reader trusts nothing in the image: a table or record that does not
// lie inside the chunk raises cdbpp_exception rather than being read.
//
// These are the only classes of the core that throw: builder_exception from
// the builder, cdbpp_exception from the reader, both std::invalid_argument.
//
// Thread safety: a builder is used by one thread. A reader may be used by
// several threads once open (lookups only read).
#ifndef HARMOVANTA_CORE2_FUZZY_CDBPP_H_
#define HARMOVANTA_CORE2_FUZZY_CDBPP_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "utils/little_endian.h"

namespace core2 {
namespace cdbpp {

constexpr std::uint32_t kChunkHeaderSize = 2064;
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kByteOrderMark = 0x62445371;
constexpr int kNumTables = 256;

// MurmurHash2 with seed 0x87654321 whose trailing bytes are taken as signed
// 8-bit values. This sign extension is part of the file format: for keys
// whose trailing bytes are 0x80 or above it differs from the reference
// MurmurHash2 (and from core2::murmur_hash2), and a reader hashing them the
// reference way would miss those keys.
struct murmurhash2 {
  std::uint32_t operator()(const void* key, std::size_t size) const;
};

class builder_exception : public std::invalid_argument {
 public:
  explicit builder_exception(const std::string& message) : std::invalid_argument(message) {}
};

class cdbpp_exception : public std::invalid_argument {
 public:
  explicit cdbpp_exception(const std::string& message) : std::invalid_argument(message) {}
};

// Writes one chunk to an output stream, starting at the stream's position at
// construction. Records go to the stream as they are put; only their
// (hash, offset) pairs stay in memory until close() writes the tables and
// the header. Call close() to learn of errors: the destructor closes too but
// drops any error.
template <typename hash_t>
class builder_base {
 public:
  explicit builder_base(std::ostream& os) : _os(os) {
    _begin = _os.tellp();
    _cur = kChunkHeaderSize;
    // Room for the header, written at close. Zeros rather than a seek past
    // the end, which string streams refuse.
    const std::string room(kChunkHeaderSize, '\0');
    _os.write(room.data(), static_cast<std::streamsize>(room.size()));
  }
  virtual ~builder_base() {
    try {
      close();
    } catch (const builder_exception&) {
    }
  }
  builder_base(const builder_base&) = delete;
  builder_base& operator=(const builder_base&) = delete;

  void put(const void* key, std::uint32_t ksize, const void* value, std::uint32_t vsize) {
    // Offsets and the chunk size are 32-bit: the records and the 16 bytes of
    // buckets each record adds to its table must stay below 4 GiB.
    const std::uint64_t next = std::uint64_t{_cur} + 8 + ksize + vsize;
    if (next + (_num + 1) * 16 > UINT32_MAX) throw builder_exception("The chunk is too large");
    ++_num;
    write_u32(ksize);
    _os.write(static_cast<const char*>(key), ksize);
    write_u32(vsize);
    _os.write(static_cast<const char*>(value), vsize);
    const std::uint32_t h = hash_t()(key, ksize);
    _tables[h & 0xFF].emplace_back(h, _cur);
    _cur = static_cast<std::uint32_t>(next);
  }

  // Completes the chunk: writes the tables after the records, then the
  // header, and leaves the stream at the chunk's end. A second call does
  // nothing.
  void close() {
    if (_closed) return;
    _closed = true;
    if (!_os || _os.tellp() != _begin + static_cast<std::streamoff>(_cur)) {
      throw builder_exception("Inconsistent stream offset");
    }
    std::string buckets;
    for (const auto& table : _tables) {
      if (table.empty()) continue;
      const std::size_t n = table.size() * 2;
      std::vector<std::pair<std::uint32_t, std::uint32_t>> slots(n, {0, 0});
      for (const auto& entry : table) {
        std::size_t k = (entry.first >> 8) % n;
        while (slots[k].second != 0) k = (k + 1) % n;
        slots[k] = entry;
      }
      buckets.clear();
      for (const auto& slot : slots) {
        append_le32(buckets, slot.first);
        append_le32(buckets, slot.second);
      }
      _os.write(buckets.data(), static_cast<std::streamsize>(buckets.size()));
    }
    const std::streampos end = _os.tellp();
    std::string header("CDB+", 4);
    append_le32(header, static_cast<std::uint32_t>(end - _begin));
    append_le32(header, kVersion);
    append_le32(header, kByteOrderMark);
    std::uint32_t offset = _cur;
    for (const auto& table : _tables) {
      const std::uint32_t n = static_cast<std::uint32_t>(table.size() * 2);
      append_le32(header, n == 0 ? 0 : offset);
      append_le32(header, n);
      offset += n * 8;
    }
    _os.seekp(_begin);
    _os.write(header.data(), static_cast<std::streamsize>(header.size()));
    _os.seekp(end);
    if (!_os) throw builder_exception("Inconsistent stream offset");
  }

 private:
  void write_u32(std::uint32_t v) {
    char bytes[4];
    store_le32(bytes, v);
    _os.write(bytes, sizeof bytes);
  }

  std::ostream& _os;
  std::streampos _begin;
  std::uint32_t _cur;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> _tables[kNumTables];
  std::uint64_t _num = 0;  // records put
  bool _closed = false;
};

// Looks keys up in a chunk image that the caller keeps alive (a mapping).
template <typename hash_t>
class cdbpp_base {
 public:
  cdbpp_base() = default;
  virtual ~cdbpp_base() = default;
  cdbpp_base(const cdbpp_base&) = delete;
  cdbpp_base& operator=(const cdbpp_base&) = delete;

  // Checks the header and the table references of the chunk at `image`
  // (`size` bytes) and answers the chunk size. Throws cdbpp_exception and
  // stays closed when the image is not a sound chunk.
  std::size_t open(const void* image, std::size_t size) {
    close();
    const unsigned char* p = static_cast<const unsigned char*>(image);
    if (p == nullptr || size < kChunkHeaderSize) {
      throw cdbpp_exception("The memory image is smaller than a chunk header.");
    }
    if (std::memcmp(p, "CDB+", 4) != 0) throw cdbpp_exception("Incorrect chunk header");
    if (load_le32(p + 12) != kByteOrderMark) throw cdbpp_exception("Inconsistent byte order");
    if (load_le32(p + 8) != kVersion) throw cdbpp_exception("Incompatible CDB++ versions");
    const std::uint32_t chunk_size = load_le32(p + 4);
    if (size < chunk_size) {
      throw cdbpp_exception("The memory image is smaller than a chunk size.");
    }
    table tables[kNumTables];
    std::size_t buckets = 0;
    for (int i = 0; i < kNumTables; ++i) {
      const std::uint32_t offset = load_le32(p + 16 + i * 8);
      const std::uint32_t n = load_le32(p + 16 + i * 8 + 4);
      if (offset == 0 || n == 0) continue;
      if (std::uint64_t{offset} + std::uint64_t{n} * 8 > chunk_size) {
        throw cdbpp_exception("A hash table lies outside the chunk.");
      }
      tables[i] = {n, p + offset};
      buckets += n;
    }
    std::copy(tables, tables + kNumTables, _tables);
    _buffer = p;
    _size = chunk_size;
    _num = buckets / 2;
    return chunk_size;
  }

  void close() {
    _buffer = nullptr;
    _size = 0;
    _num = 0;
    std::fill(_tables, _tables + kNumTables, table{});
  }

  bool is_open() const { return _buffer != nullptr; }
  // Number of records (half the number of buckets).
  std::size_t size() const { return _num; }

  // Answers a pointer to the value of `key` inside the image and its size,
  // or null and 0 when the key is absent. Values sit at any byte offset.
  // Throws cdbpp_exception when a record the lookup meets lies outside the
  // chunk.
  const unsigned char* get(const void* key, std::size_t ksize, std::size_t* vsize) const {
    *vsize = 0;
    if (_buffer == nullptr) return nullptr;
    const std::uint32_t h = hash_t()(key, ksize);
    const table& t = _tables[h & 0xFF];
    if (t.num == 0) return nullptr;
    std::uint32_t k = (h >> 8) % t.num;
    // A sound table is half empty, so a probe ends at an empty bucket; the
    // bound only keeps a damaged, full table from looping for ever.
    for (std::uint32_t probes = 0; probes < t.num; ++probes) {
      const unsigned char* bucket = t.buckets + std::size_t{k} * 8;
      const std::uint32_t offset = load_le32(bucket + 4);
      if (offset == 0) break;
      if (load_le32(bucket) == h) {
        const unsigned char* value = record_value(offset, key, ksize, vsize);
        if (value != nullptr) return value;
      }
      k = (k + 1) % t.num;
    }
    return nullptr;
  }

 private:
  struct table {
    std::uint32_t num = 0;
    const unsigned char* buckets = nullptr;
  };

  // The value of the record at `offset` when its key is `key`, else null.
  const unsigned char* record_value(std::uint32_t offset, const void* key, std::size_t ksize,
                                    std::size_t* vsize) const {
    std::uint64_t pos = offset;
    if (pos + 4 > _size) throw cdbpp_exception("A record lies outside the chunk.");
    const std::uint32_t record_ksize = load_le32(_buffer + pos);
    pos += 4;
    if (pos + record_ksize + 4 > _size) throw cdbpp_exception("A record lies outside the chunk.");
    const unsigned char* record_key = _buffer + pos;
    pos += record_ksize;
    const std::uint32_t record_vsize = load_le32(_buffer + pos);
    pos += 4;
    if (pos + record_vsize > _size) throw cdbpp_exception("A record lies outside the chunk.");
    if (record_ksize != ksize || std::memcmp(record_key, key, ksize) != 0) return nullptr;
    *vsize = record_vsize;
    return _buffer + pos;
  }

  const unsigned char* _buffer = nullptr;
  std::size_t _size = 0;
  table _tables[kNumTables];
  std::size_t _num = 0;
};

typedef builder_base<murmurhash2> builder;
typedef cdbpp_base<murmurhash2> database;

}  // namespace cdbpp
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FUZZY_CDBPP_H_

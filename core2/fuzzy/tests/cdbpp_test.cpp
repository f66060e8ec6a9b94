/*
 * Writes chunks into memory with builder, reads them back through database, and compares exact
 * bytes, looked-up values and exception texts. The helpers build, lookup and open_error carry most
 * cases. The damage cases patch a sound chunk at offsets worked out from its layout: 16 bytes of
 * fields, 256 table references of 8 bytes, records from offset 2064, then the buckets of each
 * table. A change to that layout therefore breaks the offset arithmetic here as well as the golden
 * bytes.
 */
#include "fuzzy/cdbpp.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>

namespace core2 {
namespace cdbpp {
namespace {

// The low 8 bits of this hash choose the table, and the remaining bits modulo the bucket count
// choose the first slot. Tests that locate a bucket by hand repeat this rule.
std::uint32_t hash_of(const std::string& key) { return murmurhash2()(key.data(), key.size()); }

std::string u32(std::uint32_t v) {
  std::string s;
  append_le32(s, v);
  return s;
}

std::string build(const std::vector<std::pair<std::string, std::string>>& records) {
  std::ostringstream os;
  {
    builder b(os);
    for (const auto& r : records) {
      b.put(r.first.data(), static_cast<std::uint32_t>(r.first.size()), r.second.data(),
            static_cast<std::uint32_t>(r.second.size()));
    }
    b.close();
  }
  return os.str();
}

// The value of `key`, or "<absent>".
std::string lookup(const database& db, const std::string& key) {
  // Left unset on purpose: the check below then shows that get() stores 0 for an absent key too.
  // Absence is told by the null pointer alone, since a present key may have an empty value.
  std::size_t size;
  const unsigned char* v = db.get(key.data(), key.size(), &size);
  if (v == nullptr) {
    EXPECT_EQ(size, 0u);
    return "<absent>";
  }
  return std::string(reinterpret_cast<const char*>(v), size);
}

// An empty answer means the image was accepted. After a refusal the database must also report
// itself closed.
std::string open_error(const std::string& image) {
  database db;
  try {
    db.open(image.data(), image.size());
  } catch (const cdbpp_exception& e) {
    EXPECT_FALSE(db.is_open());
    return e.what();
  }
  return "";
}

// Buckets store these hashes and are chosen by them, so a hash function that gave other values
// could no longer find keys in chunks already written.
TEST(CdbppTest, HashVectors) {
  struct {
    std::string key;
    std::uint32_t hash;
  } const cases[] = {
      {"abc", 0xed47313c},
      {"\xc3\xa9", 0x3a06f129},  // the reference MurmurHash2 gives 0x4cb7ea62
      {"\xe9", 0xc696e071},
  };
  for (const auto& c : cases) EXPECT_EQ(hash_of(c.key), c.hash) << ::testing::PrintToString(c.key);
  // Whole 4-byte blocks are unsigned: a byte 0x80 or above in a block does
  // not sign-extend, only in the tail.
  EXPECT_NE(hash_of("\xe9"
                    "abc"),
            hash_of("\xe9"));
}

TEST(CdbppTest, EmptyChunkIsTheHeaderAlone) {
  const std::string chunk = build({});
  std::string expected = "CDB+" + u32(2064) + u32(1) + u32(0x62445371);
  // All 256 references have offset 0 and count 0, so a lookup has no bucket to probe.
  expected.append(2048, '\0');
  EXPECT_EQ(chunk, expected);
  database db;
  EXPECT_EQ(db.open(chunk.data(), chunk.size()), 2064u);
  EXPECT_TRUE(db.is_open());
  EXPECT_EQ(db.size(), 0u);
  EXPECT_EQ(lookup(db, "abc"), "<absent>");
  EXPECT_EQ(lookup(db, ""), "<absent>");
}

TEST(CdbppTest, OneRecordGoldenBytes) {
  const std::string chunk = build({{"ab", "xyz"}});
  const std::uint32_t h = hash_of("ab");
  const std::uint32_t table = h & 0xFF;
  const std::string record = u32(2) + "ab" + u32(3) + "xyz";
  // The record takes 4 + 2 + 4 + 3 = 13 bytes, so the table starts at 2077. One record gets two
  // buckets of 8 bytes, which makes the chunk 2093 bytes long.
  const std::uint32_t table_offset = 2064 + static_cast<std::uint32_t>(record.size());
  std::string buckets = u32(0) + u32(0) + u32(0) + u32(0);
  // A bucket is the hash followed by the record's offset. The other bucket stays zero, which marks
  // it empty and ends a probe.
  buckets.replace(((h >> 8) % 2) * 8, 8, u32(h) + u32(2064));

  std::string expected = "CDB+" + u32(table_offset + 16) + u32(1) + u32(0x62445371);
  for (std::uint32_t i = 0; i < 256; ++i) {
    expected += i == table ? u32(table_offset) + u32(2) : u32(0) + u32(0);
  }
  expected += record + buckets;
  EXPECT_EQ(chunk, expected);
}

// Three records in one table get six buckets; two whose first slot is the
// last one fill it and wrap around to slot 0.
TEST(CdbppTest, CollidingKeysProbeOnAndWrapAround) {
  // Per table: keys whose first slot among six is 5, and one whose is 2.
  std::map<std::uint32_t, std::vector<std::string>> slot5;
  std::map<std::uint32_t, std::string> slot2;
  std::vector<std::string> keys;
  for (int i = 0; i < 200000 && keys.empty(); ++i) {
    const std::string key = "key" + std::to_string(i);
    const std::uint32_t h = hash_of(key), table = h & 0xFF, slot = (h >> 8) % 6;
    if (slot == 5) slot5[table].push_back(key);
    if (slot == 2) slot2[table] = key;
    // All three keys must share one table, or it would not have six buckets. Keys are tried until
    // some table has two for slot 5 and one for slot 2.
    if (slot5[table].size() >= 2 && slot2.count(table)) {
      keys = {slot5[table][0], slot5[table][1], slot2[table]};
    }
  }
  ASSERT_EQ(keys.size(), 3u);
  const std::string chunk = build({{keys[0], "first"}, {keys[1], "second"}, {keys[2], "third"}});
  const std::uint32_t table = hash_of(keys[0]) & 0xFF;
  const std::uint32_t offset = load_le32(chunk.data() + 16 + table * 8);
  ASSERT_EQ(load_le32(chunk.data() + 16 + table * 8 + 4), 6u);
  auto bucket_offset = [&](int slot) { return load_le32(chunk.data() + offset + slot * 8 + 4); };
  // Skips the first record: two 4-byte length fields, the key, and the 5 bytes of "first".
  const std::uint32_t second_record = 2064 + 8 + static_cast<std::uint32_t>(keys[0].size()) + 5;
  EXPECT_EQ(bucket_offset(5), 2064u);
  EXPECT_EQ(bucket_offset(0), second_record);
  EXPECT_NE(bucket_offset(2), 0u);
  // Slot 1 stays empty because the second key, wrapping from slot 5, already found room in slot 0.
  EXPECT_EQ(bucket_offset(1), 0u);

  database db;
  db.open(chunk.data(), chunk.size());
  EXPECT_EQ(db.size(), 3u);
  EXPECT_EQ(lookup(db, keys[0]), "first");
  EXPECT_EQ(lookup(db, keys[1]), "second");
  EXPECT_EQ(lookup(db, keys[2]), "third");
  EXPECT_EQ(lookup(db, "absent"), "<absent>");
}

TEST(CdbppTest, RoundTripOfBinaryKeysAndValues) {
  std::mt19937 rng(7);
  std::map<std::string, std::string> records;
  while (records.size() < 3000) {
    // Keys have 0 to 8 bytes and values 0 to 19, zero bytes included, so lengths must be honoured
    // rather than terminators. The map drops repeated keys, hence the loop on its size.
    std::string key(rng() % 9, '\0'), value(rng() % 20, '\0');
    for (char& c : key) c = static_cast<char>(rng());
    for (char& c : value) c = static_cast<char>(rng());
    records.emplace(key, value);
  }
  const std::string chunk = build({records.begin(), records.end()});
  // Unaligned image: values and buckets sit at odd addresses.
  const std::string shifted = "x" + chunk;
  database db;
  EXPECT_EQ(db.open(shifted.data() + 1, chunk.size()), chunk.size());
  EXPECT_EQ(db.size(), records.size());
  for (const auto& r : records) ASSERT_EQ(lookup(db, r.first), r.second);
  // Twelve bytes is longer than any generated key, so this one is certainly absent.
  EXPECT_EQ(lookup(db, std::string(12, 'q')), "<absent>");
}

TEST(CdbppTest, ReaderRefusesBadHeadersWithItsMessages) {
  const std::string good = build({{"a", "1"}});
  auto patched = [&](std::size_t at, std::uint32_t v) {
    std::string s = good;
    s.replace(at, 4, u32(v));
    return s;
  };
  EXPECT_EQ(open_error(good.substr(0, 2063)), "The memory image is smaller than a chunk header.");
  EXPECT_EQ(open_error(""), "The memory image is smaller than a chunk header.");
  EXPECT_EQ(open_error("CDB-" + good.substr(4)), "Incorrect chunk header");
  // The expected mark with its four bytes reversed, as a reader of the opposite byte order would
  // see it.
  EXPECT_EQ(open_error(patched(12, 0x71534462)), "Inconsistent byte order");
  EXPECT_EQ(open_error(patched(8, 2)), "Incompatible CDB++ versions");
  EXPECT_EQ(open_error(good.substr(0, good.size() - 1)),
            "The memory image is smaller than a chunk size.");
  EXPECT_EQ(open_error(good), "");
  // A larger image than the chunk is fine (a chunk inside a longer file).
  EXPECT_EQ(open_error(good + "trailing"), "");
}

TEST(CdbppTest, ReaderRefusesTablesAndRecordsOutsideTheChunk) {
  const std::string good = build({{"a", "1"}});
  const std::uint32_t table = hash_of("a") & 0xFF;
  const std::size_t ref = 16 + table * 8;
  {
    std::string s = good;
    // With two buckets the table would end at 0xFFFFFFF0 + 16, which wraps to 0 in 32 bits; a
    // bounds check done in that width would let it pass.
    s.replace(ref, 4, u32(0xFFFFFFF0));  // table offset
    EXPECT_EQ(open_error(s), "A hash table lies outside the chunk.");
  }
  {
    std::string s = good;
    // Likewise, 0x40000000 buckets of 8 bytes make 2^33, which is 0 in 32 bits.
    s.replace(ref + 4, 4, u32(0x40000000));  // bucket count
    EXPECT_EQ(open_error(s), "A hash table lies outside the chunk.");
  }
  const std::uint32_t buckets = load_le32(good.data() + ref);
  const std::uint32_t h = hash_of("a");
  const std::size_t slot = buckets + ((h >> 8) % 2) * 8;
  // The bucket keeps its right hash, so the lookup follows the bad offset. The second offset lies
  // inside the chunk but leaves only 2 bytes, too few for the key size. open() accepts such a
  // chunk; the error surfaces in get().
  for (std::uint32_t bad_offset : {0xFFFFFFF0u, static_cast<std::uint32_t>(good.size()) - 2}) {
    std::string s = good;
    s.replace(slot + 4, 4, u32(bad_offset));
    database db;
    db.open(s.data(), s.size());
    std::size_t size;
    EXPECT_THROW(db.get("a", 1, &size), cdbpp_exception);
  }
  // The value size follows the 4-byte key size and the one-byte key.
  for (std::size_t field : {2064u, 2064u + 4 + 1}) {  // key size, value size
    std::string s = good;
    s.replace(field, 4, u32(0x7FFFFFFF));
    database db;
    db.open(s.data(), s.size());
    std::size_t size;
    EXPECT_THROW(db.get("a", 1, &size), cdbpp_exception);
  }
}

// A damaged table with no empty bucket must not make a lookup loop for ever.
TEST(CdbppTest, FullTableEndsTheProbe) {
  const std::string good = build({{"a", "1"}});
  const std::uint32_t h = hash_of("a");
  const std::uint32_t buckets = load_le32(good.data() + 16 + (h & 0xFF) * 8);
  std::string s = good;
  // Neither bucket is empty, and h ^ 1 differs from h, so nothing matches either. The probe has to
  // stop after as many steps as there are buckets.
  for (int slot = 0; slot < 2; ++slot) s.replace(buckets + slot * 8, 8, u32(h ^ 1) + u32(2064));
  database db;
  db.open(s.data(), s.size());
  EXPECT_EQ(lookup(db, "a"), "<absent>");
}

TEST(CdbppTest, RandomDamageNeverReadsOutside) {
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < 50; ++i) records.emplace_back("k" + std::to_string(i), std::string(i, 'v'));
  const std::string good = build(records);
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    // Every third round also cuts the image, by at most its size less one, so at least one byte
    // remains.
    std::string s = good.substr(0, good.size() - (round % 3 == 0 ? rng() % good.size() : 0));
    for (int flips = 1 + rng() % 8; flips > 0 && !s.empty(); --flips) {
      s[rng() % s.size()] = static_cast<char>(rng());
    }
    // A heap copy of exactly the image's size, so that AddressSanitizer sees
    // any read past it.
    std::vector<char> image(s.begin(), s.end());
    database db;
    try {
      db.open(image.data(), image.size());
      for (const auto& r : records) {
        std::size_t size;
        // The outcome is ignored: a value, an absent key and a cdbpp_exception are all acceptable
        // for damaged bytes. Only a bad read or another kind of exception counts as failure.
        db.get(r.first.data(), r.first.size(), &size);
      }
    } catch (const cdbpp_exception&) {
    }
  }
}

TEST(CdbppTest, BuilderNoticesAStreamMovedBehindItsBack) {
  std::ostringstream os;
  builder b(os);
  b.put("a", 1, "1", 1);
  // The record ends at 2064 + 10 = 2074, so position 100 is not where the builder left the stream.
  os.seekp(100);
  try {
    b.close();
    FAIL() << "no exception";
  } catch (const builder_exception& e) {
    EXPECT_STREQ(e.what(), "Inconsistent stream offset");
  }
}

TEST(CdbppTest, ChunkMayStartInsideAStream) {
  std::ostringstream os;
  os << "prefix";
  {
    // There is no close() here: leaving the scope has to complete the chunk before the stream's
    // text is taken.
    builder b(os);
    b.put("k", 1, "value", 5);
  }
  const std::string all = os.str();
  database db;
  // Skips the 6 bytes of "prefix". The stored size and offsets must count from the chunk's start,
  // not the stream's, for this open and the lookup to succeed.
  EXPECT_EQ(db.open(all.data() + 6, all.size() - 6), all.size() - 6);
  EXPECT_EQ(lookup(db, "k"), "value");
}

}  // namespace
}  // namespace cdbpp
}  // namespace core2

// The datagram layouts byte for byte: each one built from a record against
// its golden bytes and parsed back, the shortest length each parser takes,
// which datagrams bypass ENet, and the hole-punch port window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "p2p_datagrams.h"
#include "p2p_session.h"
#include "p2p_test_support.h"

namespace {

using p2p_test::bytes;
using p2p_test::ip;

// Exactly 32 characters, as is kPeer: the cases copy 32 bytes out of each with memcpy, so a
// shorter text would make that read run past its end. The id fields carry no terminator on the
// wire.
const std::string kSession = "0123456789abcdef0123456789ABCDEF";
const std::string kPeer = "peer-id-ABCDEFGHIJKLMNOPQRSTUVWX";

// Records compared with memcmp start all-zero, padding included.
template <class T>
T zeroed() {
  // T has to be a plain C record, since memset overwrites the whole object. The parsed-back record
  // starts the same way, so array slots and padding that nothing writes compare equal.
  T record;
  std::memset(&record, 0, sizeof record);
  return record;
}

// Two lowercase digits a byte, so the golden strings have to be lowercase too: 0xAB becomes "ab".
// `two` has a third char for the terminator snprintf writes.
std::string hex(const unsigned char* data, size_t n) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", data[i]);
    out += two;
  }
  return out;
}
std::string hex(const std::string& s) { return hex(bytes(s), s.size()); }

// One datagram to check. `build` writes it and returns its length; `parses_back` says whether
// parsing gives the starting record again, and is null for datagrams that hold nothing beyond
// their type.
struct golden_case {
  const char* name;
  size_t size;
  std::string golden;  // hex
  std::function<size_t(unsigned char*)> build;
  std::function<bool(const unsigned char*, size_t)> parses_back;
};

// The closures outlive this function, so they capture their records by value; a reference would
// dangle by the time the test runs them.
std::vector<golden_case> golden_cases() {
  std::vector<golden_case> cases;

  p2p_id_pair pair = zeroed<p2p_id_pair>();
  std::memcpy(pair.session_id, bytes(kSession), 32);
  std::memcpy(pair.sender_id, bytes(kPeer), 32);
  // Serves both datagrams that carry an id pair. It looks at the ids alone; that the type word
  // differs (1 or 6) is pinned by the golden bytes.
  auto same_pair = [pair](const unsigned char* d, size_t n) {
    p2p_id_pair back = zeroed<p2p_id_pair>();
    return p2p_parse_id_pair(d, n, &back) && std::memcmp(&back, &pair, sizeof pair) == 0;
  };
  cases.push_back({"HOLE PUNCH", 68, "00000001" + hex(kSession) + hex(kPeer),
                   [pair](unsigned char* o) { return p2p_build_id_pair(o, P2P_HOLE_PUNCH, &pair); },
                   same_pair});
  cases.push_back(
      {"ENET_CONNECTED", 68, "00000006" + hex(kSession) + hex(kPeer),
       [pair](unsigned char* o) { return p2p_build_id_pair(o, P2P_ENET_CONNECTED, &pair); },
       same_pair});

  // 4 type bytes, four addresses of 4, a 2-byte port and the 32-byte id make 54. The two addresses
  // left unset must still go out, as 8 zero bytes.
  p2p_ping ping = zeroed<p2p_ping>();
  ping.local_ips[0] = ip("192.168.1.2");
  ping.local_ips[1] = ip("10.0.0.1");
  ping.private_port = 0x1234;
  std::memcpy(ping.sender_id, bytes(kPeer), 32);
  cases.push_back({"PING", 54,
                   "00000002c0a801020a0000010000000000000000"
                   "1234" +
                       hex(kPeer),
                   [ping](unsigned char* o) { return p2p_build_ping(o, &ping); },
                   [ping](const unsigned char* d, size_t n) {
                     p2p_ping back = zeroed<p2p_ping>();
                     return p2p_parse_ping(d, n, &back) &&
                            std::memcmp(&back, &ping, sizeof ping) == 0;
                   }});

  // 4 + 4 + 4 + 16 + 3 x 2 + 32 + 32 = 98 bytes. Filling address slots 0 and 3 leaves a gap
  // between them, so a builder that packed the addresses together would miss the golden bytes.
  p2p_pong pong = zeroed<p2p_pong>();
  pong.public_ip = ip("203.0.113.7");
  pong.local_ips[0] = ip("192.168.1.20");
  pong.local_ips[3] = ip("172.16.0.9");
  pong.public_port = 0xabcd;
  pong.private_port = 0x0102;
  std::memcpy(pong.session_id, bytes(kSession), 32);
  std::memcpy(pong.peer_id, bytes(kPeer), 32);
  cases.push_back({"PONG", 98,
                   "00000003cb007107"
                   "00000000"
                   "c0a8011400000000"
                   "00000000ac100009"
                   "0000"
                   "abcd"
                   "0102" +
                       hex(kSession) + hex(kPeer),
                   [pong](unsigned char* o) { return p2p_build_pong(o, &pong); },
                   [pong](const unsigned char* d, size_t n) {
                     p2p_pong back = zeroed<p2p_pong>();
                     return p2p_parse_pong(d, n, &back) &&
                            std::memcmp(&back, &pong, sizeof pong) == 0;
                   }});

  // A bare type word has no fields to compare, hence the null `parses_back`.
  cases.push_back({"stop", 4, "00000004",
                   [](unsigned char* o) { return p2p_build_notice(o, P2P_STOP); }, nullptr});
  cases.push_back({"request", 4, "00000005",
                   [](unsigned char* o) { return p2p_build_notice(o, P2P_REQUEST); }, nullptr});

  auto same_session = [](const unsigned char* d, size_t n) {
    unsigned char back[32];
    return p2p_parse_session_notice(d, n, back) && std::memcmp(back, bytes(kSession), 32) == 0;
  };
  cases.push_back(
      {"terminate", 36, "00000008" + hex(kSession),
       [](unsigned char* o) { return p2p_build_session_notice(o, P2P_TERMINATE, bytes(kSession)); },
       same_session});
  cases.push_back({"resume feeder", 36, "0000000b" + hex(kSession),
                   [](unsigned char* o) {
                     return p2p_build_session_notice(o, P2P_RESUME_FEEDER, bytes(kSession));
                   },
                   same_session});

  // The second address and port come after the id, not beside the first pair: 4 + 4 + 2 + 32 + 4 +
  // 2 = 48.
  p2p_ping_rsp rsp = zeroed<p2p_ping_rsp>();
  rsp.public_ip = ip("198.51.100.23");
  rsp.public_port = 0xc0de;
  std::memcpy(rsp.id, bytes(kPeer), 32);
  rsp.alternate_ip = ip("198.51.100.24");
  rsp.alternate_port = 42429;  // 0xa5bd
  cases.push_back({"PING RSP", 48, "00000009c6336417c0de" + hex(kPeer) + "c6336418a5bd",
                   [rsp](unsigned char* o) { return p2p_build_ping_rsp(o, &rsp); },
                   [rsp](const unsigned char* d, size_t n) {
                     p2p_ping_rsp back = zeroed<p2p_ping_rsp>();
                     return p2p_parse_ping_rsp(d, n, &back) &&
                            std::memcmp(&back, &rsp, sizeof rsp) == 0;
                   }});

  // The resource id has a fixed 255-byte field, zero-filled after its 9 characters, and its length
  // follows in one byte: 4 + 32 + 255 + 1 + 4 = 296. Unlike the ports and addresses above, the
  // offset is not put in network order, so 0x01020304 appears as 04030201.
  p2p_set_offset offset = zeroed<p2p_set_offset>();
  std::memcpy(offset.session_id, bytes(kSession), 32);
  std::memcpy(offset.resource_id, "s*si42*h7", 9);
  offset.resource_id_length = 9;
  offset.offset = 0x01020304;  // host order: little-endian here
  cases.push_back({"set resource offset", 296,
                   "0000000a" + hex(kSession) + hex(std::string("s*si42*h7")) +
                       std::string(2 * (255 - 9), '0') + "09" + "04030201",
                   [offset](unsigned char* o) { return p2p_build_set_offset(o, &offset); },
                   [offset](const unsigned char* d, size_t n) {
                     p2p_set_offset back = zeroed<p2p_set_offset>();
                     return p2p_parse_set_offset(d, n, &back) &&
                            std::memcmp(&back, &offset, sizeof offset) == 0;
                   }});

  // No length byte for the id here: it is whatever follows the 12 fixed bytes, 21 - 12 = 9. A
  // datagram cut by one byte may therefore still parse, with an id of 8, and it is the comparison
  // with the record that fails.
  p2p_resource_request request = zeroed<p2p_resource_request>();
  request.offset = 0x000004b0;
  request.length = 1200;
  std::memcpy(request.resource_id, "d*sp17;rd", 9);
  request.resource_id_length = 9;
  cases.push_back({"RESOURCE_PACKET_REQUEST", 21,
                   "00000007000004b0000004b0" + hex(std::string("d*sp17;rd")),
                   [request](unsigned char* o) { return p2p_build_resource_request(o, &request); },
                   [request](const unsigned char* d, size_t n) {
                     p2p_resource_request back = zeroed<p2p_resource_request>();
                     return p2p_parse_resource_request(d, n, &back) &&
                            std::memcmp(&back, &request, sizeof request) == 0;
                   }});

  // Static because the record holds a pointer to these bytes, which the closures use after this
  // function has returned.
  static const unsigned char payload[] = {0xde, 0xad, 0xbe};
  // DATA has no type word; it opens with the offset, then the length, then the bytes: 4 + 4 + 3 =
  // 11.
  p2p_data data{0x00010000, 3, payload};
  cases.push_back({"DATA", 11, "0001000000000003deadbe",
                   [data](unsigned char* o) { return p2p_build_data(o, &data); },
                   [](const unsigned char* d, size_t n) {
                     // Compared field by field, as the record holds a pointer to its bytes rather
                     // than the bytes themselves.
                     p2p_data back;
                     return p2p_parse_data(d, n, &back) && back.offset == 0x00010000 &&
                            back.length == 3 && std::memcmp(back.data, payload, 3) == 0;
                   }});
  return cases;
}

TEST(P2pDatagrams, EachIsBuiltToItsGoldenBytesAndParsesBack) {
  for (const golden_case& c : golden_cases()) {
    SCOPED_TRACE(c.name);
    unsigned char out[600];
    // Filled with a value other than zero so that a byte the builder skips shows up, for instance
    // in the 246 zero bytes after the id in "set resource offset". It also gives the read of n + 1
    // bytes below a defined last byte.
    std::memset(out, 0xee, sizeof out);
    size_t n = c.build(out);
    EXPECT_EQ(n, c.size);
    EXPECT_EQ(hex(out, n), c.golden);
    if (c.parses_back) {
      EXPECT_TRUE(c.parses_back(out, n));
      // One byte short is refused; a longer datagram is read to its size.
      EXPECT_FALSE(c.parses_back(out, n - 1));
      // Holds only datagrams of a fixed size to this. PING's type gives 54, its own size, so 55
      // bytes must parse; a resource request's type gives 0, not 21, and the extra byte would join
      // its id, so either result passes.
      EXPECT_TRUE(c.parses_back(out, n + 1) || c.size != p2p_datagram_size(out[3]));
    }
  }
}

// 0 means no fixed raw size. It covers unknown types as well as ENET_CONNECTED and
// RESOURCE_REQUEST, whose handlers in p2p_transfer.h take them from an ENet peer.
TEST(P2pDatagrams, RawTypesHaveTheirFixedSizes) {
  const struct {
    int type;
    size_t size;
  } table[] = {{P2P_HOLE_PUNCH, 68},
               {P2P_PING, 54},
               {P2P_PONG, 98},
               {P2P_STOP, 4},
               {P2P_REQUEST, 4},
               {P2P_TERMINATE, 36},
               {P2P_PING_RSP, 48},
               {P2P_SET_OFFSET, 296},
               {P2P_RESUME_FEEDER, 36},
               {P2P_ENET_CONNECTED, 0},
               {P2P_RESOURCE_REQUEST, 0},
               {0, 0},
               {12, 0},
               {255, 0}};
  for (const auto& row : table) EXPECT_EQ(p2p_datagram_size(row.type), row.size) << row.type;
  // Plain numbers rather than the constants, so that renumbering a type fails here. The two loops
  // together cover 0 to 12.
  for (int type : {4, 5, 8, 10, 11}) EXPECT_TRUE(p2p_is_internal_type(type)) << type;
  for (int type : {0, 1, 2, 3, 6, 7, 9, 12}) EXPECT_FALSE(p2p_is_internal_type(type)) << type;
}

// The rows expect two zero bytes, a third whose low four bits are zero, and a nonzero fourth. The
// high bits of the third are ignored (0x10 and 0xf0 pass, 0x01 does not), and the type need not be
// known: 0xff is ours too. The empty row may pass a null pointer, so the length has to be checked
// before any byte is read.
TEST(P2pDatagrams, ClassifierTellsOursFromENets) {
  const struct {
    std::vector<unsigned char> head;
    bool ours;
  } table[] = {
      {{0x00, 0x00, 0x00, 0x01}, true},
      {{0x00, 0x00, 0x10, 0x09}, true},
      {{0x00, 0x00, 0x10, 0xff}, true},
      {{0x00, 0x00, 0xf0, 0x04}, true},
      {{0x00, 0x00, 0x01, 0x01}, false},
      {{0x00, 0x00, 0x01, 0x09}, false},
      {{0x00, 0x00, 0x0c, 0x00}, false},
      {{0x00, 0x01, 0x00, 0x01}, false},
      {{0x80, 0x00, 0x00, 0x01}, false},
      {{0x00, 0x00, 0x00}, false},
      {{}, false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(p2p_is_own_datagram(row.head.data(), row.head.size()), row.ours ? 1 : 0)
        << hex(row.head.data(), row.head.size());
  }
}

// Ten ports either side, kept within 1 to 65535. In 16 bits 5 - 10 would wrap to 65531 and 65530 +
// 10 to 4, so the clamp has to come before the narrowing. Port 11 is the lowest whose window, 1 to
// 21, needs no clamping.
TEST(P2pDatagrams, PortWindowIsClampedAndSymmetricNatPunchesOnePort) {
  const struct {
    uint16_t port;
    int symmetric;
    uint16_t first, last;
  } table[] = {
      {5, 0, 1, 15},           {65530, 0, 65520, 65535}, {1000, 0, 990, 1010},  {1, 0, 1, 11},
      {11, 0, 1, 21},          {65535, 0, 65525, 65535}, {1000, 1, 1000, 1000}, {5, 1, 5, 5},
      {65530, 1, 65530, 65530}};
  for (const auto& row : table) {
    // No row expects 0, so an output left unwritten fails.
    uint16_t first = 0, last = 0;
    p2p_port_window(row.port, row.symmetric, &first, &last);
    EXPECT_EQ(first, row.first) << row.port << " symmetric " << row.symmetric;
    EXPECT_EQ(last, row.last) << row.port << " symmetric " << row.symmetric;
  }
}

TEST(P2pDatagrams, LengthsFromTheWireAreBounded) {
  // A resource id longer than 255 bytes cannot be held.
  std::vector<unsigned char> request(12 + 256, 'x');
  request[0] = request[1] = request[2] = 0;
  request[3] = P2P_RESOURCE_REQUEST;
  p2p_resource_request parsed;
  EXPECT_FALSE(p2p_parse_resource_request(request.data(), request.size(), &parsed));
  // 12 + 255 bytes, the longest request that fits; its length still goes into one byte as 255.
  EXPECT_TRUE(p2p_parse_resource_request(request.data(), request.size() - 1, &parsed));
  EXPECT_EQ(parsed.resource_id_length, 255);
  // One byte short of the fixed part; an unchecked size - 12 would wrap to a huge id length.
  EXPECT_FALSE(p2p_parse_resource_request(request.data(), 11, &parsed));

  // A DATA packet whose length field names more bytes than follow.
  const unsigned char data[] = {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 2};
  p2p_data block;
  // The field claims 0xffffffff bytes and 2 follow. Added to the 8-byte header in 32 bits that
  // wraps to 7, which would look as if it fitted in 10.
  EXPECT_FALSE(p2p_parse_data(data, sizeof data, &block));
  // Too short for the offset and length fields themselves, so the length must not be read at all.
  EXPECT_FALSE(p2p_parse_data(data, 7, &block));
  const unsigned char exact[] = {0, 0, 0, 0, 0, 0, 0, 2, 1, 2};
  EXPECT_TRUE(p2p_parse_data(exact, sizeof exact, &block));
  EXPECT_EQ(block.length, 2u);
}

// The id is a fixed 32 bytes without a terminator: "abc" gets 29 zero bytes, and the 35-character
// text loses its "XYZ".
TEST(P2pIds, ShortUserIdIsZeroPaddedAndLongOneCut) {
  const struct {
    const char* text;
    std::string id;
  } table[] = {
      {"abc", std::string("abc") + std::string(29, '\0')},
      {"", std::string(32, '\0')},
      {"0123456789abcdef0123456789abcdefXYZ", "0123456789abcdef0123456789abcdef"},
  };
  for (const auto& row : table) {
    unsigned char id[32];
    // Preset to a nonzero byte so that padding the function fails to write is seen.
    std::memset(id, 0x55, sizeof id);
    p2p_hole_punch_id_from_text(row.text, id);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 32), row.id) << row.text;
  }
  unsigned char id[32];
  // Null must be accepted and give the same id as an empty text.
  p2p_hole_punch_id_from_text(nullptr, id);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 32), std::string(32, '\0'));
}

// 8 is the last reason here with a text of its own. 9 is the first past it and 0xffffffff the
// largest value, which a signed comparison would take for -1 and let through to the table.
TEST(P2pIds, EndReasonsOutsideTheTableHaveNoText) {
  EXPECT_STREQ(p2p_end_reason_text(1), "failed enet connection");
  EXPECT_STREQ(p2p_end_reason_text(7), "duplicate p2p session detected");
  EXPECT_STREQ(p2p_end_reason_text(8), "the resource could not be made");
  EXPECT_STREQ(p2p_end_reason_text(9), "unknown reason");
  EXPECT_STREQ(p2p_end_reason_text(0xffffffffu), "unknown reason");
}

}  // namespace

/*
 * Converts between plain records and the bytes sent over the network. The builders, except the one
 * for DATA, zero the fixed part through put_header and then write fields at fixed offsets, so gaps
 * go out as zeros. Each parser checks the length before it reads and uses the same offsets as its
 * builder, so a layout change has to be made in both and in the header's sizes. Parsers do not
 * look at the type byte; the caller must have chosen the right one. Nothing is kept between calls.
 */
#include "p2p_datagrams.h"

#include <string.h>

/* High byte first whatever the machine: 0x1234 goes out as 0x12, 0x34. */
static void put_u16(unsigned char* p, uint16_t v) {
  p[0] = (unsigned char)(v >> 8);
  p[1] = (unsigned char)v;
}

static void put_u32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

static uint16_t get_u16(const unsigned char* p) { return (uint16_t)((p[0] << 8) | p[1]); }

/* The casts come before the shifts because a byte promotes to a signed int, and shifting 0x80 or
   more by 24 would overflow it. */
static uint32_t get_u32(const unsigned char* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

/* Addresses travel as their four bytes in network order, which is how they
 * are held in memory too. */
static void put_ip(unsigned char* p, uint32_t ip) { memcpy(p, &ip, 4); }

/* Copied rather than read through a pointer, since some addresses sit at unaligned offsets, such
   as 42 in PING RSP. */
static uint32_t get_ip(const unsigned char* p) {
  uint32_t ip;
  memcpy(&ip, p, 4);
  return ip;
}

/* Clears `size` bytes, so `out` must hold at least that many. The zeros in bytes 0 to 2 are what
   p2p_is_own_datagram looks for; the type goes in byte 3. */
static size_t put_header(unsigned char* out, int type, size_t size) {
  memset(out, 0, size);
  out[3] = (unsigned char)type;
  return size;
}

/* The length test comes first so that a short datagram is not read past its end. The type is not
   checked: 00 00 30 02 passes and 00 00 01 02 does not, but an unknown type in byte 3 passes too. */
int p2p_is_own_datagram(const unsigned char* data, size_t length) {
  return length >= P2P_HEADER_SIZE && data[0] == 0 && data[1] == 0 && (data[2] & 0x0f) == 0;
}

size_t p2p_datagram_size(int type) {
  switch (type) {
    case P2P_HOLE_PUNCH:
      return P2P_HOLE_PUNCH_SIZE;
    case P2P_PING:
      return P2P_PING_SIZE;
    case P2P_PONG:
      return P2P_PONG_SIZE;
    case P2P_STOP:
    case P2P_REQUEST:
      return P2P_NOTICE_SIZE;
    case P2P_TERMINATE:
    case P2P_RESUME_FEEDER:
      return P2P_SESSION_NOTICE_SIZE;
    case P2P_PING_RSP:
      return P2P_PING_RSP_SIZE;
    case P2P_SET_OFFSET:
      return P2P_SET_OFFSET_SIZE;
    /* P2P_ENET_CONNECTED and P2P_RESOURCE_REQUEST end up here along with unknown numbers, so a
       caller must treat 0 as "no such raw datagram" and not as a minimum length. */
    default:
      return 0;
  }
}

int p2p_is_internal_type(int type) {
  return type == P2P_STOP || type == P2P_REQUEST || type == P2P_TERMINATE ||
         type == P2P_SET_OFFSET || type == P2P_RESUME_FEEDER;
}

const char* p2p_datagram_name(int type) {
  switch (type) {
    case P2P_HOLE_PUNCH:
      return "HOLE PUNCH";
    case P2P_PING:
      return "PING";
    case P2P_PONG:
      return "PONG";
    case P2P_STOP:
      return "stop";
    case P2P_REQUEST:
      return "request";
    case P2P_ENET_CONNECTED:
      return "ENET_CONNECTED";
    case P2P_RESOURCE_REQUEST:
      return "RESOURCE_PACKET_REQUEST";
    case P2P_TERMINATE:
      return "terminate";
    case P2P_PING_RSP:
      return "PING RSP";
    case P2P_SET_OFFSET:
      return "set resource offset";
    case P2P_RESUME_FEEDER:
      return "resume feeder";
    default:
      return "unknown";
  }
}

/* One layout serves two types, hence the `type` argument: the session id at 4 and the sender id at
   36, ending at 68. */
size_t p2p_build_id_pair(unsigned char* out, int type, const p2p_id_pair* in) {
  put_header(out, type, P2P_HOLE_PUNCH_SIZE);
  memcpy(out + 4, in->session_id, P2P_ID_SIZE);
  memcpy(out + 36, in->sender_id, P2P_ID_SIZE);
  return P2P_HOLE_PUNCH_SIZE;
}

size_t p2p_build_ping(unsigned char* out, const p2p_ping* in) {
  put_header(out, P2P_PING, P2P_PING_SIZE);
  /* Bytes 4 to 19 have room for four addresses; a larger P2P_MAX_LOCAL_ADDRESSES would run into
     the port at 20. */
  for (int i = 0; i < P2P_MAX_LOCAL_ADDRESSES; ++i) put_ip(out + 4 + 4 * i, in->local_ips[i]);
  put_u16(out + 20, in->private_port);
  memcpy(out + 22, in->sender_id, P2P_ID_SIZE);
  return P2P_PING_SIZE;
}

/* Bytes 8 to 11 belong to no field: they stay zero here, and p2p_parse_pong skips them. */
size_t p2p_build_pong(unsigned char* out, const p2p_pong* in) {
  put_header(out, P2P_PONG, P2P_PONG_SIZE);
  put_ip(out + 4, in->public_ip);
  for (int i = 0; i < P2P_MAX_LOCAL_ADDRESSES; ++i) put_ip(out + 12 + 4 * i, in->local_ips[i]);
  put_u16(out + 30, in->public_port);
  put_u16(out + 32, in->private_port);
  memcpy(out + 34, in->session_id, P2P_ID_SIZE);
  memcpy(out + 66, in->peer_id, P2P_ID_SIZE);
  return P2P_PONG_SIZE;
}

size_t p2p_build_ping_rsp(unsigned char* out, const p2p_ping_rsp* in) {
  put_header(out, P2P_PING_RSP, P2P_PING_RSP_SIZE);
  put_ip(out + 4, in->public_ip);
  put_u16(out + 8, in->public_port);
  memcpy(out + 10, in->id, P2P_ID_SIZE);
  put_ip(out + 42, in->alternate_ip);
  put_u16(out + 46, in->alternate_port);
  return P2P_PING_RSP_SIZE;
}

size_t p2p_build_notice(unsigned char* out, int type) {
  return put_header(out, type, P2P_NOTICE_SIZE);
}

size_t p2p_build_session_notice(unsigned char* out, int type,
                                const unsigned char session_id[P2P_ID_SIZE]) {
  put_header(out, type, P2P_SESSION_NOTICE_SIZE);
  memcpy(out + 4, session_id, P2P_ID_SIZE);
  return P2P_SESSION_NOTICE_SIZE;
}

size_t p2p_build_set_offset(unsigned char* out, const p2p_set_offset* in) {
  put_header(out, P2P_SET_OFFSET, P2P_SET_OFFSET_SIZE);
  memcpy(out + 4, in->session_id, P2P_ID_SIZE);
  /* The id field spans bytes 36 to 290, with its length after it at 291. A shorter id leaves the
     rest of the field zero. */
  memcpy(out + 36, in->resource_id, in->resource_id_length);
  out[291] = in->resource_id_length;
  memcpy(out + 292, &in->offset, 4); /* host byte order */
  return P2P_SET_OFFSET_SIZE;
}

/* The id has no length field; the receiver derives it from the packet's length. The packet must
   therefore be sent with exactly the returned size: a 5-byte id gives 17, and 17 - 12 is 5 again. */
size_t p2p_build_resource_request(unsigned char* out, const p2p_resource_request* in) {
  put_header(out, P2P_RESOURCE_REQUEST, P2P_RESOURCE_REQUEST_HEAD);
  put_u32(out + 4, in->offset);
  put_u32(out + 8, in->length);
  memcpy(out + 12, in->resource_id, in->resource_id_length);
  return P2P_RESOURCE_REQUEST_HEAD + in->resource_id_length;
}

size_t p2p_build_data(unsigned char* out, const p2p_data* in) {
  put_u32(out, in->offset);
  put_u32(out + 4, in->length);
  /* An empty block may come with a null `data`, which memcpy must not be given even for 0 bytes.
     The result is then the 8-byte head alone. */
  if (in->length > 0) memcpy(out + 8, in->data, in->length);
  return P2P_DATA_HEAD + in->length;
}

int p2p_parse_id_pair(const unsigned char* data, size_t length, p2p_id_pair* out) {
  if (length < P2P_HOLE_PUNCH_SIZE) return 0;
  memcpy(out->session_id, data + 4, P2P_ID_SIZE);
  memcpy(out->sender_id, data + 36, P2P_ID_SIZE);
  return 1;
}

int p2p_parse_ping(const unsigned char* data, size_t length, p2p_ping* out) {
  if (length < P2P_PING_SIZE) return 0;
  for (int i = 0; i < P2P_MAX_LOCAL_ADDRESSES; ++i) out->local_ips[i] = get_ip(data + 4 + 4 * i);
  out->private_port = get_u16(data + 20);
  memcpy(out->sender_id, data + 22, P2P_ID_SIZE);
  return 1;
}

int p2p_parse_pong(const unsigned char* data, size_t length, p2p_pong* out) {
  if (length < P2P_PONG_SIZE) return 0;
  out->public_ip = get_ip(data + 4);
  for (int i = 0; i < P2P_MAX_LOCAL_ADDRESSES; ++i) out->local_ips[i] = get_ip(data + 12 + 4 * i);
  out->public_port = get_u16(data + 30);
  out->private_port = get_u16(data + 32);
  memcpy(out->session_id, data + 34, P2P_ID_SIZE);
  memcpy(out->peer_id, data + 66, P2P_ID_SIZE);
  return 1;
}

int p2p_parse_ping_rsp(const unsigned char* data, size_t length, p2p_ping_rsp* out) {
  if (length < P2P_PING_RSP_SIZE) return 0;
  out->public_ip = get_ip(data + 4);
  out->public_port = get_u16(data + 8);
  memcpy(out->id, data + 10, P2P_ID_SIZE);
  out->alternate_ip = get_ip(data + 42);
  out->alternate_port = get_u16(data + 46);
  return 1;
}

int p2p_parse_session_notice(const unsigned char* data, size_t length,
                             unsigned char session_id[P2P_ID_SIZE]) {
  if (length < P2P_SESSION_NOTICE_SIZE) return 0;
  memcpy(session_id, data + 4, P2P_ID_SIZE);
  return 1;
}

int p2p_parse_set_offset(const unsigned char* data, size_t length, p2p_set_offset* out) {
  if (length < P2P_SET_OFFSET_SIZE) return 0;
  memcpy(out->session_id, data + 4, P2P_ID_SIZE);
  out->resource_id_length = data[291];
  /* The length comes from a single byte, so it is at most 255 and fits the record's id array.
     Bytes of the array past that length are left as they were. */
  memcpy(out->resource_id, data + 36, out->resource_id_length);
  memcpy(&out->offset, data + 292, 4);
  return 1;
}

int p2p_parse_resource_request(const unsigned char* data, size_t length,
                               p2p_resource_request* out) {
  if (length < P2P_RESOURCE_REQUEST_HEAD) return 0;
  size_t id_length = length - P2P_RESOURCE_REQUEST_HEAD;
  /* Tested before the cast to one byte, which would turn 256 into 0. A packet of exactly 12 bytes
     is accepted with an empty id. */
  if (id_length > P2P_RESOURCE_ID_MAX) return 0;
  out->offset = get_u32(data + 4);
  out->length = get_u32(data + 8);
  out->resource_id_length = (unsigned char)id_length;
  memcpy(out->resource_id, data + P2P_RESOURCE_REQUEST_HEAD, id_length);
  return 1;
}

int p2p_parse_data(const unsigned char* data, size_t length, p2p_data* out) {
  if (length < P2P_DATA_HEAD) return 0;
  out->offset = get_u32(data);
  out->length = get_u32(data + 4);
  /* Compared with what remains after the head, as adding 8 to a length near 2^32 could wrap where
     size_t has 32 bits. On this failure offset and length are already filled in, so only the
     return value tells whether the record may be used. */
  if (out->length > length - P2P_DATA_HEAD) return 0;
  /* Not a copy: the packet has to stay alive for as long as the record's data is used. */
  out->data = data + P2P_DATA_HEAD;
  return 1;
}

void p2p_port_window(uint16_t port, int symmetric, uint16_t* first, uint16_t* last) {
  if (symmetric) {
    *first = *last = port;
    return;
  }
  /* Worked out in int so that neither end wraps before clamping: port 5 gives 1 to 15, and port
     65530 gives 65520 to 65535. */
  int low = (int)port - 10, high = (int)port + 10;
  *first = (uint16_t)(low < 1 ? 1 : low);
  *last = (uint16_t)(high > 65535 ? 65535 : high);
}

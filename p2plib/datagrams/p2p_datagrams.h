/* The bytes of the library's datagrams and of its ENet channel-0 and DATA
 * packets: building them from plain records and parsing them back, with
 * every size and length checked. Multi-byte integers are big-endian on the
 * wire unless a field says otherwise. IPv4 addresses are kept in network
 * order (as in struct in_addr); ports and counts in host order.
 *
 * Pure functions over caller buffers: callable from any thread. */
#ifndef HARMOVANTA_P2PLIB_DATAGRAMS_P2P_DATAGRAMS_H_
#define HARMOVANTA_P2PLIB_DATAGRAMS_P2P_DATAGRAMS_H_

#include <stddef.h>
#include <stdint.h>

#include "p2p.h"

#ifdef __cplusplus
extern "C" {
#endif

enum p2p_datagram_type {
  P2P_HOLE_PUNCH = 1,
  P2P_PING = 2,
  P2P_PONG = 3,
  P2P_STOP = 4,
  P2P_REQUEST = 5,
  P2P_ENET_CONNECTED = 6,
  P2P_RESOURCE_REQUEST = 7,
  P2P_TERMINATE = 8,
  P2P_PING_RSP = 9,
  P2P_SET_OFFSET = 10,
  P2P_RESUME_FEEDER = 11,
};

enum {
  P2P_HEADER_SIZE = 4,
  P2P_HOLE_PUNCH_SIZE = 68,
  P2P_PING_SIZE = 54,
  P2P_PONG_SIZE = 98,
  P2P_NOTICE_SIZE = 4,          /* stop and request */
  P2P_SESSION_NOTICE_SIZE = 36, /* terminate and resume feeder */
  P2P_PING_RSP_SIZE = 48,
  P2P_SET_OFFSET_SIZE = 296,
  P2P_RESOURCE_REQUEST_HEAD = 12,
  P2P_DATA_HEAD = 8,
  P2P_RECEIVE_BUFFER = 4096,
  P2P_BLOCK_SIZE = 1200,
};

/* 1 when the datagram is one of ours rather than ENet's: at least 4 bytes,
 * bytes 0 and 1 zero, and the low four bits of byte 2 zero. */
int p2p_is_own_datagram(const unsigned char* data, size_t length);
/* The fixed size of a raw datagram type (the minimum for a received one);
 * 0 for a type that is not a raw datagram. */
size_t p2p_datagram_size(int type);
/* 1 for the types that once carried a program's orders to its own loop
 * (stop, request, terminate, set offset, resume feeder): the loop drops
 * them from every address. */
int p2p_is_internal_type(int type);
/* Type name in logs. */
const char* p2p_datagram_name(int type);

/* HOLE PUNCH and ENET_CONNECTED. */
typedef struct {
  unsigned char session_id[P2P_ID_SIZE];
  unsigned char sender_id[P2P_ID_SIZE];
} p2p_id_pair;

typedef struct {
  uint32_t local_ips[P2P_MAX_LOCAL_ADDRESSES];
  uint16_t private_port;
  unsigned char sender_id[P2P_ID_SIZE];
} p2p_ping;

typedef struct {
  uint32_t public_ip;
  uint32_t local_ips[P2P_MAX_LOCAL_ADDRESSES];
  uint16_t public_port;
  uint16_t private_port;
  unsigned char session_id[P2P_ID_SIZE];
  unsigned char peer_id[P2P_ID_SIZE];
} p2p_pong;

typedef struct {
  uint32_t public_ip;
  uint16_t public_port;
  unsigned char id[P2P_ID_SIZE];
  uint32_t alternate_ip;
  uint16_t alternate_port;
} p2p_ping_rsp;

typedef struct {
  unsigned char session_id[P2P_ID_SIZE];
  unsigned char resource_id[P2P_RESOURCE_ID_MAX];
  unsigned char resource_id_length;
  uint32_t offset; /* host byte order on the wire */
} p2p_set_offset;

typedef struct {
  uint32_t offset;
  uint32_t length;
  unsigned char resource_id[P2P_RESOURCE_ID_MAX];
  unsigned char resource_id_length;
} p2p_resource_request;

typedef struct {
  uint32_t offset;
  uint32_t length;
  const unsigned char* data; /* points into the parsed packet */
} p2p_data;

/* Builders write the whole datagram into `out` (at least the type's size)
 * and return its length. */
size_t p2p_build_id_pair(unsigned char* out, int type, const p2p_id_pair* in);
size_t p2p_build_ping(unsigned char* out, const p2p_ping* in);
size_t p2p_build_pong(unsigned char* out, const p2p_pong* in);
size_t p2p_build_ping_rsp(unsigned char* out, const p2p_ping_rsp* in);
size_t p2p_build_notice(unsigned char* out, int type);
size_t p2p_build_session_notice(unsigned char* out, int type,
                                const unsigned char session_id[P2P_ID_SIZE]);
size_t p2p_build_set_offset(unsigned char* out, const p2p_set_offset* in);
/* `out` holds at least 12 + 255 bytes. */
size_t p2p_build_resource_request(unsigned char* out, const p2p_resource_request* in);
/* `out` holds at least 8 + in->length bytes. */
size_t p2p_build_data(unsigned char* out, const p2p_data* in);

/* Parsers return 1 and fill the record when `length` covers the type's
 * size (longer input is accepted, its tail ignored); 0 otherwise. */
int p2p_parse_id_pair(const unsigned char* data, size_t length, p2p_id_pair* out);
int p2p_parse_ping(const unsigned char* data, size_t length, p2p_ping* out);
int p2p_parse_pong(const unsigned char* data, size_t length, p2p_pong* out);
int p2p_parse_ping_rsp(const unsigned char* data, size_t length, p2p_ping_rsp* out);
int p2p_parse_session_notice(const unsigned char* data, size_t length,
                             unsigned char session_id[P2P_ID_SIZE]);
/* Also 0 when the resource id length byte exceeds 255 - nothing can. */
int p2p_parse_set_offset(const unsigned char* data, size_t length, p2p_set_offset* out);
/* 0 when the packet is shorter than 12 bytes or its id is longer than 255. */
int p2p_parse_resource_request(const unsigned char* data, size_t length, p2p_resource_request* out);
/* 0 when the packet is shorter than 8 bytes or its length field names more
 * bytes than follow. */
int p2p_parse_data(const unsigned char* data, size_t length, p2p_data* out);

/* The punch window around a public port: the port alone when `symmetric`,
 * else port-10 .. port+10 clamped to 1 .. 65535. */
void p2p_port_window(uint16_t port, int symmetric, uint16_t* first, uint16_t* last);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_DATAGRAMS_P2P_DATAGRAMS_H_ */

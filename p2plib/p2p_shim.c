/*
 * Decides, by a seeded random sequence, whether a datagram ENet has just read is passed on,
 * dropped, sent through twice or delivered later. Copies wait in a ring, and each is paired with
 * one wake-up datagram sent to the host's port. When the filter sees a wake-up, recognised by its
 * loopback source port, it swaps the oldest copy into the host's receive fields. Counted drops of
 * connection requests, the datagrams after them and hole punches work beside the random ones.
 */
#include "p2p_shim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "p2p_datagrams.h"

enum { SHIM_QUEUE = 64, SHIM_DATAGRAM = 2048 };

typedef struct {
  unsigned char data[SHIM_DATAGRAM];
  size_t length;
  ENetAddress from;
} shim_copy;

/* The ring's oldest copy is at `first` and its next free slot at (first + count) % SHIM_QUEUE:
   with first 62 and count 3 that is slot 1. */
struct p2p_shim {
  p2p_impairment impairment;
  uint64_t state;
  int waker; /* loopback socket connected to the host's port */
  uint16_t waker_port;
  shim_copy queue[SHIM_QUEUE];
  unsigned first, count;
  shim_copy current;     /* the copy ENet reads in this receive step */
  unsigned to_drop_next; /* datagrams still to drop after a connection request */
  unsigned connects_dropped, punches_dropped;
  uint64_t dropped, duplicated, held;
};

/* The state must not be 0, since the shifts and xors would keep it 0 for good. The upper half of
   the product is returned. */
static uint32_t next_random(p2p_shim* shim) {
  /* xorshift64* */
  shim->state ^= shim->state >> 12;
  shim->state ^= shim->state << 25;
  shim->state ^= shim->state >> 27;
  return (uint32_t)((shim->state * 2685821657736338717ull) >> 32);
}

p2p_shim* p2p_shim_create(const p2p_impairment* impairment, uint16_t own_port) {
  if (impairment == NULL ||
      (impairment->drop_percent == 0 && impairment->duplicate_percent == 0 &&
       impairment->reorder_percent == 0 && impairment->drop_after_connect == 0 &&
       impairment->drop_connect_requests == 0 && impairment->drop_hole_punches == 0))
    return NULL;
  p2p_shim* shim = calloc(1, sizeof *shim);
  if (shim == NULL) return NULL;
  shim->impairment = *impairment;
  /* The port sits in the low 16 bits, so hosts sharing a seed still get different sequences. The +
     1 keeps seed 0 with port 0 from giving state 0. */
  shim->state = ((uint64_t)impairment->seed << 16 | own_port) * 0x9e3779b97f4a7c15ull + 1;
  shim->waker = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t size = sizeof a;
  /* The address leaves the port 0, so the system picks a free one; getsockname reads it back for
     the filter to compare. */
  if (shim->waker < 0 || bind(shim->waker, (struct sockaddr*)&a, sizeof a) != 0 ||
      getsockname(shim->waker, (struct sockaddr*)&a, &size) != 0) {
    p2p_shim_free(shim);
    return NULL;
  }
  shim->waker_port = ntohs(a.sin_port);
  a.sin_port = htons(own_port);
  if (connect(shim->waker, (struct sockaddr*)&a, sizeof a) != 0) {
    p2p_shim_free(shim);
    return NULL;
  }
  return shim;
}

void p2p_shim_free(p2p_shim* shim) {
  if (shim == NULL) return;
  if (shim->waker >= 0) close(shim->waker);
  free(shim);
}

/* Keeps a copy of the datagram ENet just read and asks for a wake-up. */
static void hold_copy(p2p_shim* shim, const ENetHost* host) {
  /* With no room for a copy, a datagram being duplicated simply arrives once. */
  if (shim->count == SHIM_QUEUE || host->receivedDataLength > SHIM_DATAGRAM) return;
  shim_copy* copy = &shim->queue[(shim->first + shim->count++) % SHIM_QUEUE];
  memcpy(copy->data, host->receivedData, host->receivedDataLength);
  copy->length = host->receivedDataLength;
  copy->from = host->receivedAddress;
  static const unsigned char wake[] = {0xff, 0xff, 'w', 'a', 'k', 'e'};
  /* Without its wake-up a copy would never be fetched in its turn, so a failed send takes it out
     of the queue again. */
  if (send(shim->waker, wake, sizeof wake, 0) < 0) shim->count--;
}

/* 1 when the ENet datagram opens with a connection request: after the
 * peer id (and the sent time, when its flag is set) the first command's
 * number is ENet's CONNECT. */
static int is_connect_request(const unsigned char* data, size_t length) {
  enum { SENT_TIME_FLAG = 0x80, COMMAND_MASK = 0x0f, CONNECT = 2 };
  size_t at = (length >= 1 && (data[0] & SENT_TIME_FLAG)) ? 4 : 2;
  return length > at && (data[at] & COMMAND_MASK) == CONNECT;
}

int p2p_shim_filter(p2p_shim* shim, ENetHost* host) {
  const ENetAddress* from = &host->receivedAddress;
  if (from->host == htonl(INADDR_LOOPBACK) && from->port == shim->waker_port) {
    if (shim->count == 0) return 1;
    /* The slot is free for another copy from here on, so ENet gets the data from `current`
       instead. Returning before the random roll keeps a copy from being impaired a second time. */
    shim->current = shim->queue[shim->first];
    shim->first = (shim->first + 1) % SHIM_QUEUE;
    shim->count--;
    host->receivedData = shim->current.data;
    host->receivedDataLength = shim->current.length;
    host->receivedAddress = shim->current.from;
    return 0;
  }
  const p2p_impairment* i = &shim->impairment;
  if (is_connect_request(host->receivedData, host->receivedDataLength)) {
    if (shim->connects_dropped < i->drop_connect_requests) {
      shim->connects_dropped++;
      shim->dropped++;
      return 1;
    }
    /* Each request let through sets the count afresh rather than adding to it, and then still
       faces the random roll. */
    shim->to_drop_next = i->drop_after_connect;
  } else if (shim->to_drop_next > 0) {
    shim->to_drop_next--;
    shim->dropped++;
    return 1;
  }
  /* One roll serves all three chances. With drop 10, duplicate 5 and reorder 20, rolls 0-9 drop,
     10-14 duplicate, 15-34 hold back and the rest pass: roll 12 becomes 2 after the first
     subtraction, which is below 5. */
  uint32_t roll = next_random(shim) % 100;
  if (roll < i->drop_percent) {
    shim->dropped++;
    return 1;
  }
  roll -= i->drop_percent;
  if (roll < i->duplicate_percent) {
    shim->duplicated++;
    hold_copy(shim, host);
    return 0;
  }
  roll -= i->duplicate_percent;
  /* When the queue is full the datagram passes at once instead of being lost. */
  if (roll < i->reorder_percent && shim->count < SHIM_QUEUE) {
    shim->held++;
    hold_copy(shim, host);
    return 1;
  }
  return 0;
}

int p2p_shim_drops_own(p2p_shim* shim, const unsigned char* data, size_t length) {
  if (length < P2P_HEADER_SIZE || data[3] != P2P_HOLE_PUNCH ||
      shim->punches_dropped >= shim->impairment.drop_hole_punches)
    return 0;
  shim->punches_dropped++;
  shim->dropped++;
  return 1;
}

void p2p_shim_counts(const p2p_shim* shim, uint64_t* dropped, uint64_t* duplicated,
                     uint64_t* held) {
  *dropped = shim != NULL ? shim->dropped : 0;
  *duplicated = shim != NULL ? shim->duplicated : 0;
  *held = shim != NULL ? shim->held : 0;
}

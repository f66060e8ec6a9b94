/*
 * Fills an array with this device's IPv4 addresses, from a test override if one is set, else from
 * the system's interface list.
 */
#include "p2p_local_addresses.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <string.h>

#include "p2p_log.h"
#include "p2p_testing.h"

static pthread_mutex_t override_lock = PTHREAD_MUTEX_INITIALIZER;
/* Negative means no override; 0 is an override that reports no addresses. */
static int override_count = -1;
static uint32_t override_addresses[P2P_MAX_LOCAL_ADDRESSES];

void p2p_set_local_addresses(const uint32_t* addresses, int count) {
  pthread_mutex_lock(&override_lock);
  if (count > P2P_MAX_LOCAL_ADDRESSES) count = P2P_MAX_LOCAL_ADDRESSES;
  override_count = count < 0 ? -1 : count;
  /* Cleared first, so that one address set after three leaves no stale second and third. */
  memset(override_addresses, 0, sizeof override_addresses);
  if (count > 0) memcpy(override_addresses, addresses, (size_t)count * sizeof *addresses);
  pthread_mutex_unlock(&override_lock);
}

int p2p_local_addresses(uint32_t addresses[P2P_MAX_LOCAL_ADDRESSES]) {
  memset(addresses, 0, P2P_MAX_LOCAL_ADDRESSES * sizeof *addresses);
  pthread_mutex_lock(&override_lock);
  /* Count and addresses are copied under one lock, so both come from the same setting. */
  int count = override_count;
  if (count >= 0) memcpy(addresses, override_addresses, sizeof override_addresses);
  pthread_mutex_unlock(&override_lock);
  if (count >= 0) return count;

  struct ifaddrs* list = NULL;
  if (getifaddrs(&list) != 0) {
    p2p_log(P2P_LOG_WARNING, "Error %s when getting local addresses", strerror(errno));
    return 0;
  }
  count = 0;
  for (struct ifaddrs* it = list; it != NULL && count < P2P_MAX_LOCAL_ADDRESSES;
       it = it->ifa_next) {
    if (it->ifa_addr == NULL || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    uint32_t ip = ((const struct sockaddr_in*)it->ifa_addr)->sin_addr.s_addr;
    if ((ntohl(ip) >> 24) == 127) continue;
    addresses[count++] = ip;
  }
  freeifaddrs(list);
  return count;
}

/* The IPv4 addresses this device advertises in its pings: the interfaces
 * that are up, not loopback, at most four (or the testing override). */
#ifndef HARMOVANTA_P2PLIB_P2P_LOCAL_ADDRESSES_H_
#define HARMOVANTA_P2PLIB_P2P_LOCAL_ADDRESSES_H_

#include <stdint.h>

#include "p2p.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills `addresses` (network order, unused entries 0); returns the count. */
int p2p_local_addresses(uint32_t addresses[P2P_MAX_LOCAL_ADDRESSES]);

#ifdef __cplusplus
}
#endif

#endif /* HARMOVANTA_P2PLIB_P2P_LOCAL_ADDRESSES_H_ */

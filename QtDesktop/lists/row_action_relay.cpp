#include "row_action_relay.h"

RowActionRelay* RowActionRelay::instance() {
  // Never deleted: delegates may forward to it until the process ends.
  static RowActionRelay* relay = new RowActionRelay;
  return relay;
}

// The web-service side of the synchronization manager's peer lookups: a
// "get_account_online_peers" request per lookup, whose reply updates the
// device list and becomes a song download command, a stream command or a
// failure signal, and the "getUsers" request of the device names.
//
// register_peer_lookups hands these calls to the manager
// (synchronization_manager::set_lookup_calls); the core facade calls it
// when it is made. Each song or stream reply carries its own lookup
// record, so replies may come back in any order.
//
// Threads: the replies run on a communication worker, a stream's on the
// thread that asked (the player's command thread).
#ifndef HARMOVANTA_CORE2_SYNC_LOOKUPS_PEER_LOOKUPS_H_
#define HARMOVANTA_CORE2_SYNC_LOOKUPS_PEER_LOOKUPS_H_

namespace core2 {

class json_response;
class json_error;

void register_peer_lookups();

// The reply of a sync timer's lookup (flag 1, 2 or 3): the online devices
// are marked; with at least one peer the reply is handed (keep set false)
// to the flag's database sync command, with none the outcome is reported
// (1), and a failure re-arms the timer with the flag.
void on_sync_peers(int flag, json_response* response, json_error* error, bool& keep);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_SYNC_LOOKUPS_PEER_LOOKUPS_H_

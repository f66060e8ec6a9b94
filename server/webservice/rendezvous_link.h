// stand_in::ask_rendezvous: the web stand-in's side of the rendezvous
// stand-in's control channel (server/rendezvous/control_channel.h): which
// of an account's devices ping the rendezvous servers, with the addresses
// the servers saw, and - with `initiate` - a session that the servers
// introduce to both sides with their PONGs.
//
// One connection to the channel's socket at `control_path` per question,
// bounded in time (2 s in all) and in size (the answer at most 1 MiB).
//
// Threads: a pure function of its arguments; any thread.
#ifndef HARMOVANTA_SERVER_WEBSERVICE_RENDEZVOUS_LINK_H_
#define HARMOVANTA_SERVER_WEBSERVICE_RENDEZVOUS_LINK_H_

#include <string>
#include <vector>

#include <picojson.h>

namespace stand_in {

struct rendezvous_answer {
  std::string p2p_session_id;  // empty unless a session was opened
  picojson::array peers;       // objects in the form of the web reply's "peers"
};

// False (and why in `error`) when the rendezvous stand-in cannot be reached
// or refuses; `devices` are the requester's account's other devices.
bool ask_rendezvous(const std::string& control_path, const std::string& requester, bool initiate,
                    const std::vector<std::string>& devices, rendezvous_answer* answer,
                    std::string* error);

}  // namespace stand_in

#endif  // HARMOVANTA_SERVER_WEBSERVICE_RENDEZVOUS_LINK_H_

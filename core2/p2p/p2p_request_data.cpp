/*
 * Logs the birth and end of transfer records; derived members, such as saver_data's file, are
 * already destroyed at the end's log.
 */
#include "p2p/p2p_request_data.h"

#include "utils/log.h"

namespace core2 {

p2p_request_data::p2p_request_data(const std::string& file_path, int kind,
                                   const std::string& peer_user_id)
    : file_path(file_path), kind(kind), peer_user_id(peer_user_id) {
  write_log("p2p_request_data");
}

p2p_request_data::~p2p_request_data() { write_log("~p2p_request_data"); }

}  // namespace core2

// The per-transfer records of peer-to-peer work, one per resource on either
// side of a transfer; the library hands them back to the feeder or the
// saver in its user slot.
//
//   core2::p2p_request_data  what both sides know: the transfer file (UTF-8
//                            path), the kind of transfer and the peer's user
//                            id. Logs "p2p_request_data" when built and
//                            "~p2p_request_data" when destroyed.
//   core2::saver_data        requesting side: the file that receives the
//                            blocks, opened for raw bytes at the first one.
//                            Kinds 2 (two-way sync), 3 (pull), 5 (push
//                            request), 6 (song).
//   core2::save_song_data    a song download: also the song's server id and
//                            content hash text.
//
// (core2::feeder_data, the serving side's record, is p2p/feeder_data.h.)
//
// Threads: a record belongs to the library's service loop thread once it
// is posted; the fields that the diff command shares are in feeder_data.
#ifndef HARMOVANTA_CORE2_P2P_P2P_REQUEST_DATA_H_
#define HARMOVANTA_CORE2_P2P_P2P_REQUEST_DATA_H_

#include <fstream>
#include <string>

namespace core2 {

// The kinds of transfer a record describes.
enum transfer_kind {
  kind_none = 0,     // serving side: nothing chosen yet
  kind_two_way = 2,  // "d*sp<N>;rd"
  kind_pull = 3,     // "d*sp<N>"
  kind_push = 5,     // "rd"; on the serving side: a database diff
  kind_song = 6,     // "s*si<server id>*h<hash>"
};

class p2p_request_data {
 public:
  p2p_request_data(const std::string& file_path, int kind, const std::string& peer_user_id);
  virtual ~p2p_request_data();
  p2p_request_data(const p2p_request_data&) = delete;
  p2p_request_data& operator=(const p2p_request_data&) = delete;

  std::string file_path;  // UTF-8
  int kind;
  std::string peer_user_id;
};

class saver_data : public p2p_request_data {
 public:
  using p2p_request_data::p2p_request_data;

  std::ofstream out;
};

class save_song_data : public saver_data {
 public:
  save_song_data(const std::string& file_path, const std::string& server_id,
                 const std::string& hash_text)
      : saver_data(file_path, kind_song, std::string()),
        server_id(server_id),
        hash_text(hash_text) {}

  std::string server_id;
  std::string hash_text;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_P2P_P2P_REQUEST_DATA_H_

/*
 * Serves this device's library changes and songs to peers, and stores what it asks of them. On the
 * serving side a record kept in the library's slot lasts for one session: feeder creates it, waits
 * while a diff command on the queue makes the file, then reads blocks from it, and feeder_finished
 * winds it up. On the asking side saver fills a file named by its record, and saver_finished hands
 * that file to a queued command or removes it. The diff command runs beside these callbacks, so
 * the record fields it shares with them are handled under the p2p_manager mutex.
 */
#include "sync_transfers/sync_transfers.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "account/account_manager.h"
#include "async_queue/async_queue.h"
#include "core/clock_correction.h"
#include "core/dbo_manager.h"
#include "orm/sqlite3stmt.h"
#include "p2p.h"
#include "p2p/feeder_data.h"
#include "p2p/p2p_manager.h"
#include "p2p/p2p_request_data.h"
#include "sync_merge/add_song_command.h"
#include "sync_merge/merge_db_command.h"
#include "synchronization/diff_db_command.h"
#include "synchronization/download_list.h"
#include "synchronization/synchronization_manager.h"
#include "utils/core_status.h"
#include "utils/log.h"

namespace core2 {
namespace {

// The longest change-log position accepted from a peer: 19 digits fit a
// signed 64-bit number.
constexpr std::size_t kMaxPositionDigits = 18;
// The library's block buffer.
constexpr std::uint32_t kBlockBuffer = 1200;
// The feeder's answer that ends a session whose resource could not be made.
constexpr unsigned char kFeedFailed = 3;
// A transfer's end reason when its device did not answer the hole punch.
constexpr unsigned char kPunchFailed = 2;

// Records that hold the feeding status bit; the bit is on while one does.
std::atomic<int> feeding_records{0};

// The record's own flag makes a second call for it harmless, so one record counts once. With two
// records the count goes 0, 1, 2, and only the step from 0 to 1 sets the status bit.
void take_feeding(feeder_data& record) {
  if (record.feeding) return;
  record.feeding = true;
  if (feeding_records.fetch_add(1) == 0) core_status::set(core_status::feeding_db, true);
}

// Does nothing for a record that never took the bit, such as one whose diff was refused. Going
// from 2 to 1 leaves the bit on for the other record; going from 1 to 0 clears it.
void give_feeding(feeder_data& record) {
  if (!record.feeding) return;
  record.feeding = false;
  if (feeding_records.fetch_sub(1) == 1) core_status::set(core_status::feeding_db, false);
}

// Empty parts are kept and there is at least one part, so the caller may read the first without a
// check. "d*sp0;rd" split at ';' gives "d*sp0" and "rd"; ";;;" gives four empty parts, and feeder
// refuses the first.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// compare stops at the end of a shorter text, so "s" against "sp" is unequal and does not read
// past the end.
bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Signs, blanks and an empty text fail, so "-5" is refused; 18 digits pass and 19 do not, which
// keeps the number within 64 bits.
bool is_position(const std::string& digits) {
  if (digits.empty() || digits.size() > kMaxPositionDigits) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

// An empty path means that no file was made yet. The error code overload does not throw, so a file
// that is already gone does not break the cleanup of the caller.
void remove_file(const std::string& path) {
  if (path.empty()) return;
  boost::system::error_code ignored;
  boost::filesystem::remove(path, ignored);
}

// Returns a copy made under the lock, so the caller can go on using the path after the lock is
// released.
std::string file_path_of(feeder_data& record) {
  mutex_guard guard(p2p_manager::instance().mutex());
  return record.file_path;
}

// The diff after `position` for this session: queues the diff command and
// answers 2 (wait until it resumes the session).
unsigned char feed_database(const std::string& session_id, const std::string& peer_id,
                            const std::string& position, feeder_data& record) {
  // Set before the command is queued: feeder_finished tells a diff session from a song session by
  // this kind, and must find it even if the session ends while the diff waits.
  record.kind = kind_push;
  auto* command = new diff_db_command(session_id, peer_id, position, &record);
  {
    mutex_guard guard(p2p_manager::instance().mutex());
    record.diff_command = command;
  }
  // Queued last, once the record points to the command: from here on it may run on another thread,
  // and feeder_finished needs that pointer to take it off the queue.
  async_queue::instance().add_sequential(command);
  return 2;
}

// Serves `length` bytes at `offset` of the record's file.
unsigned char read_block(feeder_data& record, unsigned char* buffer, std::uint32_t offset,
                         std::uint32_t length, std::uint32_t* count) {
  // The file is opened for the first block and stays open in the record for the later ones, until
  // feeder_finished closes it.
  if (!record.in.is_open()) {
    const std::string path = file_path_of(record);
    boost::system::error_code error;
    if (!boost::filesystem::is_regular_file(path, error)) {
      write_error_log("feeder: no such file %s", path.c_str());
      return 0;
    }
    record.in.open(path, std::ios::in | std::ios::binary);
    if (!record.in.is_open()) {
      write_error_log("feeder: opening file %s failed", path.c_str());
      return 0;
    }
  }
  // A read that reaches the end of the file leaves the stream failed, and seekg would then refuse
  // to move. In a file of 5000 bytes the block at 4800 gets 200 bytes and sets that state;
  // clearing it lets an earlier block be asked for again.
  record.in.clear();
  record.in.seekg(offset, std::ios::beg);
  if (!record.in) {
    write_error_log("feeder: seekg failed");
    return 0;
  }
  // The asker chooses the length, but the buffer holds no more than a block, so 5000 is cut to
  // 1200 and the count tells how much was really read.
  if (length > kBlockBuffer) length = kBlockBuffer;
  record.in.read(reinterpret_cast<char*>(buffer), length);
  *count = static_cast<std::uint32_t>(record.in.gcount());
  return 1;
}

}  // namespace

// Several rows may share a server id, so the rows are walked until one has the wanted hash and a
// file name. The record is changed only when such a row is found.
bool feed_song(const std::string& server_id, const std::string& hash_text, feeder_data& record) {
  orm::sqlite3stmt stmt(dbo_manager::instance().dbo().db(),
                        "SELECT song_filename, song_content_hash FROM songs WHERE "
                        "song_server_id = ? AND song_sp_id IS NULL");
  if (!stmt.handle()) {
    write_error_log("feed_song: select failed, sql = %s", "SELECT song_filename ...");
    return false;
  }
  stmt.bind_string(1, server_id);
  bool any_hash = hash_text.empty();
  long long hash = 0;
  if (!any_hash) {
    char* end = nullptr;
    hash = std::strtoll(hash_text.c_str(), &end, 10);
    // The whole text must be a number: for "11 OR 1=1" strtoll stops at the blank, the rest is not
    // empty, and the request is refused instead of being read as 11.
    if (end == hash_text.c_str() || *end != '\0') {
      write_error_log("feed_song: no songs found with server id = %s", server_id.c_str());
      return false;
    }
  }
  while (stmt.step() == SQLITE_ROW) {
    if (!any_hash && stmt.column_int64(1) != hash) continue;
    const char* name = stmt.column_text(0);
    // A row without a file name has nothing to serve, but a later row with the same server id may
    // have one.
    if (name == nullptr || *name == '\0') continue;
    record.file_path = name;
    record.kind = kind_song;
    return true;
  }
  write_error_log("feed_song: no songs found with server id = %s", server_id.c_str());
  return false;
}

// Runs again for later blocks of a session, with the same id and slot. It answers 0 to end the
// session, 1 with `count` bytes in the buffer, 2 to wait for the diff, and 3 when the diff failed.
unsigned char feeder(const unsigned char* resource_id, unsigned char resource_id_length,
                     const unsigned char* session_id, const char* requester_id,
                     unsigned char* buffer, std::uint32_t offset, std::uint32_t length,
                     std::uint32_t* count, void** slot) {
  *count = 0;
  if (resource_id == nullptr || resource_id_length == 0) return 0;
  const std::string rid(reinterpret_cast<const char*>(resource_id), resource_id_length);
  const std::vector<std::string> commands = split(rid, ';');
  if (commands.empty()) {
    write_log("feeder: no tokens in resource id = %s", rid.c_str());
    return 0;
  }
  // The id may fill all its bytes with no NUL at the end, so the length is bounded; a NUL inside
  // cuts it there.
  const std::string requester(requester_id, strnlen(requester_id, P2P_ID_SIZE));
  auto* record = static_cast<feeder_data*>(*slot);
  // The first call makes the record and leaves it in the slot, where later calls and
  // feeder_finished find it.
  if (record == nullptr) {
    record = new feeder_data(requester);
    *slot = record;
  } else {
    mutex_guard guard(p2p_manager::instance().mutex());
    if (record->done && record->result < 0) {
      // A failed diff ends the session as failed: nothing changed reads
      // "resource not available" (result 0), and the two must not look
      // alike to the asker.
      write_error_log("feeder: the diff failed, the session ends as failed, resource id = %s",
                      rid.c_str());
      return kFeedFailed;
    }
    // The diff ended without an error but left nothing to send. With result 1 the call goes on and
    // serves the file.
    if (record->done && record->result != 1) return 0;
  }
  synchronization_manager& sync = synchronization_manager::instance();
  unsigned char result = 1;
  // For "d*sp0;rd" the first call queues the diff, then notes the peer under "rd", and returns 2.
  // Once the diff file exists, "d" leaves the loop at once, so later blocks do not run "rd" again.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].empty()) {
      write_log("feeder: no commands in resource id = %s", rid.c_str());
      return 0;
    }
    const std::vector<std::string> params = split(commands[i], '*');
    const std::string& word = params[0];
    if (word == "d") {
      // A diff that is ready is served even if sync became blocked since:
      // the file is consistent, and the id is parsed again for every block.
      if (!file_path_of(*record).empty()) break;
      // Until a measurement confirms this device's time, what it stamped is
      // a claim that must not reach a peer as a fact. Either way the asker
      // gets nothing now and asks again, and our own round (whose call to
      // the service measures the time) comes meanwhile.
      const bool confirmed = clock_correction::confirmed();
      if (!confirmed || !sync.is_sync_allowed()) {
        write_log(confirmed ? "feeder: sync not allowed"
                            : "feeder: the device's time is not confirmed yet, the diff waits");
        // The loop goes on instead of returning, so that an "rd" behind this command is still
        // carried out; the 0 is returned after the loop.
        result = 0;
        sync.start_timer(2, 0);
        continue;
      }
      if (params.size() != 2) {
        write_error_log("feeder: wrong number of parameters in resource id = %s", rid.c_str());
        return 0;
      }
      // The prefix is tested first because substr(2) throws on a text shorter than two characters.
      if (!starts_with(params[1], "sp") || !is_position(params[1].substr(2))) {
        write_error_log("feeder: wrong parameter: %s. expected 'sp' in resource id = %s",
                        params[1].c_str(), rid.c_str());
        return 0;
      }
      if (record->kind != kind_none) break;  // the diff was asked for already
      // The session id is passed with its full size, unlike the requester's, so a NUL byte inside
      // does not shorten it.
      result = feed_database(std::string(reinterpret_cast<const char*>(session_id), P2P_ID_SIZE),
                             requester, params[1].substr(2), *record);
      if (result == 2) {
        write_log("feeder: feed_database requested db diff. waiting...");
        take_feeding(*record);
      } else {
        write_log("feeder: feed_database failed or nothing to feed");
      }
    } else if (word == "rd") {
      sync.add_sync_with_peer(requester);
      account_manager::instance().refresh_features();
      // An "rd" in first place has nothing before it to serve, so the session ends here and
      // commands behind it are not read. In second place it leaves the result of the diff as it
      // is.
      if (i == 0) {
        write_log("feeder: rd!");
        return 0;
      }
    } else if (word == "s") {
      // The path was found for the first block; later blocks skip the database and read on from
      // the same file.
      if (!file_path_of(*record).empty()) break;
      if (params.size() != 3) {
        write_error_log("feeder: wrong number of parameters in resource id = %s", rid.c_str());
        return 0;
      }
      std::string server_id, hash;
      // The two values are told apart by their prefix, so they may come in either order.
      for (std::size_t p = 1; p < 3; ++p) {
        if (starts_with(params[p], "si")) {
          server_id = params[p].substr(2);
        } else if (starts_with(params[p], "h")) {
          hash = params[p].substr(1);
        } else {
          write_error_log("feeder: wrong parameter: %s. expected 'si' or 'h' in resource id = %s",
                          params[p].c_str(), rid.c_str());
          return 0;
        }
      }
      if (!feed_song(server_id, hash, *record)) {
        write_log("feeder: cannot feed song. server id = %s", server_id.c_str());
        return 0;
      }
    } else {
      write_error_log("feeder: unknown command: %s in resource id = %s", word.c_str(), rid.c_str());
      return 0;
    }
  }
  if (result != 1) return result;
  return read_block(*record, buffer, offset, length, count);
}

// Decides who frees the record: this function, unless the diff command is running at this moment,
// in which case the command does it.
void feeder_finished(const unsigned char* resource_id, unsigned char resource_id_length,
                     const unsigned char* session_id, const char* requester_id, void** slot) {
  const std::string rid(reinterpret_cast<const char*>(resource_id), resource_id_length);
  const std::string session(reinterpret_cast<const char*>(session_id),
                            strnlen(reinterpret_cast<const char*>(session_id), P2P_ID_SIZE));
  write_log("feeder finished cb");
  write_log("   resource id = %s", rid.c_str());
  write_log("   user id = %s", requester_id);
  write_log("   session id = %s", session.c_str());
  auto* record = static_cast<feeder_data*>(*slot);
  *slot = nullptr;
  if (record == nullptr) {
    write_log("feeder finished cb: no data!");
    return;
  }
  record->in.close();
  // No file is removed on this path, because a song record names the library's own file and not a
  // copy.
  if (record->kind != kind_push) {
    write_log(record->kind == kind_song ? "feeder finished cb: sent song, file = %s"
                                        : "feeder finished cb: sent something.... file = %s",
              record->file_path.c_str());
    delete record;
    return;
  }
  p2p_manager& p2p = p2p_manager::instance();
  std::string path;
  bool resume = false;
  command* queued = nullptr;
  bool delete_record = false;
  {
    // The command's state is read and changed under one lock, so the command cannot move from
    // waiting to running between the two. The pause flag and the command pointer are copied out,
    // to be acted on after the lock is released.
    mutex_guard guard(p2p.mutex());
    path = record->file_path;
    resume = record->paused_downloads;
    record->paused_downloads = false;
    if (record->diff_state == nullptr) {
      delete_record = true;  // the command is gone
    } else if (*record->diff_state == diff_db_command::running) {
      // The command deletes the record and removes its file when it ends.
      *record->diff_state = diff_db_command::cancelled;
    } else {
      *record->diff_state = diff_db_command::overtaken;
      queued = record->diff_command;
      delete_record = true;
    }
    record->diff_command = nullptr;
  }
  write_log("feeder finished cb: sent db, file = %s", path.c_str());
  // An overtaken command does nothing when it runs; taken off the queue it
  // does not even wait its turn.
  if (queued != nullptr) async_queue::instance().cancel(queued);
  // The path is still empty when the diff had not been made, and then nothing is removed.
  remove_file(path);
  give_feeding(*record);
  if (resume) download_list::instance().pause(false);
  if (delete_record) delete record;
}

void saver(const unsigned char* resource_id, unsigned char resource_id_length,
           const char* sender_id, const unsigned char* data, std::uint32_t offset,
           std::uint32_t length, void* user_data) {
  auto* record = static_cast<saver_data*>(user_data);
  if (record == nullptr || record->file_path.empty()) {
    write_error_log(
        "saver: no record for resource id = %s",
        std::string(reinterpret_cast<const char*>(resource_id), resource_id_length).c_str());
    return;
  }
  // The first block to arrive opens the file, whatever its offset, and empties it, so that no
  // bytes of an older file remain behind a shorter new one.
  if (!record->out.is_open()) {
    if (record->kind == kind_two_way || record->kind == kind_pull)
      synchronization_manager::instance().set_sync_state(1, record->peer_user_id);
    record->out.open(record->file_path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!record->out.is_open()) {
      write_error_log("saver: opening file %s failed", record->file_path.c_str());
      return;
    }
  }
  (void)sender_id;
  // Seeking for every block lets blocks come out of order or twice: one for offset 2400 may be
  // written before the one for 1200, and a repeated block overwrites its own bytes.
  record->out.seekp(offset, std::ios::beg);
  if (!record->out) {
    write_error_log("saver: seekp failed!");
    // A stream left in the failed state would refuse the blocks that follow.
    record->out.clear();
    return;
  }
  // Checked after the file is opened, so an empty resource still leaves a file for saver_finished
  // to pass on.
  if (length == 0) return;
  record->out.write(reinterpret_cast<const char*>(data), length);
  // Pushes the bytes out now, so that a write error shows in the check below and not at some later
  // block.
  record->out.flush();
  if (!record->out) {
    write_error_log("saver: write failed!");
    record->out.clear();
  }
}

// Once the record is known to exist, each way out deletes it, so nothing may use it after this
// call. The file is either handed to a command or removed.
void saver_finished(const unsigned char* resource_id, unsigned char resource_id_length,
                    const char* peer_id, unsigned char result, void* user_data) {
  const std::string rid(reinterpret_cast<const char*>(resource_id), resource_id_length);
  write_log("saver finished cb");
  write_log("   resource id = %s", rid.c_str());
  write_log("   user id = %s", peer_id);
  auto* record = static_cast<saver_data*>(user_data);
  if (record == nullptr) return;  // the manager reports those
  synchronization_manager& sync = synchronization_manager::instance();
  // Closed before anything else, because the commands queued below open the file by its path.
  record->out.close();
  const int kind = record->kind;
  if (result == 0) {
    write_log("saver finished cb: success!");
    if (kind == kind_two_way || kind == kind_pull) {
      sync.end_sync_session(record->peer_user_id);
      // The command removes the file when it is done with it.
      async_queue::instance().add_sequential(
          new merge_db_command(record->peer_user_id, record->file_path));
    } else if (kind == kind_song) {
      // The cast relies on song requests being made with a save_song_data record; the kind is the
      // only sign of it.
      auto* song = static_cast<save_song_data*>(record);
      async_queue::instance().add_sequential(
          new add_song_command(song->file_path, song->server_id, false, didDefault));
    } else {
      // A request that only asks the peer to pull brings no data to keep, so its session is given
      // back and the file dropped.
      if (kind == kind_push) sync.end_sync_session(record->peer_user_id);
      remove_file(record->file_path);
    }
    delete record;
    return;
  }
  write_log("saver finished cb: failed! result = %u", static_cast<unsigned>(result));
  if (result == kPunchFailed && kind != kind_song) {
    // The device did not answer the hole punch: it has gone (it may still
    // be listed online for a while). Offline, not a failed sync: no error
    // and no retry for it; the next peers reply says whether it is back.
    write_log("saver finished cb: %s did not answer the hole punch, offline",
              record->peer_user_id.c_str());
    sync.end_sync_session(record->peer_user_id);
    // A push request never marked the sync as running in saver, so it has no state to change here.
    if (kind != kind_push) sync.set_sync_state(p2p_manager::code_offline, record->peer_user_id);
    sync.set_device_offline(record->peer_user_id);
    remove_file(record->file_path);
    delete record;
    return;
  }
  const int code = p2p_manager::failure_code(result);
  const char* text = code == p2p_manager::code_not_available ? "Resource not available."
                     : code == p2p_manager::code_terminated  ? "Terminated by user."
                     : code == p2p_manager::code_feed_failed
                         ? "The peer could not make its changes (its diff failed)."
                         : "P2P error";
  if (kind == kind_two_way || kind == kind_pull) {
    // Only a failed diff at the peer goes to the error log; a user's stop or an empty answer is an
    // ordinary end.
    if (code == p2p_manager::code_feed_failed) {
      write_error_log("saver finished cb: sync failed! %s peer = %s", text,
                      record->peer_user_id.c_str());
    } else {
      write_log("saver finished cb: sync failed! %s", text);
    }
    sync.end_sync_session(record->peer_user_id);
    sync.set_sync_state(code, record->peer_user_id);
    // Tried again after the default delay; "resource not available" is
    // what an empty diff also gives, and needs no retry.
    if (code == -1 || code == p2p_manager::code_feed_failed)
      sync.start_timer(kind == kind_two_way ? 3 : 1, 0);
  } else if (kind == kind_push) {
    write_log("saver finished cb: request sync failed! %s", text);
    sync.end_sync_session(record->peer_user_id);
    // The peer's feeder ends a lone "rd" without serving anything, so that outcome is expected
    // here and only -1 asks again.
    if (code == -1) sync.start_timer(2, 0);
  } else if (kind == kind_song) {
    write_log("saver finished cb: get song failed! %s", text);
    auto* song = static_cast<save_song_data*>(record);
    std::vector<std::int64_t> ids;
    const bool found = sync.find_songs_by_server_id(song->server_id, song->hash_text, ids);
    // Listeners know the song by its local row id, or get -1 when no row matches any more. A
    // download stopped by a pause is reported as 20 with that id.
    sync.notify_get_song(code, found ? ids.front() : -1, false);
  }
  // The partial file goes, so another attempt starts from an empty one.
  remove_file(record->file_path);
  delete record;
}

// The callbacks belong together: feeder_finished and saver_finished release what feeder and saver
// have filled.
void register_sync_transfers() {
  p2p_manager::transfer_callbacks callbacks;
  callbacks.feeder = &feeder;
  callbacks.feeder_finished = &feeder_finished;
  callbacks.saver = &saver;
  callbacks.saver_finished = &saver_finished;
  p2p_manager::instance().set_transfer_callbacks(callbacks);
}

}  // namespace core2

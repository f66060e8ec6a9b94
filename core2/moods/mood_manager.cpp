/*
 * Keeps the mood map in memory and replaces it as a whole. A request's reply goes from
 * on_mood_map, which builds the moods, through a get_song_ids_command, which fills in local song
 * ids, to on_song_ids, which installs the map and saves it. Moods are known by their index in the
 * list, so the list and the song map must be swapped together. Queries hand out copies stamped
 * with the generation, and refresh_selection uses that stamp to replace outdated ones.
 */
#include "moods/mood_manager.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <boost/archive/binary_oarchive.hpp>
#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "async_queue/async_queue.h"
#include "core/database_id.h"
#include "core/dbo_manager.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "json_rpc/reassign_command.h"
#include "moods/get_song_ids_command.h"
#include "utils/archive_file.h"
#include "utils/file_replace.h"
#include "utils/log.h"
#include "web_client/communication_manager.h"
#include "web_client/json_error.h"
#include "web_lookups/get_mood_map_request.h"

namespace core2 {
namespace {

// The relation of a reply as stored: an index that names no mood becomes
// one that no map reaches.
std::uint32_t stored_index(int mood) {
  // For example, -1 becomes 4,294,967,295, which the bounds check in related_moods skips. An index
  // that is merely too large is kept and fails the same check.
  return mood < 0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(mood);
}

}  // namespace

// The first call reads the map file, so the mood_map_file setting must be in place before it.
mood_manager& mood_manager::instance() {
  static mood_manager manager;
  return manager;
}

void mood_manager::request_library_mood_map() {
  {
    mutex_guard guard(_demand_lock);
    if (_demand_under_way) {
      _demand_again = true;
      return;
    }
    _demand_under_way = true;
  }
  // Called with the lock let go, since another_demand_due takes it again. Three demands made
  // during one request lead to one further request.
  send_library_demand();
}

void mood_manager::send_library_demand() {
  do {
    std::vector<std::string> ids;
    // The empty list has to be caught here: request_mood_map would return without calling the
    // completion, and _demand_under_way would stay set for good.
    if (read_known_songs(ids) && !ids.empty()) {
      request_mood_map(ids, [this](int, int) { end_library_demand(); });
      return;
    }
    // Nothing was sent, so no end will come: a demand made meanwhile is
    // read again now.
  } while (another_demand_due());
}

void mood_manager::end_library_demand() {
  if (another_demand_due()) send_library_demand();
}

// Testing and clearing happen under one lock, so no demand is lost: it either sets _demand_again
// before this check or finds _demand_under_way false afterwards and sends its own request.
bool mood_manager::another_demand_due() {
  mutex_guard guard(_demand_lock);
  if (!_demand_again) {
    _demand_under_way = false;
    return false;
  }
  _demand_again = false;
  return true;
}

mood_manager::mood_manager() : _random(static_cast<std::uint32_t>(std::time(nullptr))) {
  load_file();
}

std::string mood_manager::file_path() {
  return settings_store::instance().get_string(settings_keys::mood_map_file);
}

void mood_manager::load_file() {
  const std::string path = file_path();
  if (path.empty()) return;
  mutex_guard file_guard(_file_writer);
  boost::system::error_code ec;
  if (!boost::filesystem::exists(path, ec)) return;
  // Only a file of ours is read, or deleted when damaged.
  if (!boost::filesystem::is_regular_file(path, ec)) {
    write_error_log("mood_manager: %s is not a file; no mood map is read", path.c_str());
    return;
  }
  try {
    read_archive_file(path, max_file_bytes, [this](bounded_iarchive& archive) {
      // Taken inside the callback, so an exception from the archive releases it before the handler
      // below locks it again.
      mutex_guard data_guard(_data_lock);
      archive >> *this;
    });
  } catch (const std::exception& e) {
    write_error_log("mood_manager: mood map file %s is damaged (%s); it is deleted", path.c_str(),
                    e.what());
    {
      mutex_guard data_guard(_data_lock);
      // A damaged file may have filled part of the data before it failed; both containers are
      // emptied so that no song points to a missing mood.
      _moods.clear();
      _song_moods.clear();
    }
    boost::filesystem::remove(path, ec);
  }
}

bool mood_manager::save_file() {
  const std::string path = file_path();
  if (path.empty()) return false;
  // The map is taken while this writer has its turn, so that writes reach
  // the file in the order of the maps they hold; queries wait only while
  // the bytes are made, never for the disk.
  mutex_guard writing(_file_writer);
  std::ostringstream bytes(std::ios::binary);
  {
    mutex_guard data_guard(_data_lock);
    boost::archive::binary_oarchive archive(bytes, 0);
    archive << static_cast<const mood_manager&>(*this);
  }
  const std::string& data = bytes.str();
  // A failure leaves the previous file as it was and no temporary file.
  std::string error;
  if (replace_file(path, path + ".tmp", data.data(), data.size(), error)) return true;
  write_error_log("mood_manager: the mood map is not saved: %s", error.c_str());
  return false;
}

bool mood_manager::read_known_songs(std::vector<std::string>& ids) {
  orm::dbo& db = dbo_manager::instance().dbo(didDefault);
  // Songs with a song_sp_id are left out, even when they have a server id.
  const orm::query_result read = db.select_strings(
      "SELECT song_server_id FROM songs WHERE song_server_id NOTNULL AND song_sp_id ISNULL", ids);
  if (read) return true;
  write_error_log("mood_manager: the songs were not read: %s", read.status().to_string().c_str());
  return false;
}

void mood_manager::refresh_mood_map() {
  std::vector<std::string> ids;
  // The empty completion means the outcome is only logged. This path does not touch the demand
  // flags, so it can overlap a library demand.
  if (read_known_songs(ids)) request_mood_map(ids, completion());
}

void mood_manager::request_mood_map(const std::vector<std::string>& server_ids,
                                    const completion& done) {
  if (server_ids.empty()) return;
  using namespace boost::placeholders;
  // The bound call holds a copy of `done` but only a plain pointer to the manager, which must
  // therefore outlive the request.
  auto* request = new get_mood_map_request(
      boost::bind(&mood_manager::on_mood_map, this, _1, _2, _3, done), &on_reassign);
  request->songs() = server_ids;
  communication_manager::instance().post(request);
}

void mood_manager::on_mood_map(json_response* response, json_error* error, bool& /*keep*/,
                               const completion& done) {
  // The cast gives null for a missing response and for one of another type, so both take the
  // failure path.
  auto* reply = dynamic_cast<get_mood_map_response*>(response);
  if (reply == nullptr) {
    if (error != nullptr) {
      write_error_log("get_mood_map: message = %s", error->message().c_str());
      if (done) done(error->code(), -1);
    } else {
      write_error_log("get_mood_map internal error");
      if (done) done(internal_error, -1);
    }
    return;
  }

  std::vector<mood> moods;
  moods.reserve(reply->moods().size());
  for (const mood_map_entry& entry : reply->moods()) {
    mood m;
    for (const mood_relation_entry& r : entry.relations)
      m.groups[group_of_weight(r.relation)].push_back({stored_index(r.mood), r.relation});
    m.server_songs = entry.songs;
    // One mood is added per entry, even an empty one, because relations name moods by their
    // position in the reply.
    moods.push_back(std::move(m));
  }
  using namespace boost::placeholders;
  // The lookup of local ids needs the database, so it is left to the queue, and `done` travels
  // along to be called at the end.
  async_queue::instance().add_sequential(
      new get_song_ids_command(didDefault, std::move(moods), song_moods_map(),
                               boost::bind(&mood_manager::on_song_ids, this, _1, _2, _3, done)));
}

void mood_manager::on_song_ids(int result, std::vector<mood>& moods, song_moods_map& map,
                               const completion& done) {
  if (result != 0) {
    if (done) done(result, -1);
    return;
  }
  // The slots are told before the map is installed.
  if (done) done(0, static_cast<int>(moods.size()));
  {
    mutex_guard data_guard(_data_lock);
    // The swaps keep the time under the lock short. The old contents are freed below, after the
    // lock is released.
    _moods.swap(moods);
    _song_moods.swap(map);
    ++_generation;
  }
  moods.clear();
  map.clear();
  // Must come after the data lock is released, since save_file takes the writer lock first. If
  // saving fails, the new map still stays in use.
  save_file();
}

bool mood_manager::has_no_moods() {
  mutex_guard data_guard(_data_lock);
  return _moods.empty();
}

int mood_manager::generation() {
  mutex_guard data_guard(_data_lock);
  return _generation;
}

void mood_manager::moods_of_song(std::int64_t song_id, std::vector<mood_selection>& out) {
  mutex_guard data_guard(_data_lock);
  moods_of_song_locked(song_id, out);
}

void mood_manager::moods_of_song_locked(std::int64_t song_id, std::vector<mood_selection>& out) {
  auto it = _song_moods.find(song_id);
  if (it == _song_moods.end()) return;
  for (std::uint32_t index : it->second) {
    // A map read from a file may name moods it does not have.
    if (index >= _moods.size()) continue;
    // The songs are copied, so the selection stays usable after the map is replaced.
    out.push_back({static_cast<std::int32_t>(index), _generation, _moods[index].songs});
  }
}

void mood_manager::random_mood(mood_selection& selection) {
  mutex_guard data_guard(_data_lock);
  random_mood_locked(selection);
}

void mood_manager::random_mood_locked(mood_selection& selection) {
  if (_moods.empty()) return;
  // Both bounds are inclusive, so 50 moods give 0 to 49. With no moods the upper bound would wrap
  // around, hence the return above.
  boost::random::uniform_int_distribution<std::size_t> pick(0, _moods.size() - 1);
  const std::size_t index = pick(_random);
  selection = {static_cast<std::int32_t>(index), _generation, _moods[index].songs};
}

// Looks for the first song of the old selection that still has a mood and takes that song's first
// mood. If song 12 has none and song 40 has moods 3 and 5, the result is mood 3. A default
// selection has generation 0 and no songs, so it gets a random mood.
void mood_manager::refresh_selection(mood_selection& selection) {
  if (selection.generation == _generation) return;
  for (std::int64_t song : selection.songs) {
    std::vector<mood_selection> moods;
    moods_of_song_locked(song, moods);
    if (!moods.empty()) {
      // This replaces the very list the loop is walking, so the return has to follow at once.
      selection = std::move(moods.front());
      return;
    }
  }
  random_mood_locked(selection);
}

void mood_manager::related_moods(mood_selection& selection, int group,
                                 std::vector<mood_selection>& out) {
  mutex_guard data_guard(_data_lock);
  refresh_selection(selection);
  if (group < 0 || group >= mood_group_count) return;
  // Catches a selection that could not be refreshed because the map is empty, such as one still at
  // mood -1.
  if (selection.mood < 0 || static_cast<std::size_t>(selection.mood) >= _moods.size()) return;
  for (const moods_relation& relation : _moods[selection.mood].groups[group]) {
    if (relation.mood >= _moods.size()) continue;
    out.push_back(
        {static_cast<std::int32_t>(relation.mood), _generation, _moods[relation.mood].songs});
  }
}

}  // namespace core2

// core2::mood_manager: the mood map of the library, for the smart shuffle.
//
// The web service tells, for the songs it knows (by server id), which moods
// they have and how the moods relate. The manager asks for that map
// ("get_mood_map"), translates the server ids into local song ids on the
// async queue, keeps the result, answers the smart shuffle's questions and
// stores the map in the file named by the setting `mood_map_file` (written
// through "<file>.tmp" and a rename), so that the next start has it before
// the service answers. A file that cannot be read is deleted and the
// manager starts empty.
//
// A mood's relations fall into three groups by weight: "same" (at least
// 0.6), "different" (at most 0.3) and "similar" (in between).
//
// Every request carries its own completion, called once with (0, number of
// moods) when the reply was translated, or with (error code, -1) when the
// service answered with an error, or with (-6, -1) when the translation
// failed, or with (-6, -1) when no usable reply came (the service down, a
// reply refused; the request is not sent again); overlapping requests never
// see each other's outcome.
//
// Threads: the queries may be called from any thread; each takes the data
// lock, and an installed map replaces the old one in one step under that
// lock, so a query sees either map whole. Each installed map raises the
// generation, by which the manager notices selections taken from an older
// map. The file is read by the constructor and written on the async queue's
// worker. The file's writer lock serialises the file's reads and writes
// and nothing else: a writer takes the map under the data lock while it
// holds its turn and writes it with the data lock let go, so queries never
// wait for the disk and the file ends with the newest map. It is taken
// before the data lock, never after; no lock is held while the manager
// calls another service.
#ifndef HARMOVANTA_CORE2_MOODS_MOOD_MANAGER_H_
#define HARMOVANTA_CORE2_MOODS_MOOD_MANAGER_H_

#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/vector.hpp>

#include "moods/mood.h"
#include "moods/mood_selection.h"
#include "uploads/mood_demand_listener.h"
#include "utils/mutex.h"

namespace core2 {

class json_error;
class json_response;

class mood_manager : public mood_demand_listener {
 public:
  // (result code, number of moods).
  using completion = boost::function<void(int result, int moods)>;

  // The result code of a failure without an error from the service.
  static constexpr int internal_error = -6;
  // The largest mood map file that is read; a larger one counts as damaged.
  static constexpr std::uintmax_t max_file_bytes = 32u << 20;

  // The process-wide manager; the first call builds it (the core facade
  // makes it at start, and hands it to the upload as its mood demand
  // listener).
  static mood_manager& instance();

  // Loads the mood map file, if there is one. The program uses `instance`;
  // tests may build managers of their own.
  mood_manager();
  mood_manager(const mood_manager&) = delete;
  mood_manager& operator=(const mood_manager&) = delete;

  // Asks for the moods of every local song that the service knows.
  void refresh_mood_map();
  // Asks for the moods of these songs; `done` (may be empty) is called once
  // with the outcome. With no ids nothing is sent and `done` is not called.
  void request_mood_map(const std::vector<std::string>& server_ids, const completion& done);
  // The upload's mood demand: the moods of every local song the service
  // knows. While a request of this kind is under way, further demands only
  // mark that one more is due; its end sends that one, for the songs known
  // by then. Each reply replaces the whole map, so an import whose replies
  // come faster than the service answers costs a few requests instead of
  // one per reply, each of the whole library.
  void request_library_mood_map() EXCLUDES(_demand_lock) override;

  // The reply handler of a request (on the communication worker): builds
  // the moods and has their songs translated on the async queue.
  void on_mood_map(json_response* response, json_error* error, bool& keep, const completion& done);
  // The end of the translation (on the async queue's worker): `result` 0
  // installs `moods` and `map` (the old ones are left in them), tells
  // `done` and writes the file; any other result keeps the old map.
  void on_song_ids(int result, std::vector<mood>& moods, song_moods_map& map,
                   const completion& done);

  // Queries of the smart shuffle.
  bool has_no_moods();
  // Appends a selection for each mood of the song, in the song's order.
  void moods_of_song(std::int64_t song_id, std::vector<mood_selection>& out);
  // A mood chosen at random; with no moods `selection` is left as it is.
  void random_mood(mood_selection& selection);
  // Brings `selection` up to the current map when it was taken from an
  // older one, then appends a selection for each related mood of `group`
  // (mood_group) in stored order.
  void related_moods(mood_selection& selection, int group, std::vector<mood_selection>& out);

  // The number of maps installed so far, plus one.
  int generation();

 private:
  friend class boost::serialization::access;

  // The mood map file's record: the moods, then the song-to-moods map.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int /*version*/) REQUIRES(_data_lock) {
    ar& _moods;
    ar& _song_moods;
  }

  // The text of every local song the service knows; false (error line)
  // when the read failed, and `ids` must not be asked for then: the reply
  // would replace the moods of the songs not read.
  static bool read_known_songs(std::vector<std::string>& ids);
  // Sends the library's demand (the songs known now), or ends it when
  // there is nothing to send; end_library_demand is its request's end.
  void send_library_demand() EXCLUDES(_demand_lock);
  void end_library_demand() EXCLUDES(_demand_lock);
  // At the end of a request (or of a demand that sent none): whether a
  // demand came meanwhile (it is then taken), or else the demand is over.
  bool another_demand_due() EXCLUDES(_demand_lock);

  void load_file() EXCLUDES(_data_lock, _file_writer);
  // Writes the map to its file, whole or not at all; false (error line)
  // when it could not be written.
  bool save_file() EXCLUDES(_data_lock, _file_writer);
  std::string file_path();

  // Helpers that expect the data lock held.
  void moods_of_song_locked(std::int64_t song_id, std::vector<mood_selection>& out)
      REQUIRES(_data_lock);
  void random_mood_locked(mood_selection& selection) REQUIRES(_data_lock);
  void refresh_selection(mood_selection& selection) REQUIRES(_data_lock);

  // Serialises the file's reads and writes; see above.
  mutex _file_writer ACQUIRED_BEFORE(_data_lock);
  mutex _data_lock;  // over moods, map, generation and the engine
  std::vector<mood> _moods GUARDED_BY(_data_lock);
  song_moods_map _song_moods GUARDED_BY(_data_lock);
  int _generation GUARDED_BY(_data_lock) = 1;
  boost::random::mt19937 _random GUARDED_BY(_data_lock);

  // The library's demand: whether a request of it is under way, and
  // whether another demand came since it was sent.
  mutex _demand_lock;
  bool _demand_under_way GUARDED_BY(_demand_lock) = false;
  bool _demand_again GUARDED_BY(_demand_lock) = false;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_MOODS_MOOD_MANAGER_H_

// core2::identify_keeper: the identifications whose fingerprint upload has
// been posted and whose answer has not ended them yet. Each entry holds the
// upload id the web service knows the recording by, the recording's path,
// the identify completion and the caller's counter; its key (0, 1, 2 ...,
// never reused) travels with the upload and the recognition request.
//
// An identification ends exactly once: finish and fail_oldest call the
// entry's completion with (-|code|, id, counter) and erase it. A late or
// repeated answer (a retried request, a reply after the entry ended) finds
// no entry: it is logged and dropped, never an error of the program.
//
// Threads: every member may be called from any thread; one lock guards the
// map, and completions run after it is released, on the calling thread.
#ifndef HARMOVANTA_CORE2_IDENTIFY_IDENTIFY_KEEPER_H_
#define HARMOVANTA_CORE2_IDENTIFY_IDENTIFY_KEEPER_H_

#include <cstdint>
#include <map>
#include <string>

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include "utils/mutex.h"

namespace core2 {

class identify_keeper {
 public:
  // (error, recognised-song id, counter): 0 and the rs_id when recognised,
  // else a negative code and -1.
  using completion = boost::function<void(int, std::int64_t, int)>;

  static identify_keeper& instance();

  // A new pending identification; returns its key.
  std::int64_t add(const std::string& upload_id, const std::string& path, const completion& done,
                   int counter) EXCLUDES(_lock);
  // The key of the pending identification with this upload id; none when
  // it has ended (or never was).
  boost::optional<std::int64_t> find_by_upload_id(const std::string& upload_id) EXCLUDES(_lock);
  // The entry's upload id and recording path; empty when it has ended.
  std::string upload_id(std::int64_t key) EXCLUDES(_lock);
  std::string path(std::int64_t key) EXCLUDES(_lock);
  // Ends the identification `key` with (-|code|, id); false (and a log
  // line) when it has already ended.
  bool finish(std::int64_t key, int code, std::int64_t id) EXCLUDES(_lock);
  // Ends the oldest pending identification with (-|code|, -1); false when
  // none is pending.
  bool fail_oldest(int code) EXCLUDES(_lock);
  // How many identifications are pending.
  std::size_t pending() EXCLUDES(_lock);

 private:
  struct entry {
    std::string upload_id;
    std::string path;
    completion done;
    int counter = 0;
  };
  // Runs the completion of an entry taken out of the map.
  static void end(const entry& e, int code, std::int64_t id);

  mutex _lock;
  std::map<std::int64_t, entry> _entries GUARDED_BY(_lock);
  std::int64_t _next_key GUARDED_BY(_lock) = 0;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_IDENTIFY_IDENTIFY_KEEPER_H_

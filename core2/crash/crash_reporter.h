// core2::CrashReporter: crash dumps, caught in this run and sent in the
// next.
//
// The program entry builds one on its own stack once the start-up settings
// are stored and the command line is handled, and keeps it until the end:
//
//   int main(int argc, char** argv) {
//     ...                                    // settings, command line
//     core2::CrashReporter crash_reporter(argc, argv);
//     ...                                    // the program
//   }
//
// When an argument after the program name is exactly
// "--upload-crash-reports" (case matters), the constructor is the whole
// run: it sends the dumps of the crash folder (setting `crash_path`) one by
// one to the crash-report endpoint (setting `error_server_url`) and ends the
// process with exit code 0. Each dump goes as one multipart form with the
// fields "version" "723", "product" "desktop.linux", "product_version"
// "0.7.2.3", "api_version" "1", "source_code_revision" "unknown" and the
// file part "minidump". Only finished dumps (extension ".dmp", exactly) that
// can be read are sent; a dump is deleted once the endpoint accepted it
// (status below 400). A dump the endpoint refuses is kept for the next
// start, and deleted (error line) at its max_refusals-th refusal (counted
// in a hidden file beside it). When the endpoint cannot be reached at all
// (no connection, a timeout) the upload stops: the other dumps wait for
// the next start. One uploader runs at a time per crash folder: the lock
// file lock_file_name in it is held while it sends; a second one ends at
// once.
//
// Otherwise the constructor starts that uploading copy of the program
// (/proc/self/exe with the single option, environment inherited, other
// descriptors closed; a thread of this process reaps it when it ends) when
// the crash folder holds a finished dump (a start after no crash starts
// no copy), and
// installs the crash handler (crash/crash_handler.h) with dumps into the
// crash folder, which it creates if needed. The destructor removes the
// handler.
//
// Threads: build and destroy it on the main thread, before the program
// starts its own threads and after it has stopped them.
#ifndef HARMOVANTA_CORE2_CRASH_CRASH_REPORTER_H_
#define HARMOVANTA_CORE2_CRASH_CRASH_REPORTER_H_

#include <memory>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "crash/crash_handler.h"

namespace core2 {

class CrashReporter {
 public:
  // The option that makes a start the uploading copy.
  static constexpr const char* upload_option = "--upload-crash-reports";
  // The lock file of the crash folder held by the uploader.
  static constexpr const char* lock_file_name = ".upload.lock";
  // Refusals after which a dump is given up.
  static constexpr int max_refusals = 3;

  // `argc` and `argv` as main received them.
  CrashReporter(int argc, char** argv);
  ~CrashReporter();

  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  // True when an argument after the program name is exactly upload_option.
  static bool upload_requested(int argc, char** argv);

  // Sends every finished dump of the crash folder; see above.
  void upload_dumps();
  // Starts the uploading copy of this program. False (and an error line)
  // when it could not be started.
  bool start_uploader();

  // The installed handler; none in the uploading copy.
  const crash_handler* handler() const { return _handler.get(); }
  // Whether the constructor started the uploading copy.
  bool uploader_started() const { return _uploader_started; }

 private:
  // The finished dumps of the crash folder (at most `limit`).
  std::vector<boost::filesystem::path> dumps(std::size_t limit) const;

  boost::filesystem::path _dump_dir;
  bool _uploader_started = false;
  std::unique_ptr<crash_handler> _handler;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CRASH_CRASH_REPORTER_H_

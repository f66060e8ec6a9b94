#include "crash/crash_reporter.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "utils/log.h"
#include "utils/spawn_owners.h"
#include "web_client/http_client.h"
#include "web_client/http_multipart_form_field.h"

extern char** environ;

namespace core2 {
namespace fs = boost::filesystem;
namespace {

// What the crash-report endpoint learns about the program besides the dump.
constexpr int kReportVersion = 723;
constexpr const char* kProduct = "desktop.linux";
constexpr const char* kProductVersion = "0.7.2.3";
constexpr int kApiVersion = 1;
constexpr const char* kSourceRevision = "unknown";

http_multipart_form_field_base* text_field(const char* name, std::string value) {
  auto* field = new http_multipart_form_field_string;
  field->set_name(name);
  field->set_value(std::move(value));
  return field;
}

// The form for one dump, in the order the endpoint expects.
std::vector<http_multipart_form_field_base*> report_form(const std::string& dump) {
  std::vector<http_multipart_form_field_base*> fields;
  fields.push_back(text_field("version", std::to_string(kReportVersion)));
  fields.push_back(text_field("product", kProduct));
  fields.push_back(text_field("product_version", kProductVersion));
  fields.push_back(text_field("api_version", std::to_string(kApiVersion)));
  fields.push_back(text_field("source_code_revision", kSourceRevision));
  auto* file = new http_multipart_form_field_file;
  file->set_name("minidump");
  file->set_file_name(dump);
  fields.push_back(file);
  return fields;
}

// A finished dump: the extension is exactly ".dmp" (a dump still being
// written carries a further suffix).
bool is_dump(const fs::path& path) {
  return path.extension().string() == crash_handler::dump_extension;
}

// A dump that cannot be read would go out without its file part and then
// be deleted as accepted; it stays for a later start instead.
bool is_readable_file(const fs::path& path) {
  boost::system::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path.string(), std::ios::binary);
  return in.is_open();
}

// An exclusive hold on the upload lock file of a dump folder, released
// with the object (and by the system when the process ends).
class upload_lock {
 public:
  explicit upload_lock(const fs::path& dump_dir)
      : _fd(::open((dump_dir / CrashReporter::lock_file_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                   0600)) {
    _held = _fd >= 0 && ::flock(_fd, LOCK_EX | LOCK_NB) == 0;
  }
  ~upload_lock() {
    if (_fd >= 0) ::close(_fd);
  }
  upload_lock(const upload_lock&) = delete;
  upload_lock& operator=(const upload_lock&) = delete;
  bool held() const { return _held; }

 private:
  int _fd;
  bool _held = false;
};

// The refusals a dump has met so far, kept in a hidden file beside it.
fs::path refusals_file(const fs::path& dump) {
  return dump.parent_path() / ("." + dump.filename().string() + ".refused");
}

int refusals_of(const fs::path& dump) {
  std::ifstream in(refusals_file(dump).string());
  int count = 0;
  if (!(in >> count) || count < 0) return 0;
  return count;
}

// Removes a dump and its refusal count.
void remove_dump(const fs::path& dump) {
  boost::system::error_code ec;
  fs::remove(dump, ec);
  fs::remove(refusals_file(dump), ec);
}

// This program's own file, for the uploading copy's argument list.
std::string own_executable() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "/proc/self/exe";
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

CrashReporter::CrashReporter(int argc, char** argv)
    : _dump_dir(settings_store::instance().get_string(settings_keys::crash_path)) {
  if (upload_requested(argc, argv)) {
    upload_dumps();
    std::exit(0);
  }
  // Nothing to send after a run that did not crash: no copy to start.
  if (!dumps(1).empty()) _uploader_started = start_uploader();
  boost::system::error_code ignored;
  if (!_dump_dir.empty()) fs::create_directory(_dump_dir, ignored);
  _handler = std::make_unique<crash_handler>(_dump_dir);
  if (!_handler->installed()) _handler.reset();
}

CrashReporter::~CrashReporter() = default;

bool CrashReporter::upload_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr && std::strcmp(argv[i], upload_option) == 0) return true;
  return false;
}

void CrashReporter::upload_dumps() {
  // One uploader at a time: the copies of two quick starts would send the
  // same dumps twice, and delete them under each other's feet.
  upload_lock lock(_dump_dir);
  if (!lock.held()) {
    write_log("CrashReporter::upload_dumps: another upload runs");
    return;
  }
  // The folder's dumps first, so that deleting them does not disturb the
  // walk.
  for (const fs::path& dump : dumps(static_cast<std::size_t>(-1))) {
    const std::string name = dump.string();
    if (!is_readable_file(dump)) {
      write_error_log("CrashReporter::upload_dumps: cannot read %s, kept", name.c_str());
      continue;
    }
    std::string url = settings_store::instance().get_string(settings_keys::error_server_url);
    std::vector<http_multipart_form_field_base*> form = report_form(name);
    std::string reply;
    int result = http_client::instance().post_multipart(url, form, reply);
    if (result < 0) {
      // The server cannot be reached (or hangs): the others would fare no
      // better now.
      write_error_log("CrashReporter::upload_dumps: %s not sent, the rest waits", name.c_str());
      return;
    }
    if (result != 0) {
      const int refusals = refusals_of(dump) + 1;
      if (refusals >= max_refusals) {
        write_error_log("CrashReporter::upload_dumps: %s refused %d times (%d), deleted",
                        name.c_str(), refusals, result);
        remove_dump(dump);
      } else {
        write_error_log("CrashReporter::upload_dumps: %s not accepted (%d), kept", name.c_str(),
                        result);
        std::ofstream(refusals_file(dump).string(), std::ios::trunc) << refusals;
      }
      continue;
    }
    write_log("CrashReporter::upload_dumps: %s sent", name.c_str());
    remove_dump(dump);
  }
}

std::vector<fs::path> CrashReporter::dumps(std::size_t limit) const {
  std::vector<fs::path> found;
  if (_dump_dir.empty()) return found;
  boost::system::error_code ec;
  for (fs::directory_iterator it(_dump_dir, ec), end; !ec && it != end && found.size() < limit;
       it.increment(ec))
    if (is_dump(it->path())) found.push_back(it->path());
  return found;
}

bool CrashReporter::start_uploader() {
  std::string self = own_executable();
  std::string option = upload_option;
  char* const args[] = {&self[0], &option[0], nullptr};

  spawn_actions actions;
  spawn_attributes attributes;
  // The copy inherits standard input, output and error, nothing else, and
  // starts with no signal blocked.
  posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK);

  pid_t child = 0;
  int error = posix_spawn(&child, "/proc/self/exe", &actions.actions, &attributes.attributes, args,
                          environ);
  if (error != 0) {
    write_error_log("CrashReporter::start_uploader: cannot start %s: %s", self.c_str(),
                    std::strerror(error));
    return false;
  }
  // Nothing waits for the copy's result, but it must not linger as a
  // zombie: a thread of ours collects it when it ends. The one thread no
  // owner joins: joining it would hold the program's exit until the
  // upload ends; it touches nothing but the child's pid, and ends with the
  // process.
  try {
    std::thread([child] {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    write_error_log("CrashReporter::start_uploader: no thread to reap the uploader: %s", e.what());
  }
  return true;
}

}  // namespace core2

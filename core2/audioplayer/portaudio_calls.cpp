#include "audioplayer/portaudio_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "utils/log.h"

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace core2 {
namespace {

// Where a sanitizer writes its reports; standard error unless moved. A
// report raised on another thread while standard error goes into the buffer
// below would land there and be lost when the sanitizer ends the process.
void send_sanitizer_reports_to(int fd) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
#else
  (void)fd;
#endif
}

const portaudio_calls kRealCalls = {
    Pa_Initialize,     Pa_Terminate,   Pa_GetDefaultOutputDevice,
    Pa_GetDeviceInfo,  Pa_OpenStream,  Pa_GetStreamInfo,
    Pa_StartStream,    Pa_AbortStream, Pa_IsStreamStopped,
    Pa_IsStreamActive, Pa_CloseStream, Pa_SetStreamFinishedCallback,
};

std::atomic<const portaudio_calls*> g_calls{&kRealCalls};

std::mutex& session_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::weak_ptr<portaudio_session>& current_session() {
  static std::weak_ptr<portaudio_session> session;
  return session;
}

// While it lives, what the process writes to standard error goes into a
// buffer instead of the terminal. Probing the audio hosts at initialisation
// makes the JACK and ALSA libraries print what they do not find ("jack
// server is not running", shared-memory and card lines); that is no news
// for a user, so it goes to the error log (shown only when logging is on).
// A sanitizer's reports still reach the real standard error meanwhile.
class quiet_stderr {
 public:
  quiet_stderr() {
    std::fflush(stderr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    _saved = dup(2);
    if (_saved < 0 || dup2(ends[1], 2) < 0) {
      close(ends[0]);
      close(ends[1]);
      if (_saved >= 0) close(_saved);
      _saved = -1;
      return;
    }
    close(ends[1]);
    send_sanitizer_reports_to(_saved);
    _read_end = ends[0];
    _reader = std::thread([this] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(_read_end, buffer, sizeof buffer)) > 0) {
        // Bounded: a flood of lines keeps only its beginning.
        if (_captured.size() < max_bytes) _captured.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~quiet_stderr() {
    if (_saved < 0) return;
    std::fflush(stderr);
    dup2(_saved, 2);  // closes the pipe's last write end: the reader ends
    send_sanitizer_reports_to(2);
    close(_saved);
    _reader.join();
    close(_read_end);
    size_t start = 0;
    while (start < _captured.size()) {
      size_t end = _captured.find('\n', start);
      if (end == std::string::npos) end = _captured.size();
      if (end > start) {
        write_error_log("audio hosts: %s", _captured.substr(start, end - start).c_str());
      }
      start = end + 1;
    }
  }
  quiet_stderr(const quiet_stderr&) = delete;
  quiet_stderr& operator=(const quiet_stderr&) = delete;

 private:
  static constexpr size_t max_bytes = 64 * 1024;
  int _saved = -1;
  int _read_end = -1;
  std::thread _reader;
  std::string _captured;
};

}  // namespace

const portaudio_calls& real_portaudio_calls() { return kRealCalls; }

const portaudio_calls& current_portaudio_calls() { return *g_calls.load(); }

void set_portaudio_calls(const portaudio_calls* calls) {
  g_calls.store(calls != nullptr ? calls : &kRealCalls);
}

std::shared_ptr<portaudio_session> portaudio_session::acquire() {
  std::lock_guard<std::mutex> lock(session_mutex());
  if (std::shared_ptr<portaudio_session> held = current_session().lock()) return held;
  const portaudio_calls& calls = current_portaudio_calls();
  // Never start a JACK server just to probe for one.
  setenv("JACK_NO_START_SERVER", "1", 0);
  PaError result;
  {
    quiet_stderr quiet;
    result = calls.initialize();
  }
  if (result != paNoError) {
    write_error_log("portaudio_session::acquire: Pa_Initialize failed (%d)", result);
    return nullptr;
  }
  // The last holder terminates under the same mutex, so that an acquire
  // never races a terminate.
  std::shared_ptr<portaudio_session> session(new portaudio_session(calls),
                                             [](portaudio_session* s) {
                                               std::lock_guard<std::mutex> lock(session_mutex());
                                               delete s;
                                             });
  current_session() = session;
  return session;
}

portaudio_session::~portaudio_session() { _calls.terminate(); }

}  // namespace core2

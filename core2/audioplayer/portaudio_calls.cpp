#include "audioplayer/portaudio_calls.h"

#include <atomic>
#include <mutex>

namespace core2 {
namespace {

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
  if (calls.initialize() != paNoError) return nullptr;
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

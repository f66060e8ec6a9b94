// portaudio_calls: the table of the PortAudio calls the audio output makes,
// and portaudio_session, the one process-wide initialisation of PortAudio
// that the player's outputs share.
//
// The table exists so that tests can stand in for a device with other
// properties than ALSA's null and file devices (one that refuses a rate,
// one with two channels): set_portaudio_calls replaces it, null restores
// PortAudio's own calls. Replace it only while no output is open.
//
// Threads: the table pointer may be read from any thread. acquire and the
// release of the last holder are serialised by one process-wide mutex.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_PORTAUDIO_CALLS_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_PORTAUDIO_CALLS_H_

#include <portaudio.h>

#include <memory>

namespace core2 {

struct portaudio_calls {
  PaError (*initialize)();
  PaError (*terminate)();
  PaDeviceIndex (*get_default_output_device)();
  const PaDeviceInfo* (*get_device_info)(PaDeviceIndex device);
  PaError (*open_stream)(PaStream** stream, const PaStreamParameters* input,
                         const PaStreamParameters* output, double rate,
                         unsigned long frames_per_buffer, PaStreamFlags flags,
                         PaStreamCallback* callback, void* user_data);
  const PaStreamInfo* (*get_stream_info)(PaStream* stream);
  PaError (*start_stream)(PaStream* stream);
  PaError (*abort_stream)(PaStream* stream);
  PaError (*is_stream_stopped)(PaStream* stream);
  PaError (*is_stream_active)(PaStream* stream);
  PaError (*close_stream)(PaStream* stream);
  PaError (*set_stream_finished_callback)(PaStream* stream, PaStreamFinishedCallback* callback);
};

// PortAudio's own calls.
const portaudio_calls& real_portaudio_calls();
// The calls the output makes now.
const portaudio_calls& current_portaudio_calls();
// Replaces the calls (null: PortAudio's own). The table must outlive its use.
void set_portaudio_calls(const portaudio_calls* calls);

// One initialisation of PortAudio shared by every holder: the first
// acquire initialises, the last holder to let go terminates, so the output
// never terminates more than it initialised (other users of PortAudio in
// the process, such as the microphone recorder, keep their own count).
class portaudio_session {
 public:
  // A hold on the initialisation; null when Pa_Initialize fails.
  static std::shared_ptr<portaudio_session> acquire();
  ~portaudio_session();
  portaudio_session(const portaudio_session&) = delete;
  portaudio_session& operator=(const portaudio_session&) = delete;

  // The calls the session was initialised through; its streams use them.
  const portaudio_calls& calls() const { return _calls; }

 private:
  explicit portaudio_session(const portaudio_calls& calls) : _calls(calls) {}
  const portaudio_calls _calls;
};

}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_PORTAUDIO_CALLS_H_

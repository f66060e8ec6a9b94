// seam_device: PortAudio over the test's ALSA device (alsa_test_device.h)
// with the device's channel count, default rate and one refused rate
// replaced, for the properties ALSA's null and file devices do not have.
// The seam is installed for the life of the object. For tests only.
#ifndef HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_DEVICE_SEAM_H_
#define HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_DEVICE_SEAM_H_

#include <vector>

#include "audioplayer/portaudio_calls.h"

namespace core2 {
namespace testing {

struct seam_device {
  static int max_channels;
  static double default_rate;
  static double refused_rate;  // below 0: every rate
  static std::vector<double> opened_rates;

  static const PaDeviceInfo* device_info(PaDeviceIndex device) {
    static PaDeviceInfo info;
    const PaDeviceInfo* real = Pa_GetDeviceInfo(device);
    if (real == nullptr) return nullptr;
    info = *real;
    if (max_channels > 0) info.maxOutputChannels = max_channels;
    if (default_rate > 0) info.defaultSampleRate = default_rate;
    return &info;
  }
  static PaError open(PaStream** stream, const PaStreamParameters* in,
                      const PaStreamParameters* out, double rate, unsigned long frames,
                      PaStreamFlags flags, PaStreamCallback* callback, void* user) {
    opened_rates.push_back(rate);
    if (rate == refused_rate || refused_rate < 0) return paInvalidSampleRate;
    return Pa_OpenStream(stream, in, out, rate, frames, flags, callback, user);
  }
  // Installs the seam for the life of the object.
  seam_device() {
    _calls = real_portaudio_calls();
    _calls.get_device_info = device_info;
    _calls.open_stream = open;
    set_portaudio_calls(&_calls);
  }
  ~seam_device() {
    set_portaudio_calls(nullptr);
    max_channels = 0;
    default_rate = 0;
    refused_rate = 0;
    opened_rates.clear();
  }

 private:
  portaudio_calls _calls;
};
inline int seam_device::max_channels = 0;
inline double seam_device::default_rate = 0;
inline double seam_device::refused_rate = 0;
inline std::vector<double> seam_device::opened_rates;

}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_AUDIOPLAYER_TESTING_DEVICE_SEAM_H_

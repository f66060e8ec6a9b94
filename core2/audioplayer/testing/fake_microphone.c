/* The tests' fake microphone: an ALSA external PCM (ioplug) that captures
 * a fixture file instead of a sound card, so that recording runs headless.
 *
 * Capture only, S16_LE, one channel, any rate from 8000 to 48000 Hz. Time
 * runs on the monotonic clock from the start of the stream: after t seconds
 * t x rate frames are available, and they are the fixture's frames in
 * order (raw S16_LE, read from its start at each prepare); after the
 * fixture's end the microphone hears silence. A reader that falls more than
 * a buffer behind gets an overrun, as from a sound card; the buffer holds at
 * least 32 KB (1.5 s at 11,025 Hz), so that a test on a busy machine does
 * not lose samples, and a period at most 8 KB.
 *
 * A test ALSA configuration names it (alsa_test_device.h):
 *   pcm_type.hv_fake_microphone { lib "<this module>" }
 *   capture.pcm { type hv_fake_microphone; file "<fixture>" }
 *
 * Threads: ALSA calls the callbacks under the PCM's own lock. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  char* path;
  FILE* file;
  int timer;
  int running;
  struct timespec started;
  uint64_t delivered; /* frames handed to the reader since the start */
} fake_microphone;

static uint64_t elapsed_frames(const fake_microphone* mic) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t ns = (int64_t)(now.tv_sec - mic->started.tv_sec) * 1000000000LL +
                     (now.tv_nsec - mic->started.tv_nsec);
  if (ns <= 0) return 0;
  return (uint64_t)((__int128)ns * mic->io.rate / 1000000000LL);
}

static int arm_timer(fake_microphone* mic, int on) {
  struct itimerspec spec;
  memset(&spec, 0, sizeof spec);
  if (on) {
    /* Wakes the reader twice a period. */
    const uint64_t ns = (uint64_t)mic->io.period_size * 1000000000ULL / mic->io.rate / 2 + 1;
    spec.it_value.tv_sec = (time_t)(ns / 1000000000ULL);
    spec.it_value.tv_nsec = (long)(ns % 1000000000ULL);
    spec.it_interval = spec.it_value;
  }
  return timerfd_settime(mic->timer, 0, &spec, NULL) < 0 ? -errno : 0;
}

static int mic_start(snd_pcm_ioplug_t* io) {
  fake_microphone* mic = io->private_data;
  clock_gettime(CLOCK_MONOTONIC, &mic->started);
  mic->delivered = 0;
  mic->running = 1;
  return arm_timer(mic, 1);
}

static int mic_stop(snd_pcm_ioplug_t* io) {
  fake_microphone* mic = io->private_data;
  mic->running = 0;
  return arm_timer(mic, 0);
}

static int mic_prepare(snd_pcm_ioplug_t* io) {
  fake_microphone* mic = io->private_data;
  mic->running = 0;
  mic->delivered = 0;
  if (mic->file != NULL) fclose(mic->file);
  /* A fixture that cannot be opened is silence. */
  mic->file = fopen(mic->path, "rb");
  return arm_timer(mic, 0);
}

static snd_pcm_sframes_t mic_pointer(snd_pcm_ioplug_t* io) {
  fake_microphone* mic = io->private_data;
  if (!mic->running) return (snd_pcm_sframes_t)(mic->delivered % io->buffer_size);
  const uint64_t elapsed = elapsed_frames(mic);
  if (elapsed > mic->delivered + io->buffer_size) return -EPIPE;
  return (snd_pcm_sframes_t)(elapsed % io->buffer_size);
}

static snd_pcm_sframes_t mic_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                      snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  fake_microphone* mic = io->private_data;
  /* One channel of 16-bit samples: the area is a plain array. */
  char* out = (char*)areas[0].addr + (areas[0].first + offset * areas[0].step) / 8;
  size_t got = mic->file != NULL ? fread(out, 2, size, mic->file) : 0;
  if (got < size) memset(out + got * 2, 0, (size - got) * 2);
  mic->delivered += size;
  return (snd_pcm_sframes_t)size;
}

static int mic_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                            unsigned short* revents) {
  fake_microphone* mic = io->private_data;
  if (nfds != 1) return -EINVAL;
  if (pfd[0].revents & POLLIN) {
    uint64_t expirations;
    if (read(mic->timer, &expirations, sizeof expirations) < 0 && errno != EAGAIN) return -errno;
  }
  *revents = 0;
  if (mic->running && elapsed_frames(mic) >= mic->delivered + io->period_size) *revents = POLLIN;
  return 0;
}

static int mic_close(snd_pcm_ioplug_t* io) {
  fake_microphone* mic = io->private_data;
  if (mic->file != NULL) fclose(mic->file);
  close(mic->timer);
  free(mic->path);
  free(mic);
  return 0;
}

static const snd_pcm_ioplug_callback_t mic_callbacks = {
    .start = mic_start,
    .stop = mic_stop,
    .pointer = mic_pointer,
    .transfer = mic_transfer,
    .close = mic_close,
    .prepare = mic_prepare,
    .poll_revents = mic_poll_revents,
};

static int set_constraints(snd_pcm_ioplug_t* io) {
  static const unsigned int access_list[] = {SND_PCM_ACCESS_RW_INTERLEAVED,
                                             SND_PCM_ACCESS_MMAP_INTERLEAVED};
  static const unsigned int format_list[] = {SND_PCM_FORMAT_S16_LE};
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access_list)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format_list)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 128, 8192)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 32 * 1024,
                                             1024 * 1024)) < 0)
    return err;
  return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(hv_fake_microphone) {
  snd_config_iterator_t i, next;
  const char* path = NULL;
  int err;
  (void)root;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
    if (strcmp(id, "file") == 0) {
      if (snd_config_get_string(n, &path) < 0) return -EINVAL;
      continue;
    }
    SNDERR("hv_fake_microphone: unknown field %s", id);
    return -EINVAL;
  }
  if (path == NULL) {
    SNDERR("hv_fake_microphone: no fixture file");
    return -EINVAL;
  }
  if (stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;

  fake_microphone* mic = calloc(1, sizeof *mic);
  if (mic == NULL) return -ENOMEM;
  mic->path = strdup(path);
  mic->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (mic->path == NULL || mic->timer < 0) {
    err = mic->timer < 0 ? -errno : -ENOMEM;
    if (mic->timer >= 0) close(mic->timer);
    free(mic->path);
    free(mic);
    return err;
  }
  mic->io.version = SND_PCM_IOPLUG_VERSION;
  mic->io.name = "Harmovanta test microphone";
  mic->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
  mic->io.poll_fd = mic->timer;
  mic->io.poll_events = POLLIN;
  mic->io.mmap_rw = 0;
  mic->io.callback = &mic_callbacks;
  mic->io.private_data = mic;
  if ((err = snd_pcm_ioplug_create(&mic->io, name, stream, mode)) < 0) {
    close(mic->timer);
    free(mic->path);
    free(mic);
    return err;
  }
  if ((err = set_constraints(&mic->io)) < 0) {
    snd_pcm_ioplug_delete(&mic->io); /* calls mic_close */
    return err;
  }
  *pcmp = mic->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(hv_fake_microphone);

// Generated songs for the tests and benchmarks of song identification (no
// recordings are shipped): 44.1 kHz stereo songs, each seed its own
// arrangement (below); the recorder's
// format (mono, 11,025 Hz) of a piece of one; pink noise at a given SNR;
// and the fingerprint words of samples through the fingerprint renderer.
// For tests and benchmarks only.
#ifndef HARMOVANTA_CORE2_FINGERPRINTER_TESTING_GENERATED_SONGS_H_
#define HARMOVANTA_CORE2_FINGERPRINTER_TESTING_GENERATED_SONGS_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "audioplayer/audio_resampler.h"
#include "audioplayer/fp_renderer_filter.h"
#include "audioplayer/testing/pcm_memory_source.h"

namespace core2 {
namespace testing {
namespace generated {

constexpr int kRate = 44100;
constexpr int kSongSeconds = 20;
constexpr int kRecordingRate = 11025;

typedef std::vector<std::int16_t> pcm_t;  // interleaved stereo at kRate
typedef std::vector<std::uint32_t> words_t;

// --- songs ---------------------------------------------------------------
//
// Every song is its own arrangement, drawn from its seed: tempo, metre,
// swing and a timing and loudness spread as a player's; key, a chord
// progression with its own chord lengths and voicings; an accompaniment
// that is one of sustained strings, a plucked (piano-like, slightly
// inharmonic) instrument, an organ or an arpeggio; a bass line with its
// own rhythm; a sung-like lead with vibrato, glides and breath, phrased
// from two motifs; a drum kit of its own (kick pitch, snare tone and
// colour, hi-hat length) playing one of several patterns; a room
// (reverberation of its own size and level) and a noise floor. Pitches
// are equal-tempered at A = 440 Hz, as in most recorded music.

struct wavetable {
  std::vector<float> sine;
  wavetable() : sine(4096) {
    for (int i = 0; i < 4096; ++i) sine[i] = static_cast<float>(std::sin(2 * M_PI * i / 4096));
  }
  float at(double phase) const {  // phase in cycles
    const double f = phase - std::floor(phase);
    return sine[static_cast<int>(f * 4096) & 4095];
  }
  // The same for a phase of at least 0, without the floor: scaling by 4096
  // and dropping whole cycles are both exact, so the entry is the same.
  float at_positive(double phase) const {
    return sine[static_cast<std::int64_t>(phase * 4096) & 4095];
  }
};

inline double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// How an instrument sounds: the amplitudes of its partials, how its
// partials stretch (0: harmonic), its envelope, vibrato and chorus.
struct instrument {
  std::vector<float> partials;
  float inharmonicity = 0;
  float attack = 0.005f;  // s
  float decay = 0;        // per s while held (0: sustained)
  float release = 0.05f;  // s
  float vibrato_hz = 0;   // 0: none
  float vibrato_cents = 0;
  float tremolo = 0;       // depth of a 5 Hz amplitude wobble
  int voices = 1;          // detuned copies (chorus)
  float detune_cents = 0;  // of the outer copies
  float breath = 0;        // band-passed noise that follows the envelope
};

// A stereo buffer being mixed.
struct mix {
  std::vector<float> left, right;
  explicit mix(std::size_t n) : left(n, 0.0f), right(n, 0.0f) {}
  std::size_t size() const { return left.size(); }
  void add(std::size_t i, float v, float pan) {
    left[i] += v * (1 - pan);
    right[i] += v * (1 + pan);
  }
};

// Plays `hz` (gliding from `from_hz` over `glide` s when it is not 0) on
// `ins` from sample `start`, held for `length` samples, then released.
inline void add_note(mix& out, const wavetable& w, const instrument& ins, std::size_t start,
                     std::size_t length, double hz, float level, float pan, std::mt19937& random,
                     double from_hz = 0, double glide = 0) {
  const std::size_t tail = static_cast<std::size_t>(ins.release * 5 * kRate);
  const std::size_t end = std::min(out.size(), start + length + tail);
  if (start >= end) return;
  std::uniform_real_distribution<double> unit(0, 1);
  const double vibrato_phase = unit(random), tremolo_phase = unit(random);
  std::normal_distribution<float> white(0, 1);
  const std::size_t partials = ins.partials.size();
  std::vector<double> phase(partials * ins.voices);
  for (double& p : phase) p = unit(random);
  // Breath: white noise through a two-pole resonator near the third partial.
  const double centre = std::min(4000.0, hz * 3), r = 0.97;
  const double b1 = 2 * r * std::cos(2 * M_PI * centre / kRate), b2 = -r * r;
  double y1 = 0, y2 = 0;
  std::vector<double> stretch(partials);
  for (std::size_t h = 0; h < partials; ++h) {
    const double k = static_cast<double>(h + 1);
    stretch[h] = k * std::sqrt(1 + ins.inharmonicity * k * k);
  }
  std::vector<double> detune(ins.voices, 1.0);
  for (int c = 0; ins.voices > 1 && c < ins.voices; ++c) {
    detune[c] = std::pow(2.0, ins.detune_cents * (2.0 * c / (ins.voices - 1) - 1) / 1200);
  }
  float level_at_release = 0;
  for (std::size_t i = start; i < end; ++i) {
    const double t = static_cast<double>(i - start) / kRate;
    float env;
    if (i < start + length) {
      env = std::min(1.0f, static_cast<float>(t / ins.attack)) *
            std::exp(-ins.decay * static_cast<float>(t));
      level_at_release = env;
    } else {
      env = level_at_release *
            std::exp(-static_cast<float>(i - start - length) / kRate / ins.release);
    }
    if (ins.tremolo > 0) {
      env *= 1 - ins.tremolo * 0.5f * (1 + w.at(5 * t + tremolo_phase));
    }
    double f = hz;
    if (glide > 0 && from_hz > 0 && t < glide) f = from_hz * std::pow(hz / from_hz, t / glide);
    if (ins.vibrato_hz > 0) {
      // The vibrato sets in after a fifth of a second, as a singer's does.
      const double depth = ins.vibrato_cents * std::min(1.0, std::max(0.0, t - 0.2) * 4);
      f *= std::pow(2.0, depth / 1200 * w.at(ins.vibrato_hz * t + vibrato_phase));
    }
    float v = 0;
    for (int c = 0; c < ins.voices; ++c) {
      const double fc = f * detune[c];
      for (std::size_t h = 0; h < partials; ++h) {
        const double fh = fc * stretch[h];
        if (fh > kRate / 2 - 1000) break;
        double& p = phase[c * partials + h];
        p += fh / kRate;
        v += ins.partials[h] * w.at_positive(p);
      }
    }
    v /= static_cast<float>(ins.voices);
    if (ins.breath > 0) {
      const double y = white(random) + b1 * y1 + b2 * y2;
      y2 = y1;
      y1 = y;
      v += ins.breath * static_cast<float>(y * (1 - r));
    }
    out.add(i, v * env * level, pan);
  }
}

// A percussive hit: `tone_hz` falling to `tone_end_hz` with decay
// `tone_decay`, plus noise through a resonator at `noise_hz` (0: white)
// with its own decay.
struct drum {
  double tone_hz = 0, tone_end_hz = 0;
  float tone_decay = 20, tone_level = 0;
  double noise_hz = 0, noise_q = 0.9;
  float noise_decay = 30, noise_level = 0;
  bool high_pass = false;  // noise differenced: hi-hats and cymbals
};

inline void add_drum(mix& out, const wavetable& w, const drum& d, std::size_t start, float level,
                     float pan, std::mt19937& random) {
  const float slowest =
      std::min(d.tone_level > 0 ? d.tone_decay : 1e9f, d.noise_level > 0 ? d.noise_decay : 1e9f);
  const std::size_t end =
      std::min(out.size(), start + static_cast<std::size_t>(7.0f / slowest * kRate));
  std::normal_distribution<float> white(0, 1);
  const double r = d.noise_q;
  const double b1 = d.noise_hz > 0 ? 2 * r * std::cos(2 * M_PI * d.noise_hz / kRate) : 0;
  const double b2 = d.noise_hz > 0 ? -r * r : 0;
  double y1 = 0, y2 = 0, phase = 0;
  float previous = 0;
  for (std::size_t i = start; i < end; ++i) {
    const double t = static_cast<double>(i - start) / kRate;
    float v = 0;
    if (d.tone_level > 0) {
      phase += (d.tone_end_hz + (d.tone_hz - d.tone_end_hz) * std::exp(-t * 40)) / kRate;
      v += d.tone_level * w.at(phase) * std::exp(-d.tone_decay * static_cast<float>(t));
    }
    if (d.noise_level > 0) {
      float x = white(random);
      if (d.high_pass) {
        const float dx = x - previous;
        previous = x;
        x = dx;
      }
      double y = x;
      if (d.noise_hz > 0) {
        y = x + b1 * y1 + b2 * y2;
        y2 = y1;
        y1 = y;
        y *= 1 - r;
      }
      v += d.noise_level * static_cast<float>(y) * std::exp(-d.noise_decay * static_cast<float>(t));
    }
    out.add(i, v * level, pan);
  }
}

// A small room: four feedback combs with damping and two all-passes
// (Schroeder), per channel, `size` scaling the delays.
inline void add_room(mix& out, double size, float feedback, float wet) {
  for (std::vector<float>* channel : {&out.left, &out.right}) {
    const int spread = channel == &out.left ? 0 : 23;
    std::vector<float> dry = *channel, sum(dry.size(), 0.0f);
    for (int base : {1116, 1188, 1277, 1356}) {
      const std::size_t delay = static_cast<std::size_t>((base + spread) * size);
      std::vector<float> line(delay, 0.0f);
      float low = 0;
      for (std::size_t i = 0, at = 0; i < dry.size(); ++i, at = (at + 1) % delay) {
        const float y = line[at];
        low = y * 0.6f + low * 0.4f;
        line[at] = dry[i] + low * feedback;
        sum[i] += y * 0.25f;
      }
    }
    for (int base : {556, 441}) {
      const std::size_t delay = static_cast<std::size_t>((base + spread) * size);
      std::vector<float> line(delay, 0.0f);
      for (std::size_t i = 0, at = 0; i < sum.size(); ++i, at = (at + 1) % delay) {
        const float buffered = line[at];
        line[at] = sum[i] + buffered * 0.5f;
        sum[i] = buffered - sum[i];
      }
    }
    for (std::size_t i = 0; i < dry.size(); ++i) (*channel)[i] = dry[i] + wet * sum[i];
  }
}

// A song's time: its tempo (seconds a beat), metre and swing, the first
// choices drawn from a song's or a family's engine.
struct song_time {
  double beat = 0.5;
  int metre = 4;
  double swing = 0.5;
};
inline song_time draw_time(std::mt19937& shared) {
  auto family_uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(shared);
  };
  song_time t;
  t.beat = 60.0 / family_uniform(70, 160);
  t.metre = family_uniform(0, 1) < 0.2 ? 3 : 4;
  t.swing = family_uniform(0, 1) < 0.3 ? family_uniform(0.55, 0.67) : 0.5;
  return t;
}

// `seconds` of an arrangement whose family's choices (tempo, metre and
// swing; key, progression and voicing; the sounds of the accompaniment,
// bass, lead and drum kit, and their levels; the room) are drawn from
// `shared`, and the rest (the performance's timing and loudness, the
// accompaniment's strokes, the bass line, the melody, the drum pattern, the
// noise floor) from `random`. A song of its own draws both from one engine;
// a member of a family (`member`) also draws its tempo, within 1.5 % of the
// family's, from `random`. A section of a song (make_produced_song) draws
// its chord progression from `progression` instead of `shared`, and its
// performance (each note's timing, loudness and phases, the drums' and the
// noise floor's noise) from `performance` instead of `random`: two takes of
// a section play the same notes with a performance each.
inline pcm_t arrange(std::mt19937& shared, std::mt19937& random, bool member, const wavetable& w,
                     double seconds, std::mt19937* progression = nullptr,
                     std::mt19937* performance = nullptr) {
  std::mt19937& chords_random = progression != nullptr ? *progression : shared;
  std::mt19937& played = performance != nullptr ? *performance : random;
  auto uniform_of = [](std::mt19937& r, double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(r);
  };
  auto uniform = [&](double a, double b) { return uniform_of(random, a, b); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  auto chance = [&](double p) { return uniform(0, 1) < p; };
  auto family_uniform = [&](double a, double b) { return uniform_of(shared, a, b); };
  auto family_pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(shared); };
  auto family_chance = [&](double p) { return family_uniform(0, 1) < p; };
  const auto n = static_cast<std::size_t>(kRate * seconds);
  mix out(n);

  // Time: tempo, metre, swing, a player's spread.
  const song_time time = draw_time(shared);
  double beat = time.beat;
  if (member) beat /= uniform(0.985, 1.015);
  const int metre = time.metre;
  const double swing = time.swing;
  const double spread = uniform(0.002, 0.012);  // s
  const std::size_t beats = static_cast<std::size_t>(seconds / beat) + 2;
  // The sample at which beat `b` plus `fraction` of a beat falls, swung and
  // spread.
  auto at = [&](std::size_t b, double fraction) {
    // Swing moves the off-beat eighth to `swing` of the beat.
    const double whole = std::floor(fraction), rest = fraction - whole;
    const double swung = rest < 0.5 ? rest * swing / 0.5 : swing + (rest - 0.5) * (1 - swing) / 0.5;
    const double t = (static_cast<double>(b) + whole + swung) * beat +
                     std::normal_distribution<double>(0, spread)(played);
    return static_cast<std::size_t>(std::max(0.0, t) * kRate);
  };
  auto velocity = [&](float level) {
    return level * static_cast<float>(uniform_of(played, 0.75, 1.15));
  };
  // Draws are sequenced (time, then loudness) so that a seed makes the same
  // song whatever order a compiler evaluates arguments in.
  auto play = [&](const instrument& ins, std::size_t start, std::size_t length, double hz,
                  float level, float pan, double from_hz = 0, double glide = 0) {
    const float loudness = velocity(level);
    add_note(out, w, ins, start, length, hz, loudness, pan, played, from_hz, glide);
  };
  auto hit = [&](const drum& d, std::size_t start, float level, float pan) {
    const float loudness = velocity(level);
    add_drum(out, w, d, start, loudness, pan, played);
  };

  // Harmony: a key, a progression of chords of one or two bars' halves.
  const int root = 40 + family_pick(12);
  static const int major[] = {0, 2, 4, 5, 7, 9, 11};
  static const int minor[] = {0, 2, 3, 5, 7, 8, 10};
  const int* scale = family_chance(0.5) ? major : minor;
  auto degree = [&](int d) {
    const int octave = d >= 0 ? d / 7 : (d - 6) / 7;
    return root + 12 * octave + scale[d - 7 * octave];
  };
  auto chords_pick = [&](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(chords_random);
  };
  const int chord_count = 3 + chords_pick(4);
  std::vector<int> chords(chord_count);
  for (int& c : chords) c = chords_pick(7);
  const int chord_beats = uniform_of(chords_random, 0, 1) < 0.5 ? metre : 2 * metre;
  auto chord_at = [&](std::size_t b) { return chords[(b / chord_beats) % chord_count]; };

  // An instrument's partials: a family's sound.
  auto partials = [&](int max_count, int min_count, double low_tilt, double high_tilt) {
    const int count = min_count + family_pick(max_count - min_count + 1);
    const double tilt = family_uniform(low_tilt, high_tilt);
    std::vector<float> h(count);
    for (int i = 0; i < count; ++i) {
      h[i] = static_cast<float>(family_uniform(0.2, 1.0) / std::pow(i + 1, tilt));
    }
    return h;
  };

  // Accompaniment.
  const int kind = family_pick(4);  // strings, plucked, organ, arpeggio
  instrument keys;
  keys.partials = partials(9, 4, 0.7, 1.6);
  if (kind == 0) {
    keys.attack = static_cast<float>(family_uniform(0.08, 0.4));
    keys.release = static_cast<float>(family_uniform(0.2, 0.6));
    keys.voices = 3;
    keys.detune_cents = static_cast<float>(family_uniform(4, 14));
    keys.vibrato_hz = static_cast<float>(family_uniform(4, 6));
    keys.vibrato_cents = static_cast<float>(family_uniform(3, 10));
  } else if (kind == 1 || kind == 3) {
    keys.decay = static_cast<float>(family_uniform(1.5, 5));
    keys.release = static_cast<float>(family_uniform(0.1, 0.4));
    keys.inharmonicity = static_cast<float>(family_uniform(0.0001, 0.0008));
  } else {
    keys.release = 0.05f;
    keys.tremolo = static_cast<float>(family_uniform(0, 0.3));
    keys.voices = 2;
    keys.detune_cents = static_cast<float>(family_uniform(1, 5));
  }
  const float keys_level = static_cast<float>(family_uniform(0.05, 0.12));
  const float keys_pan = static_cast<float>(family_uniform(-0.5, 0.5));
  const int voicing = family_pick(3);  // root position or an inversion
  const int keys_octave = 12 + 12 * family_pick(2);
  for (std::size_t b = 0; b < beats; b += chord_beats) {
    const int chord = chord_at(b);
    int notes[3];
    for (int k = 0; k < 3; ++k) notes[k] = degree(chord + 2 * k) + keys_octave;
    for (int k = 0; k < voicing; ++k) notes[k] += 12;
    if (kind == 3) {  // arpeggio in eighths
      for (int e = 0; e < 2 * chord_beats; ++e) {
        const int note = notes[(e % 4 == 3) ? 1 : e % 4 % 3];
        play(keys, at(b + e / 2, 0.5 * (e % 2)), static_cast<std::size_t>(beat * 0.45 * kRate),
             midi_hz(note), keys_level, keys_pan);
      }
    } else if (kind == 1 && chance(0.5)) {  // struck on every beat
      for (int e = 0; e < chord_beats; ++e) {
        for (int note : notes) {
          play(keys, at(b + e, 0), static_cast<std::size_t>(beat * 0.9 * kRate), midi_hz(note),
               keys_level * 0.6f, keys_pan);
        }
      }
    } else {
      for (int k = 0; k < 3; ++k) {
        const std::size_t start = at(b, 0);
        const auto strum = static_cast<std::size_t>(k * uniform_of(played, 0, 0.015) * kRate);
        play(keys, start + strum, static_cast<std::size_t>(chord_beats * beat * 0.95 * kRate),
             midi_hz(notes[k]), keys_level, keys_pan);
      }
    }
  }

  // Bass: a rhythm of its own on the chord's root and fifth.
  instrument bass;
  bass.partials = partials(5, 2, 1, 2);
  bass.decay = static_cast<float>(family_uniform(0.5, 4));
  bass.release = 0.05f;
  std::vector<double> bass_rhythm;  // beat fractions within a bar
  for (int e = 0; e < 2 * metre; ++e) {
    if (e == 0 || chance(0.4)) bass_rhythm.push_back(0.5 * e);
  }
  const float bass_level = static_cast<float>(uniform(0.15, 0.3));
  for (std::size_t bar = 0; bar * metre < beats; ++bar) {
    for (std::size_t k = 0; k < bass_rhythm.size(); ++k) {
      const std::size_t b = bar * metre + static_cast<std::size_t>(bass_rhythm[k]);
      const double next = k + 1 < bass_rhythm.size() ? bass_rhythm[k + 1] : metre;
      const int note = degree(chord_at(b) + (k > 0 && chance(0.3) ? 4 : 0)) - 12;
      play(bass, at(bar * metre, bass_rhythm[k]),
           static_cast<std::size_t>((next - bass_rhythm[k]) * beat * 0.9 * kRate), midi_hz(note),
           bass_level, 0);
    }
  }

  // Lead: phrases from two motifs of scale steps, sung: vibrato, glides,
  // breath; rests between phrases.
  instrument lead;
  lead.partials = partials(10, 5, 0.5, 1.5);
  lead.attack = static_cast<float>(family_uniform(0.01, 0.06));
  lead.decay = static_cast<float>(family_uniform(0, 1.5));
  lead.release = static_cast<float>(family_uniform(0.05, 0.2));
  lead.vibrato_hz = static_cast<float>(family_uniform(4.5, 6.5));
  lead.vibrato_cents = static_cast<float>(family_uniform(15, 60));
  lead.breath = static_cast<float>(family_uniform(0, 0.4));
  const double glide = family_uniform(0, 0.08);
  const float lead_level = static_cast<float>(family_uniform(0.12, 0.25));
  const float lead_pan = static_cast<float>(family_uniform(-0.3, 0.3));
  struct motif_note {
    double start, length;
    int step;
  };
  std::vector<motif_note> motifs[2];
  for (auto& motif : motifs) {
    double t = chance(0.5) ? 0 : 0.5;
    int step = pick(5);
    while (t < 2 * metre - 1) {
      const double length = std::vector<double>{0.5, 0.5, 1, 1, 1.5, 2}[pick(6)];
      motif.push_back(motif_note{t, std::min(length, 2.0 * metre - t), step});
      step = std::max(-2, std::min(9, step + pick(5) - 2));
      t += length + (chance(0.2) ? 0.5 : 0);
    }
  }
  const int lead_octave = 24 + (chance(0.5) ? 0 : -12) + (root < 46 ? 12 : 0);
  double previous_hz = 0;
  for (std::size_t phrase = 0; phrase * 2 * metre < beats; ++phrase) {
    if (phrase % 4 == 3 && chance(0.5)) continue;  // a breath between phrases
    for (const motif_note& m : motifs[(phrase / 2) % 2]) {
      const std::size_t b = phrase * 2 * metre + static_cast<std::size_t>(m.start);
      const int note = degree(chord_at(b) + m.step) + lead_octave;
      const double hz = midi_hz(note);
      play(lead, at(phrase * 2 * metre, m.start),
           static_cast<std::size_t>(m.length * beat * 0.9 * kRate), hz, lead_level, lead_pan,
           previous_hz, glide);
      previous_hz = hz;
    }
  }

  // Drums: a kit and a pattern of its own.
  drum kick, snare, hat;
  kick.tone_hz = family_uniform(90, 160);
  kick.tone_end_hz = family_uniform(40, 65);
  kick.tone_decay = static_cast<float>(family_uniform(8, 20));
  kick.tone_level = 1;
  kick.noise_level = static_cast<float>(family_uniform(0, 0.2));
  kick.noise_decay = 120;
  snare.tone_hz = snare.tone_end_hz = family_uniform(150, 260);
  snare.tone_decay = static_cast<float>(family_uniform(15, 40));
  snare.tone_level = static_cast<float>(family_uniform(0.1, 0.5));
  snare.noise_hz = family_chance(0.5) ? family_uniform(800, 5000) : 0;
  snare.noise_q = family_uniform(0.6, 0.95);
  snare.noise_decay = static_cast<float>(family_uniform(12, 35));
  snare.noise_level = snare.noise_hz > 0 ? 1.5f : 0.6f;
  hat.noise_hz = family_chance(0.5) ? family_uniform(6000, 10000) : 0;
  hat.noise_q = 0.8;
  hat.noise_decay = static_cast<float>(family_uniform(25, 90));
  hat.noise_level = 0.25f;
  hat.high_pass = true;
  const float drums_level = static_cast<float>(family_uniform(0.2, 0.5));
  const int pattern = pick(4);                   // rock, four on the floor, half time, broken
  const int hat_division = chance(0.3) ? 4 : 2;  // per beat
  const bool drums = !chance(0.1);               // a few songs have none
  for (std::size_t b = 0; drums && b < beats; ++b) {
    const int in_bar = static_cast<int>(b % metre);
    bool kick_here = false, snare_here = false;
    switch (pattern) {
      case 0:
        kick_here = in_bar % 2 == 0;
        snare_here = in_bar % 2 == 1;
        break;
      case 1:
        kick_here = true;
        snare_here = in_bar % 2 == 1;
        break;
      case 2:
        kick_here = in_bar == 0;
        snare_here = in_bar == 2 % metre;
        break;
      default: {
        const bool extra_kick = chance(0.3), ghost = chance(0.8);
        kick_here = in_bar == 0 || extra_kick;
        snare_here = in_bar % 2 == 1 && ghost;
        break;
      }
    }
    if (kick_here) hit(kick, at(b, 0), drums_level, 0);
    if (pattern == 3 && chance(0.3)) hit(kick, at(b, 0.5), drums_level * 0.7f, 0);
    if (snare_here) hit(snare, at(b, 0), drums_level * 0.5f, 0.1f);
    for (int h = 0; h < hat_division; ++h) {
      if (chance(0.1)) continue;
      hit(hat, at(b, static_cast<double>(h) / hat_division), drums_level * (h == 0 ? 0.4f : 0.25f),
          -0.3f);
    }
  }

  // The room, then a noise floor 45 to 65 dB below the peak.
  const double room_size = family_uniform(0.6, 1.4);
  const float room_feedback = static_cast<float>(family_uniform(0.65, 0.82));
  const float room_wet = static_cast<float>(family_uniform(0.08, 0.35));
  add_room(out, room_size, room_feedback, room_wet);
  float peak = 1e-6f;
  for (std::size_t i = 0; i < n; ++i)
    peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
  std::normal_distribution<float> hiss(0, 1);
  const float noise_floor = static_cast<float>(std::pow(10.0, -uniform(45, 65) / 20));
  pcm_t pcm(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const float l = out.left[i] / peak * 0.8f + noise_floor * hiss(played);
    const float r = out.right[i] / peak * 0.8f + noise_floor * hiss(played);
    pcm[2 * i] = static_cast<std::int16_t>(std::clamp(l, -1.0f, 1.0f) * 32767);
    pcm[2 * i + 1] = static_cast<std::int16_t>(std::clamp(r, -1.0f, 1.0f) * 32767);
  }
  return pcm;
}

// `seconds` of the song of `seed`: an arrangement of its own.
inline pcm_t make_song(unsigned seed, const wavetable& w, int seconds = kSongSeconds) {
  std::mt19937 random(seed);
  return arrange(random, random, false, w, seconds);
}

// `seconds` of member `member` of the family of near songs `family`: the
// members of a family share key, progression, sounds, room and tempo
// (within 3 % of each other); each has its own melody, bass line, drum
// pattern and performance, as songs of one album or one producer do.
inline pcm_t make_near_song(unsigned family, unsigned member, const wavetable& w,
                            int seconds = kSongSeconds) {
  std::mt19937 shared(family);
  std::seed_seq own_seed{family, member, 0x6e656172u};
  std::mt19937 own(own_seed);
  return arrange(shared, own, true, w, seconds);
}

// --- produced songs ----------------------------------------------------------
//
// A song built as produced songs are: intro, verse, chorus, verse, chorus,
// bridge, chorus, each section a whole number of bars of one tempo, key,
// set of sounds and room, with a progression, melody, bass line and drum
// pattern of its own (the second verse plays the first one's notes again).
// Each section is a take of its own (a performance: timing, loudness,
// noise), except that a song whose choruses are `pasted` has its first
// chorus's take copied, sample for sample, where the others go, as a
// studio pastes a chorus; otherwise each chorus is played again. `scale`
// scales every section's length (1: 3 to 4 minutes).

enum class section_kind { intro, verse, chorus, bridge };

struct section {
  section_kind kind;
  std::size_t first = 0, frames = 0;  // in samples of kRate, a channel
};

struct produced_song {
  pcm_t pcm;
  std::vector<section> sections;
};

inline produced_song make_produced_song(unsigned seed, const wavetable& w, bool pasted,
                                        double scale = 1) {
  static const section_kind kOrder[] = {
      section_kind::intro,  section_kind::verse,  section_kind::chorus, section_kind::verse,
      section_kind::chorus, section_kind::bridge, section_kind::chorus};
  std::mt19937 shared_for_time(seed);
  const song_time time = draw_time(shared_for_time);
  const double bar = time.beat * time.metre;
  // Each kind's length in bars, drawn once: its sections are the same length.
  std::mt19937 plan(seed ^ 0x706c616eu);
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(plan);
  };
  const double stretch = uniform(0.95, 1.25) * scale;
  double bars_of[4];
  const double seconds_of[4] = {10, 35, 30, 20};  // intro, verse, chorus, bridge
  for (int k = 0; k < 4; ++k)
    bars_of[k] = std::max(2.0, std::round(seconds_of[k] * uniform(0.85, 1.15) * stretch / bar));
  produced_song song;
  std::size_t total = 0;
  for (const section_kind kind : kOrder) {
    section s{kind, total, static_cast<std::size_t>(bars_of[static_cast<int>(kind)] * bar * kRate)};
    total += s.frames;
    song.sections.push_back(s);
  }
  song.pcm.assign(2 * total, 0);
  pcm_t first_chorus;
  int seen[4] = {0, 0, 0, 0};
  for (const section& s : song.sections) {
    const auto kind = static_cast<unsigned>(s.kind);
    const auto take = static_cast<unsigned>(seen[kind]++);
    pcm_t played;
    if (s.kind == section_kind::chorus && pasted && !first_chorus.empty()) {
      played = first_chorus;
    } else {
      std::mt19937 shared(seed);
      std::seed_seq notes_seed{seed, kind, 0x6e6f7465u}, chords_seed{seed, kind, 0x63686f72u},
          take_seed{seed, kind, take, 0x74616b65u};
      std::mt19937 notes(notes_seed), chords(chords_seed), performance(take_seed);
      played = arrange(shared, notes, false, w, static_cast<double>(s.frames) / kRate, &chords,
                       &performance);
    }
    std::copy(played.begin(), played.begin() + std::min(played.size(), 2 * s.frames),
              song.pcm.begin() + 2 * s.first);
    if (s.kind == section_kind::chorus && first_chorus.empty()) first_chorus = std::move(played);
  }
  return song;
}

// --- fingerprints ----------------------------------------------------------

inline words_t fingerprint(int rate, int channels, const pcm_t& samples) {
  testing::pcm_memory_source source;
  source.init(rate, channels, samples);
  FPRendererFilter renderer;
  if (!renderer.init(rate, channels) || !testing::connect(source, renderer) || !renderer.start()) {
    std::abort();  // a generated format the renderer must take
  }
  const auto fp = renderer.fingerprint();
  return words_t(fp.first, fp.first + fp.second / 4);
}

// The recorder's format: mono at 11,025 Hz. At a `speed` other than 1 the
// samples play that much faster (1.01: 1 % faster, and higher), as a
// turntable or tape off speed plays them.
inline pcm_t to_recording(const pcm_t& stereo, double speed = 1) {
  std::vector<float> mono(stereo.size() / 2);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 65536.0f;
  }
  FirAudioResampler resampler;
  if (!resampler.init(static_cast<float>(kRate * speed), kRecordingRate)) std::abort();
  std::vector<float> out(resampler.max_output(static_cast<int>(mono.size())));
  out.resize(resampler.process(static_cast<int>(mono.size()), mono.data(), 0, out.data()));
  pcm_t recording(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    recording[i] = static_cast<std::int16_t>(std::clamp(out[i] * 32768.0f, -32768.0f, 32767.0f));
  }
  return recording;
}

// Pink noise (Paul Kellet's filter over white noise) at `snr` dB below the
// excerpt's power, the same on both channels.
inline pcm_t pink_noise(const pcm_t& pcm, double snr, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> white(0, 1);
  const std::size_t n = pcm.size() / 2;
  std::vector<double> noise(n);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = white(random);
    b0 = 0.99886 * b0 + x * 0.0555179;
    b1 = 0.99332 * b1 + x * 0.0750759;
    b2 = 0.96900 * b2 + x * 0.1538520;
    b3 = 0.86650 * b3 + x * 0.3104856;
    b4 = 0.55000 * b4 + x * 0.5329522;
    b5 = -0.7616 * b5 - x * 0.0168980;
    noise[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + x * 0.5362;
    b6 = x * 0.115926;
  }
  double signal_power = 0, noise_power = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double m = (pcm[2 * i] + pcm[2 * i + 1]) / 2.0;
    signal_power += m * m;
    noise_power += noise[i] * noise[i];
  }
  const double scale = std::sqrt(signal_power / noise_power / std::pow(10.0, snr / 10));
  pcm_t out(pcm.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      out[2 * i + c] = static_cast<std::int16_t>(
          std::clamp(pcm[2 * i + c] + noise[i] * scale, -32768.0, 32767.0));
    }
  }
  return out;
}

}  // namespace generated
}  // namespace testing
}  // namespace core2

#endif  // HARMOVANTA_CORE2_FINGERPRINTER_TESTING_GENERATED_SONGS_H_

#include "host/input/demo_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace vq::host {
namespace {

constexpr double kRate = kDemoSampleRate;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kPeakLevel = 0.89; // the loudest sample of the finished mix

// Part boundaries, in seconds.
constexpr double kSweepEnd = 5.0;
constexpr double kChordsEnd = 10.0;
constexpr double kSilenceEnd = 12.0;
constexpr double kDrumsEnd = 18.0;

constexpr double kBeat = 0.5; // 120 beats a minute

using Channel = std::vector<float>;

// A note name's frequency: semitones above A4 (440 Hz).
double note(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

size_t sampleAt(double seconds) { return static_cast<size_t>(seconds * kRate); }

// Adds a tone of a few harmonics (falling as 1/n) from `start` for `length` seconds, with an
// attack of `attack` seconds and an exponential decay of time constant `decay`.
void addTone(Channel &out, double start, double length, double frequency, double level,
             int harmonics, double attack, double decay) {
  const size_t first = sampleAt(start);
  const size_t last = std::min(out.size(), sampleAt(start + length));
  for (size_t i = first; i < last; ++i) {
    const double t = static_cast<double>(i - first) / kRate;
    const double envelope = std::min(1.0, t / attack) * std::exp(-t / decay) *
                            std::min(1.0, (start + length - static_cast<double>(i) / kRate) / 0.01);
    double value = 0.0;
    for (int n = 1; n <= harmonics; ++n) {
      value += std::sin(kTwoPi * frequency * n * t) / n;
    }
    out[i] += static_cast<float>(level * envelope * value);
  }
}

// An exponential sine sweep from `from` to `to` Hz between `start` and `end`.
void addSweep(Channel &out, double start, double end, double from, double to, double level) {
  const size_t first = sampleAt(start);
  const size_t last = std::min(out.size(), sampleAt(end));
  const double length = end - start;
  const double ratio = std::log(to / from);
  for (size_t i = first; i < last; ++i) {
    const double t = static_cast<double>(i - first) / kRate;
    // phase = integral of from * exp(ratio * t / length)
    const double phase = kTwoPi * from * length / ratio * (std::exp(ratio * t / length) - 1.0);
    const double fade = std::min({1.0, t / 0.05, (length - t) / 0.05});
    out[i] += static_cast<float>(level * fade * std::sin(phase));
  }
}

// A kick drum: a sine falling from 150 Hz to 45 Hz, decaying fast.
void addKick(Channel &out, double start, double level) {
  const size_t first = sampleAt(start);
  const size_t last = std::min(out.size(), sampleAt(start + 0.35));
  double phase = 0.0;
  for (size_t i = first; i < last; ++i) {
    const double t = static_cast<double>(i - first) / kRate;
    phase += kTwoPi * (45.0 + 105.0 * std::exp(-t / 0.04)) / kRate;
    out[i] += static_cast<float>(level * std::exp(-t / 0.12) * std::sin(phase));
  }
}

// Noise bursts: `brightness` 0 keeps the white noise, 1 takes its first difference (a hi-hat's
// hiss); `tone` adds a body at 190 Hz (a snare's).
void addNoiseHit(Channel &out, std::minstd_rand &random, double start, double length, double level,
                 double brightness, double tone) {
  const size_t first = sampleAt(start);
  const size_t last = std::min(out.size(), sampleAt(start + length));
  double previous = 0.0;
  for (size_t i = first; i < last; ++i) {
    const double t = static_cast<double>(i - first) / kRate;
    const double white =
        2.0 * static_cast<double>(random() - std::minstd_rand::min()) /
            static_cast<double>(std::minstd_rand::max() - std::minstd_rand::min()) -
        1.0;
    const double noise = (1.0 - brightness) * white + brightness * (white - previous) * 0.5;
    previous = white;
    const double body = tone * std::sin(kTwoPi * 190.0 * t);
    out[i] += static_cast<float>(level * std::exp(-t / (length / 4.0)) * (noise + body));
  }
}

// Chords as semitones from A4.
constexpr std::array<std::array<int, 3>, 4> kChords = {{
    {-9, -5, -2},   // C major: C4 E4 G4
    {-12, -9, -5},  // A minor: A3 C4 E4
    {-16, -12, -9}, // F major: F3 A3 C4
    {-14, -10, -7}, // G major: G3 B3 D4
}};

void addChords(Channel &left, Channel &right) {
  const double length = (kChordsEnd - kSweepEnd) / static_cast<double>(kChords.size());
  for (size_t c = 0; c < kChords.size(); ++c) {
    const double start = kSweepEnd + length * static_cast<double>(c);
    for (const int semitones : kChords[c]) {
      addTone(left, start, length, note(semitones), 0.12, 4, 0.01, 0.9);
      addTone(right, start, length, note(semitones + 12), 0.10, 8, 0.02, 0.6);
    }
  }
}

void addDrums(Channel &left, Channel &right, std::minstd_rand &random, double start, double end,
              double kickLevel) {
  for (double beat = start; beat < end - 1e-9; beat += kBeat) {
    const auto index = static_cast<int>((beat - start) / kBeat + 0.5);
    addKick(left, beat, kickLevel);
    addKick(right, beat, kickLevel * 0.4);
    if (index % 2 == 1) {
      addNoiseHit(right, random, beat, 0.2, 0.35, 0.3, 0.6); // snare
      addNoiseHit(left, random, beat, 0.2, 0.12, 0.3, 0.6);
    }
    addNoiseHit(right, random, beat + kBeat / 2, 0.06, 0.18, 1.0, 0.0); // hi-hat
    addNoiseHit(right, random, beat, 0.05, 0.10, 1.0, 0.0);
  }
}

void addBass(Channel &left, double start, double end) {
  constexpr std::array<int, 4> kRoots = {-33, -36, -40, -38}; // C2, A1, F1, G1
  for (double beat = start; beat < end - 1e-9; beat += kBeat) {
    const auto index = static_cast<size_t>((beat - start) / kBeat + 0.5);
    addTone(left, beat, kBeat * 0.9, note(kRoots[index / 4 % kRoots.size()]), 0.22, 3, 0.005, 0.3);
  }
}

void addArpeggio(Channel &left, double start, double end) {
  constexpr std::array<int, 8> kPattern = {3, 7, 10, 15, 19, 15, 10, 7}; // C major, upward and back
  const double step = kBeat / 4.0;
  size_t index = 0;
  for (double t = start; t < end - 1e-9; t += step, ++index) {
    addTone(left, t, step * 1.5, note(kPattern[index % kPattern.size()]), 0.09, 5, 0.003, 0.08);
  }
}

void fadeOut(Channel &channel, double start, double end) {
  const size_t first = sampleAt(start);
  const size_t last = std::min(channel.size(), sampleAt(end));
  for (size_t i = first; i < last; ++i) {
    const double t = (static_cast<double>(i) / kRate - start) / (end - start);
    channel[i] *= static_cast<float>(1.0 - t);
  }
}

} // namespace

AudioClip makeDemoSignal() {
  AudioClip clip;
  clip.sampleRate = kDemoSampleRate;
  const size_t samples = sampleAt(kDemoSeconds);
  clip.left.assign(samples, 0.0f);
  clip.right.assign(samples, 0.0f);
  std::minstd_rand random(20240611u);

  // 0 - 5 s: sweeps in opposite directions
  addSweep(clip.left, 0.0, kSweepEnd, 40.0, 16000.0, 0.4);
  addSweep(clip.right, 0.0, kSweepEnd, 16000.0, 40.0, 0.4);
  // 5 - 10 s: chords
  addChords(clip.left, clip.right);
  // 10 - 12 s: silence
  // 12 - 18 s: drums and bass
  addDrums(clip.left, clip.right, random, kSilenceEnd, kDrumsEnd, 0.6);
  addBass(clip.left, kSilenceEnd + 2.0, kDrumsEnd);
  // 18 - 24 s: everything, fading out over the last three seconds
  addDrums(clip.left, clip.right, random, kDrumsEnd, kDemoSeconds, 0.5);
  addBass(clip.left, kDrumsEnd, kDemoSeconds);
  addArpeggio(clip.left, kDrumsEnd, kDemoSeconds);
  for (size_t c = 0; c < kChords.size(); ++c) {
    const double length = (kDemoSeconds - kDrumsEnd) / static_cast<double>(kChords.size());
    for (const int semitones : kChords[c]) {
      addTone(clip.right, kDrumsEnd + length * static_cast<double>(c), length, note(semitones + 12),
              0.07, 6, 0.3, 4.0);
    }
  }
  fadeOut(clip.left, kDemoSeconds - 3.0, kDemoSeconds);
  fadeOut(clip.right, kDemoSeconds - 3.0, kDemoSeconds);

  // Scale both channels together so the loudest sample sits just under full scale.
  float loudest = 0.0f;
  for (const Channel *channel : {&clip.left, &clip.right}) {
    for (const float sample : *channel) {
      loudest = std::max(loudest, std::fabs(sample));
    }
  }
  if (loudest > 0.0f) {
    const float gain = static_cast<float>(kPeakLevel / static_cast<double>(loudest));
    for (Channel *channel : {&clip.left, &clip.right}) {
      for (float &sample : *channel) {
        sample *= gain;
      }
    }
  }
  return clip;
}

} // namespace vq::host

// Physical swipe model: the sound a real magnetic-stripe reader sends to the sound input.
//
//   the card     Track 2 written in F2F at 75 bits per inch: a flux reversal at the start of
//                every bit cell and another in the middle of a one; clocking zeros before and
//                after the data, as encoders write them over the whole stripe
//   the swipe    the card moves past the head at a speed that changes along the swipe
//                (constant, accelerating, decelerating, a hesitation), either way round
//   the head     each reversal gives a Lorentzian pulse, 1 / (1 + (2 d / PW50)^2) over the
//                distance d along the stripe, of alternating polarity; the read-back is the
//                speed times their sum (Faraday: the voltage is the rate of change of flux), so
//                neighbouring pulses overlap when PW50 is a large part of a bit (crowding): they
//                lose height and push each other's peaks apart (peak shift); some heads answer
//                each reversal a second time, weaker and a fixed time before or after the main
//                pulse (a shoulder of the same polarity, which stands apart only on sharp pulses)
//   the reader   the preamplifier's band limit, a second-order low-pass that rings beside sharp
//                pulses when its Q is above 0.5; mains hum picked up on the cable; the AC
//                coupling into the sound input (a first-order high-pass); the sound card's DC
//                offset, white noise, clipping at its full scale and rounding to 16 bits
//
// The samples come at `sampleRate` (44100 Hz as the control records, or e.g. 48000 Hz as a sound
// card may run; the track2 tool then resamples them as the system's mixer would).
// Deterministic for a given seed. Portable: no platform headers, no resampler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swipe {

enum class SpeedProfile {
  constant,      // the whole swipe at `speed`
  accelerating,  // uniform acceleration in time from `speed` to `speed` x `speedRatio`
  decelerating,  // uniform deceleration in time from `speed` to `speed` / `speedRatio`
  hesitation,    // `speed`, slowing to `speed` / `speedRatio` around the middle of the card and
                 // back (a raised-cosine dip over the middle `hesitationWidth` of the stripe)
};

constexpr double kReferenceSpeed = 10;  // inches per second at which `amplitude` is given

struct SwipeModel {
  // --- The card -------------------------------------------------------------------------------
  double bitsPerInch = 75;   // Track 2's recording density
  int leadingZeros = 22;     // clocking zeros before the start sentinel (the sentinel sits about
                             // 0.29 inch from the card's edge)
  int trailingZeros = -1;    // zeros after the LRC character; -1: to the end of the stripe, as
                             // encoders fill it (`stripeBits` in all, at least 10 zeros)
  int stripeBits = 253;      // bits on a 3.375-inch card at 75 bits per inch
  double jitter = 0;         // RMS error of the written reversals' positions, in bits

  // --- The swipe ------------------------------------------------------------------------------
  double speed = 10;         // inches per second where the head meets the stripe (44100 / (75 x
                             // speed) samples per bit: 4.2 ips is 140 samples, 16.8 ips is 35)
  SpeedProfile profile = SpeedProfile::constant;
  double speedRatio = 1;     // how far the profile changes the speed (1 or more)
  double hesitationWidth = 0.3;  // the share of the stripe a hesitation's dip spans (a short
                                 // one is a sudden stop and start of the hand)
  bool backward = false;     // the card swiped the other way: the stripe's last bit is read first
  bool firstPulsePositive = true;  // polarity of the first reversal read (the card's side and
                                   // the head's wiring)
  double leadSeconds = 0.1;  // from the start of the recording to the first reversal
  double trailSeconds = 0.1; // from the last reversal to the end of the recording

  // --- The head -------------------------------------------------------------------------------
  double pw50 = 0.4;         // width at half height of one reversal's pulse, as a fraction of a
                             // bit's length on the stripe: set by the head's gap and its distance
                             // from the stripe (0.2 sharp, 0.5 crowding, 1 and more a near sine)
  double amplitude = 4000;   // height of an isolated reversal's pulse at 10 inches per second
                             // (the head's sensitivity times the reader's gain), in sample
                             // units; the height is proportional to the speed
  double shoulder = 0;       // the shoulder's height, a share of its pulse's; 0: none
  double shoulderSamples = 6;  // how far from its pulse the shoulder sits, in samples at
                               // `sampleRate`: positive after the pulse, negative before
  double shoulderSpread = 0;   // each pulse's shoulder varies at random by up to this share of
                               // its height and of its distance (0.33: 0.45 gives 0.3 to 0.6)
  bool shoulderEitherSide = false;  // each pulse's shoulder before or after it, at random

  // --- The reader -----------------------------------------------------------------------------
  double lowpassHz = 0;      // corner of the preamplifier's second-order low-pass; 0: none
  double q = 0.707;          // its quality factor: 0.5 critically damped, above that it rings
                             // (lobes of alternating sign beside every sharp pulse), 3 strongly
  double humVolts = 0;       // amplitude of mains hum picked up on the cable, in sample units
  double humHz = 50;         // mains frequency, 50 or 60
  double preampOffset = 0;   // DC at the preamplifier's output, removed by the AC coupling
  double highpassHz = 20;    // corner of the AC coupling into the sound input (first-order); 0:
                             // DC coupled
  double dcOffset = 0;       // the sound card's own DC offset, after the coupling
  double snrDb = 200;        // an isolated pulse's height at the swipe's slowest speed (the
                             // weakest pulses) over the RMS of the sound card's white noise, in
                             // dB; 200 or more: no noise
  double clipLevel = 32767;  // the input's full scale: samples beyond it are clipped
  int sampleRate = 44100;    // the rate the sound card samples at

  std::uint64_t seed = 1;    // noise, hum phase and jitter
};

// Named settings that reproduce what real readers recorded:
//   "accelerating": the bit period falls from about 140 to 35 samples along the swipe, the
//                   pulses grow from about 1.5k to 7k, ringing lobes of about +/-1.3k beside
//                   every sharp pulse
//   "secondary-lobes": about 32 samples per bit; every strong pulse is followed about 5 samples
//                   later by a lobe of its own polarity at about 40 % of its height, the signal
//                   falling back near zero in between
//   "low-passed":   a near-sinusoidal read-back whose crowded peaks give intervals of about 0.7
//                   of a bit, between the half-bit and the full-bit bands
//   "clean":        a sharp head, a steady swipe, no ringing
//   "fast-end":     a swipe that speeds up all the way, from about 115 samples per bit to 32
//                   (the pulses from about 3k to 10k), sharp pulses (4 samples at half height at
//                   the end) with a shoulder of the same polarity 30-60 % of their height 4-8
//                   samples before or after them, 30 clocking zeros after the LRC character
//   "hesitation":   a crowded head (PW50 0.6 bit) behind a ringing low-pass (Q 1.3), the swipe
//                   slowing to 40 % of its speed for about 16 ms in the middle of the card
// False for an unknown name (`model` unchanged).
bool ModelPreset(const std::string& name, SwipeModel& model);
std::vector<std::string> ModelPresetNames();

// A model drawn at random over the ranges real readers and hands cover (for property tests and
// fuzzing): 3 to 25 inches per second, any profile changing the speed up to 4x, PW50 0.15 to
// 1.2 bits, no low-pass or one at 3 to 10 kHz with Q 0.5 to 3, hum up to 5 % of the weakest
// pulse, AC coupling at 10 to 100 Hz, DC offset up to +/-500, SNR 10 to 60 dB or none, now and
// then clipped, either direction and polarity. The same seed gives the same model.
SwipeModel RandomSwipeModel(std::uint64_t seed);

const char* SpeedProfileName(SpeedProfile profile);
bool SpeedProfileFromName(const std::string& name, SpeedProfile& profile);

// Height of an isolated pulse at the swipe's slowest speed, in sample units.
double WeakestPulse(const SwipeModel& model);

// Bit period in samples at `fraction` (0 to 1) of the stripe, in reading order.
double ModelBitPeriod(const SwipeModel& model, double fraction);

// The card's bits for `text` (card order: clocking zeros, characters, LRC, zeros to the end).
std::string ModelCardBits(const std::string& text, const SwipeModel& model);

// What a swipe of `cardBits` made, beside its samples.
struct ModelTrace {
  std::vector<double> reversalTimes;  // in samples from the start, in reading order
  std::vector<double> bitPeriods;     // the bit period at each of them, in samples
  double noiseRms = 0;                // the white noise's RMS, in sample units
};

// The head's read-back of a swipe of `cardBits` (in card order), in sample units, before the
// reader: the speed times the sum of the reversals' pulses.
std::vector<double> HeadSignal(const std::string& cardBits, const SwipeModel& model, ModelTrace* trace = nullptr);

// The reader on a head signal: low-pass, hum, preamplifier offset, AC coupling, DC offset and
// noise, in that order; the result is not yet clipped or rounded.
void ApplyReader(std::vector<double>& signal, const SwipeModel& model, ModelTrace* trace = nullptr);

// Clipped to the full scale and rounded to 16 bits.
std::vector<std::int16_t> ToSamples16(const std::vector<double>& signal, double clipLevel);

// The recorded samples of a swipe of `cardBits` (any F2F bits, in card order), or of a Track 2
// `text` (which must satisfy IsTrack2Text).
std::vector<std::int16_t> SynthesizeModelBits(const std::string& cardBits, const SwipeModel& model,
                                              ModelTrace* trace = nullptr);
std::vector<std::int16_t> SynthesizeModelSwipe(const std::string& text, const SwipeModel& model,
                                               ModelTrace* trace = nullptr);

}  // namespace swipe

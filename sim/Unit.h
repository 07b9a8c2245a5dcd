// One signal-conditioning unit on the bus: its stored state, the load on its active sensor,
// its measurement chain (counts, calibration, tare, filter, peak and valley) and its stream.
//
// Threads: not thread-safe. In a Simulator, reach a unit through withUnit()/withBus(), under
// the simulator's mutex. Time comes in as `now` arguments, so a test can drive a Unit alone.
#pragma once

#include "sim/Packet.h"
#include "sim/Profile.h"
#include "sim/UnitState.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <random>

namespace sim {

enum class StreamKind { None, Floats, Counts };

class Unit {
 public:
  explicit Unit(UnitState state = {});

  // The stored state; writable, for scenarios, tests and the control channel.
  UnitState& state() { return state_; }
  const UnitState& state() const { return state_; }
  std::uint8_t address() const { return state_.address; }

  // Answers one request addressed to this unit, or a broadcast (broadcast set): the reply,
  // or nullopt when the unit stays silent.
  std::optional<Packet> handle(const Packet& request, Clock::time_point now, bool broadcast);

  // Operation mode as command 0xC0 reports it.
  std::uint8_t operationMode() const;

  // --- load on the active sensor ---------------------------------------------------------
  // The load follows profile, its time counting from now.
  void setProfile(LoadProfile profile, Clock::time_point now);
  const LoadProfile& profile() const { return profile_; }
  // The profile's time counts from now again.
  void restartProfile(Clock::time_point now) { profileStart_ = now; }
  // Gaussian noise of sigma (load units, a negative sigma is 0); seed restarts the generator.
  void setNoise(double sigma, std::uint64_t seed);
  double noiseSigma() const { return noiseSigma_; }
  double loadAt(Clock::time_point now) const;  // profile only, without noise

  // --- measurement -----------------------------------------------------------------------
  struct Measurement {
    std::int32_t counts = 0;  // raw counts of this sample
    float output = 0;         // tared, filtered value in the output unit
  };
  // Takes one sample: raw counts, filter, calibration, tare, peak and valley.
  Measurement sample(Clock::time_point now);
  // One raw reading: the sensor model's counts for load, noise and shunt, clamped to
  // +-8388607. Leaves the filter alone.
  std::int32_t rawCounts(Clock::time_point now);
  // The filtered reading becomes the zero; peak and valley start afresh.
  void tare(Clock::time_point now);
  // While disabled, samples leave peak and valley as they are.
  void setPeakValleyEnabled(bool enabled) { peakValleyEnabled_ = enabled; }
  bool peakValleyEnabled() const { return peakValleyEnabled_; }
  void resetPeakValley();
  // Highest and lowest tared value since the last reset, in the output unit (0 before any).
  float peakOutput() const;
  float valleyOutput() const;
  // Takes a sample and keeps its output until takeLatchedSample.
  void latchSample(Clock::time_point now);
  // The kept sample, once; nullopt when none is kept.
  std::optional<float> takeLatchedSample();

  // --- streaming -------------------------------------------------------------------------
  // count 0 streams until stopped; the first sample is due at `now`. The packets carry
  // selector. A stream already running is replaced.
  void startStream(StreamKind kind, std::uint8_t selector, std::uint16_t count,
                   Clock::time_point now);
  void stopStream();
  StreamKind streamKind() const { return stream_.kind; }  // None when not streaming
  // Deadline of the next reading: start + index / sample rate, so the rate does not drift.
  Clock::time_point nextSampleDue() const;
  // Produces the sample that is due and moves the deadline on; nullopt when the sample
  // falls into a temperature-compensation pause.
  std::optional<Packet> nextStreamPacket();
  // Drops samples whose deadline lies more than `tolerance` before now (the process was held
  // up), so that a stalled stream resumes at its rate instead of in a burst.
  void skipMissedSamples(Clock::time_point now, Clock::duration tolerance);

  // Makes sensor slot 0..2 active; tare, filter history, peak and valley start afresh.
  void selectSensor(std::uint8_t index);

  // Re-evaluates automatic identification against the attached sensor's tag.
  void updateAutoId();
  // Puts every sensor slot and the unit setup back to factory defaults (0x7F). The serial
  // number and the sensors' physical models stay.
  void resetFlash();
  // Switches the unit off and on: streams stop, calibration and board-calibration modes end,
  // the shunt opens, and the analog-output calibration the unit keeps comes back into effect.
  void powerCycle();

 private:
  struct Stream {
    StreamKind kind = StreamKind::None;
    std::uint8_t selector = 0;
    std::uint32_t remaining = 0;  // 0: until stopped
    Clock::time_point start{};
    std::uint64_t index = 0;
    std::uint32_t sinceCompensation = 0;
  };

  double filteredCounts(std::int32_t counts);  // adds counts to the filter's history
  float toOutput(double value, double mvv) const;
  double calibrated(double counts) const;
  double mvvOf(double counts) const;

  UnitState state_;
  LoadProfile profile_ = LoadProfile::constant(0);
  Clock::time_point profileStart_{};
  double noiseSigma_ = 0;
  std::mt19937_64 rng_{1};
  std::normal_distribution<double> gauss_{0.0, 1.0};
  std::deque<std::int32_t> history_;
  double tareValue_ = 0;
  double tareMvv_ = 0;
  bool peakValleyEnabled_ = true;
  bool peakValleyValid_ = false;
  double peak_ = 0, valley_ = 0, peakMvv_ = 0, valleyMvv_ = 0;
  std::optional<float> latched_;
  Stream stream_;
};

}  // namespace sim

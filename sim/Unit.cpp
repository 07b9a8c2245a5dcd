/*
 * Handles requests for one unit and produces its readings. handle() looks a request up in the
 * command table and passes this object to the handler, while sample() turns the profile's load
 * into counts, averages them, applies the active slot's calibration and subtracts the tare.
 * Streaming reuses sample(), at deadlines worked out from a sample index. The filter history, tare
 * and peak/valley belong to the active slot's readings, so selectSensor() clears them together.
 */
#include "sim/Unit.h"

#include "sim/Commands.h"
#include "sim/UnitCodes.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kFullScaleCounts = 8388607.0;  // 2^23 - 1
constexpr std::size_t kMaxFilter = 128;

}  // namespace

Unit::Unit(UnitState state) : state_(std::move(state)) {}

std::optional<Packet> Unit::handle(const Packet& request, Clock::time_point now, bool broadcast) {
  const Request req{request, now, broadcast};
  const CommandSpec* spec = commandTable().find(request[2]);
  // A command that needs newer firmware, or an LVDT unit, is treated exactly like one missing from
  // the table.
  const bool known = spec != nullptr && state_.firmware >= spec->minFirmware &&
                     (!spec->lvdtOnly || state_.kind == UnitKind::Lvdt);
  if (broadcast && (!known || !spec->broadcast))
    return std::nullopt;  // units ignore broadcasts they do not act on
  if (!known) return errorReply(*this, req, ErrorNumber::UnknownCommand);
  auto reply = spec->handler(*this, req);
  // The handler has already run, so a broadcast takes effect even though its reply is dropped;
  // only 0x10 answers one.
  if (broadcast && request[2] != 0x10) return std::nullopt;
  return reply;
}

std::uint8_t Unit::operationMode() const {
  if (state_.boardCalibrationMode) return kModeBoardCalibration;
  if (state_.calibrationMode != 0) return state_.calibrationMode;
  // The reported numbers differ from CalType: six-point is type 3 but reports 1, and mV/V is type
  // 1 but reports 3.
  switch (state_.activeSlot().calibration.calType) {
    case kCalSixPoint:
      return 1;
    case kCalTwoPoint:
      return 2;
    case kCalMvv:
      return 3;
    case kCalShunt:
      return 4;
    default:
      return 0;
  }
}

void Unit::setProfile(LoadProfile profile, Clock::time_point now) {
  profile_ = std::move(profile);
  profileStart_ = now;
}

void Unit::setNoise(double sigma, std::uint64_t seed) {
  noiseSigma_ = std::max(0.0, sigma);
  rng_.seed(seed);
  // A normal distribution may hold back a value from its last draw; dropping it makes equal seeds
  // give equal noise.
  gauss_.reset();
}

double Unit::loadAt(Clock::time_point now) const {
  return profile_.at(std::chrono::duration<double>(now - profileStart_).count());
}

std::int32_t Unit::rawCounts(Clock::time_point now) {
  const SensorSlot& slot = state_.activeSlot();
  double load = loadAt(now);
  if (noiseSigma_ > 0) load += noiseSigma_ * gauss_(rng_);
  if (state_.shuntClosed) load += slot.model.shuntLoad;
  const double counts = slot.model.zeroCounts + load * slot.model.countsPerUnit;
  // Clamping comes before rounding, so the result fits 32 bits whatever the load.
  return static_cast<std::int32_t>(
      std::llround(std::clamp(counts, -kFullScaleCounts, kFullScaleCounts)));
}

double Unit::mvvOf(double counts) const {
  return counts / kFullScaleCounts * state_.board.fullScaleMvv;
}

double Unit::calibrated(double counts) const {
  const SensorCalibration& cal = state_.activeSlot().calibration;
  const auto& p = cal.points;
  switch (cal.calType) {
    case kCalMvv:
    case kCalTwoPoint:
    case kCalShunt:
      return double{p[0].slope} * counts + p[0].intercept;
    case kCalSixPoint: {
      // The segment whose upper point lies above the counts, as the calibration was made.
      std::size_t segment = 4;
      // Six points make five segments, and the points must ascend in counts. A reading equal to a
      // segment's upper point belongs to the next segment. Readings below point 0 extend segment
      // 0, and those from point 4 upwards use segment 4.
      for (std::size_t k = 0; k < 4; ++k) {
        if (counts < p[k + 1].counts) {
          segment = k;
          break;
        }
      }
      return double{p[segment].slope} * counts + p[segment].intercept;
    }
    default:
      return mvvOf(counts);
  }
}

// Takes the reading in both forms, each with its own tare already removed, and picks one by output
// unit. Percent is relative to a base in the calibration unit: 25 with a base of 50 gives 50, and
// a zero base gives 0 instead of dividing.
float Unit::toOutput(double value, double mvv) const {
  const SensorSlot& slot = state_.activeSlot();
  const std::uint8_t unit = slot.setup.units;
  if (unit == kMvv || slot.calibration.calType == kCalNone) return static_cast<float>(mvv);
  if (unit == kPercent)
    return slot.setup.perCentBase != 0 ? static_cast<float>(value / slot.setup.perCentBase * 100.0)
                                       : 0.0f;
  return static_cast<float>(convertUnits(value, slot.calibration.calUnit, unit));
}

double Unit::filteredCounts(std::int32_t counts) {
  history_.push_back(counts);
  while (history_.size() > kMaxFilter) history_.pop_front();
  // The history keeps up to 128 readings whatever the filter setting, so a larger filter can use
  // older ones at once. Until enough exist, the average covers what there is: with a filter of 4,
  // readings 100 and 104 give 102. The push above keeps n at 1 or more.
  const std::size_t window =
      std::clamp<std::size_t>(state_.activeSlot().setup.filter, 1, kMaxFilter);
  const std::size_t n = std::min(window, history_.size());
  double sum = 0;
  for (std::size_t i = history_.size() - n; i < history_.size(); ++i) sum += history_[i];
  return sum / static_cast<double>(n);
}

Unit::Measurement Unit::sample(Clock::time_point now) {
  Measurement m;
  m.counts = rawCounts(now);
  const double filtered = filteredCounts(m.counts);

  const double value = calibrated(filtered) - tareValue_;
  const double mvv = mvvOf(filtered) - tareMvv_;
  if (peakValleyEnabled_) {
    // The first sample after a reset seeds both extremes. Starting from 0 instead would leave the
    // peak at 0 for readings of -5 and -3, where it must be -3.
    if (!peakValleyValid_) {
      peak_ = valley_ = value;
      peakMvv_ = valleyMvv_ = mvv;
      peakValleyValid_ = true;
    } else {
      peak_ = std::max(peak_, value);
      valley_ = std::min(valley_, value);
      peakMvv_ = std::max(peakMvv_, mvv);
      valleyMvv_ = std::min(valleyMvv_, mvv);
    }
  }
  m.output = toOutput(value, mvv);
  return m;
}

void Unit::tare(Clock::time_point now) {
  // The tare takes the filtered reading, as the readings that follow are filtered too.
  const double counts = filteredCounts(rawCounts(now));
  // Both tares come from the untared reading, so taring twice replaces the old zero and does not
  // add to it.
  tareValue_ = calibrated(counts);
  tareMvv_ = mvvOf(counts);
  resetPeakValley();
}

void Unit::resetPeakValley() {
  peakValleyValid_ = false;
  peak_ = valley_ = peakMvv_ = valleyMvv_ = 0;
}

// Peaks are stored in the calibration unit and converted here, so a changed output unit also
// applies to a peak already held.
float Unit::peakOutput() const {
  return toOutput(peak_, peakMvv_);
}

float Unit::valleyOutput() const {
  return toOutput(valley_, valleyMvv_);
}

void Unit::latchSample(Clock::time_point now) {
  latched_ = sample(now).output;
}

std::optional<float> Unit::takeLatchedSample() {
  auto value = latched_;
  latched_.reset();
  return value;
}

void Unit::startStream(StreamKind kind, std::uint8_t selector, std::uint16_t count,
                       Clock::time_point now) {
  stream_ = Stream{};
  stream_.kind = kind;
  stream_.selector = selector;
  stream_.remaining = count;
  stream_.start = now;
}

void Unit::stopStream() {
  stream_ = Stream{};
}

Clock::time_point Unit::nextSampleDue() const {
  const std::uint8_t rate = state_.board.sampleRate == 0 ? 120 : state_.board.sampleRate;
  const auto period = std::chrono::duration<double>(1.0 / rate);
  return stream_.start +
         std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(stream_.index));
}

// Only the index moves, so a counted stream still delivers its full count. At 120 samples per
// second with no tolerance, a stream at index 0 that is 20 ms late moves on to index 3, due at 25
// ms.
void Unit::skipMissedSamples(Clock::time_point now, Clock::duration tolerance) {
  while (stream_.kind != StreamKind::None && nextSampleDue() + tolerance < now) ++stream_.index;
}

std::optional<Packet> Unit::nextStreamPacket() {
  if (stream_.kind == StreamKind::None) return std::nullopt;
  const Clock::time_point due = nextSampleDue();
  ++stream_.index;

  // Temperature compensation pauses the readings for one sample every `period` samples,
  // unless the readings are suspended.
  if (state_.settings.tempCompMode != 0 && !state_.tempCompSuspended &&
      state_.settings.tempCompPeriod > 0 &&
      ++stream_.sinceCompensation > state_.settings.tempCompPeriod) {
    // With a period of 3, three readings go out and the fourth deadline passes empty. The pause
    // uses up a deadline but not the remaining count, so nullopt here does not mean the stream has
    // ended.
    stream_.sinceCompensation = 0;
    return std::nullopt;
  }

  // Sampling at the deadline, not at the time of the call, keeps late calls from distorting the
  // load curve.
  const Measurement m = sample(due);
  Packet packet =
      stream_.kind == StreamKind::Counts
          ? makePacket(address(), 0x80, stream_.selector, static_cast<std::uint32_t>(m.counts))
          : makePacket(address(), 0x82, stream_.selector, toBcd(m.output));
  // This must follow makePacket, since stopStream() wipes the selector and kind. Testing for 0
  // first keeps an endless stream from wrapping its counter.
  if (stream_.remaining > 0 && --stream_.remaining == 0) stopStream();
  return packet;
}

void Unit::selectSensor(std::uint8_t index) {
  state_.settings.activeSensor = static_cast<std::uint8_t>(index % 3);
  history_.clear();
  // The old tare is in the previous slot's calibration unit and means nothing for the new one.
  tareValue_ = tareMvv_ = 0;
  resetPeakValley();
}

void Unit::updateAutoId() {
  state_.autoIdState = 0;
  if (state_.settings.autoIdMode != 1) return;
  const auto& tag = state_.attachedTag;
  // Slots start with zero tags too, so without this return an unplugged sensor would match one of
  // them.
  if (std::all_of(tag.begin(), tag.end(), [](std::uint8_t b) { return b == 0; })) return;
  for (std::uint8_t i = 0; i < 3; ++i) {
    if (state_.sensors[i].tag == tag) {
      // Selecting the slot that is already active would needlessly discard its tare and filter
      // history.
      if (state_.settings.activeSensor != i) selectSensor(i);
      state_.autoIdState = 1;
      return;
    }
  }
}

void Unit::powerCycle() {
  stopStream();
  state_.calibrationMode = 0;
  state_.boardCalibrationMode = false;
  state_.shuntClosed = false;
  // Values written without the save flag are lost here, because the saved set overwrites the ones
  // in effect.
  FactoryData& f = state_.factory;
  f.dacPosGain = f.savedDacPosGain;
  f.dacNegGain = f.savedDacNegGain;
  f.dacOffset = f.savedDacOffset;
}

void Unit::resetFlash() {
  for (auto& slot : state_.sensors) {
    // The model is copied out first because the next line resets the whole slot, including its
    // tag.
    const SensorModel model = slot.model;
    slot = SensorSlot{};
    slot.model = model;
  }
  const std::uint32_t serial = state_.settings.serialNumber;
  state_.settings = UnitSettings{};
  state_.settings.serialNumber = serial;
  state_.calibrationMode = 0;
  tareValue_ = tareMvv_ = 0;
  resetPeakValley();
}

}  // namespace sim

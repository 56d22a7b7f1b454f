/*
 * Applies the configured faults to single bytes in both directions and makes the random bytes of a
 * flood. Heard() and Transmit() both go through Pass() and share its generator, so a run repeats
 * only when the calls for the two directions come in the same order. What is left of the box's
 * bytes goes on to the wrapped line, which is held by reference and must outlive this object.
 */
#include "sim/line_noise.h"

namespace sim {

namespace {

constexpr std::uint32_t kMillion = 1'000'000;

// The flood's own sequence, apart from the faults' one of the same seed.
constexpr std::uint32_t kGarbageSeedOffset = 0x9E3779B9;

}  // namespace

NoisyLine::NoisyLine(BoxLine& line, const LineNoise& noise)
    : line_(line), noise_(noise), faults_(noise.seed), garbage_(noise.seed + kGarbageSeedOffset) {}

void NoisyLine::SetNoise(const LineNoise& noise) {
  const bool reseed = noise.seed != noise_.seed;
  noise_ = noise;
  if (reseed) {
    faults_.seed(noise.seed);
    garbage_.seed(noise.seed + kGarbageSeedOffset);
  }
}

std::optional<std::uint8_t> NoisyLine::Heard(std::uint8_t byte) {
  return Pass(byte, Direction::kPcToBox);
}

std::vector<std::uint8_t> NoisyLine::Garbage(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(garbage_() & 0xFF);
  return bytes;
}

void NoisyLine::Transmit(const std::vector<std::uint8_t>& bytes) {
  if (noise_.garble_ppm == 0 && noise_.mute_ppm == 0 && noise_.flip_ppm == 0) {
    line_.Transmit(bytes);
    return;
  }
  std::vector<std::uint8_t> sent;
  sent.reserve(bytes.size());
  for (std::uint8_t byte : bytes) {
    if (const std::optional<std::uint8_t> passed = Pass(byte, Direction::kBoxToPc)) {
      sent.push_back(*passed);
    }
  }
  // When every byte was muted, the line is not called at all.
  if (!sent.empty()) line_.Transmit(sent);
}

std::optional<std::uint8_t> NoisyLine::Pass(std::uint8_t byte, Direction direction) {
  if (noise_.garble_ppm == 0 && noise_.mute_ppm == 0 && noise_.flip_ppm == 0) return byte;
  // One draw decides the byte's fate, so that the chances add up as given.
  const std::uint32_t draw = faults_() % kMillion;
  // The chances become upper bounds laid end to end. With garble 1000, mute 500 and flip 200 the
  // bounds are 1000, 1500 and 1700: a draw of 1200 mutes, 1600 flips, and 1700 or more leaves the
  // byte alone.
  const auto garble = static_cast<std::uint32_t>(noise_.garble_ppm);
  const auto mute = garble + static_cast<std::uint32_t>(noise_.mute_ppm);
  const auto flip = mute + static_cast<std::uint32_t>(noise_.flip_ppm);
  const bool to_box = direction == Direction::kPcToBox;
  if (draw < garble) {
    // Another byte, never the same one.
    const auto other = static_cast<std::uint8_t>(byte ^ (1 + faults_() % 255));
    Count(to_box ? &LineFaultCounts::garbled_to_box : &LineFaultCounts::garbled_to_pc);
    return other;
  }
  if (draw < mute) {
    Count(to_box ? &LineFaultCounts::muted_to_box : &LineFaultCounts::muted_to_pc);
    return std::nullopt;
  }
  if (draw < flip) {
    Count(to_box ? &LineFaultCounts::flipped_to_box : &LineFaultCounts::flipped_to_pc);
    return static_cast<std::uint8_t>(byte ^ (1u << (faults_() % 8)));
  }
  return byte;
}

void NoisyLine::Count(std::int64_t LineFaultCounts::*field) const {
  if (noise_.counts) ++((*noise_.counts).*field);
}

}  // namespace sim

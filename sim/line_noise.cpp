/*
 * Puts seeded faults between the box and its line. Bytes in both directions go through Pass, which
 * makes at most one kind of fault per byte; what the box sends is collected again and handed to
 * the wrapped line in one call. Late ACKs and stray frames are only decided here, and the caller
 * acts on the answer. These decisions all draw from one generator, so the order of calls is part
 * of what a seed reproduces, while flood bytes come from a second one.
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
  // Compared before noise_ is overwritten, or a new seed would go unseen.
  const bool reseed = noise.seed != noise_.seed;
  noise_ = noise;
  if (reseed) {
    faults_.seed(noise.seed);
    garbage_.seed(noise.seed + kGarbageSeedOffset);
  }
}

NoisyLine::Passed NoisyLine::Heard(std::uint8_t byte) { return Pass(byte, Direction::kPcToBox); }

bool NoisyLine::LateAck() { return Chance(noise_.late_ack_ppm, &LineFaultCounts::late_acks); }

bool NoisyLine::StrayFrame() {
  return Chance(noise_.stray_frame_ppm, &LineFaultCounts::stray_frames);
}

std::vector<std::uint8_t> NoisyLine::Garbage(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(garbage_() & 0xFF);
  return bytes;
}

void NoisyLine::Transmit(const std::vector<std::uint8_t>& bytes) {
  // Without byte faults the bytes go on unchanged and no number is drawn.
  if (Quiet()) {
    line_.Transmit(bytes);
    return;
  }
  std::vector<std::uint8_t> sent;
  sent.reserve(bytes.size() + 1);
  for (std::uint8_t byte : bytes) {
    const Passed passed = Pass(byte, Direction::kBoxToPc);
    sent.insert(sent.end(), passed.bytes, passed.bytes + passed.count);
  }
  // When every byte was lost, the line isn't called at all.
  if (!sent.empty()) line_.Transmit(sent);
}

// Looks at the byte faults only; late ACKs and stray frames don't go through Pass.
bool NoisyLine::Quiet() const {
  return noise_.garble_ppm == 0 && noise_.mute_ppm == 0 && noise_.flip_ppm == 0 &&
         noise_.double_ppm == 0;
}

bool NoisyLine::Chance(int ppm, std::int64_t LineFaultCounts::*field) {
  // A chance of 0 returns before the draw, so a fault that is off doesn't shift the sequence for
  // the others. With 250000, draws 0 to 249999 count as a hit.
  if (ppm <= 0 || faults_() % kMillion >= static_cast<std::uint32_t>(ppm)) return false;
  Count(field);
  return true;
}

NoisyLine::Passed NoisyLine::Pass(std::uint8_t byte, Direction direction) {
  Passed passed;
  passed.bytes[0] = byte;
  passed.count = 1;
  if (Quiet()) return passed;
  // One draw decides the byte's fate, so that the chances add up as given.
  const std::uint32_t draw = faults_() % kMillion;
  // Each bound adds to the one before: garble 1000, mute 500 and flip 200 give draws 0-999,
  // 1000-1499 and 1500-1699. Higher draws leave the byte alone if double is 0.
  const auto garble = static_cast<std::uint32_t>(noise_.garble_ppm);
  const auto mute = garble + static_cast<std::uint32_t>(noise_.mute_ppm);
  const auto flip = mute + static_cast<std::uint32_t>(noise_.flip_ppm);
  const auto twice = flip + static_cast<std::uint32_t>(noise_.double_ppm);
  const bool to_box = direction == Direction::kPcToBox;
  if (draw < garble) {
    // Another byte, never the same one.
    passed.bytes[0] = static_cast<std::uint8_t>(byte ^ (1 + faults_() % 255));
    Count(to_box ? &LineFaultCounts::garbled_to_box : &LineFaultCounts::garbled_to_pc);
  } else if (draw < mute) {
    Count(to_box ? &LineFaultCounts::muted_to_box : &LineFaultCounts::muted_to_pc);
    // The byte is still in bytes[0]; only count says that it is lost.
    passed.count = 0;
  } else if (draw < flip) {
    Count(to_box ? &LineFaultCounts::flipped_to_box : &LineFaultCounts::flipped_to_pc);
    // A second draw picks the bit: bit 3 turns 0x41 into 0x49.
    passed.bytes[0] = static_cast<std::uint8_t>(byte ^ (1u << (faults_() % 8)));
  } else if (draw < twice) {
    Count(to_box ? &LineFaultCounts::doubled_to_box : &LineFaultCounts::doubled_to_pc);
    passed.bytes[1] = byte;
    passed.count = 2;
  }
  return passed;
}

void NoisyLine::Count(std::int64_t LineFaultCounts::*field) const {
  // The counters are optional and lie outside this object, which is why a const method can raise
  // them.
  if (noise_.counts) ++((*noise_.counts).*field);
}

}  // namespace sim

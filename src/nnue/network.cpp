/*
 * Turns the bytes of a network file into a Network. fromFile vets the path and its size, reads the
 * whole file into memory and hands it to fromBytes, which alone knows the format. There the header
 * fields, the exact size and the checksum are settled before the arrays are allocated, so the
 * decoding that follows needs no bounds checks. One cursor walks the body, which ties the order of
 * the reads to the file's layout.
 */
#include "nnue/network.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

namespace ostrel::nnue {

namespace {

// Built from single bytes, lowest first, so neither the host's byte order nor the alignment of `p`
// matters. The widening before each shift keeps a high top byte out of signed overflow.
std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::int16_t readI16(const std::uint8_t* p) { return std::int16_t(std::uint16_t(p[0] | p[1] << 8)); }

// Larger than any valid network: anything bigger is refused before it is read.
constexpr std::size_t LargestFile = networkFileSize(MaxHidden, MaxBuckets);

}  // namespace

// The multiplication wraps modulo 2^32, which the hash relies on. An empty span gives the starting
// value.
std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint32_t h = 2166136261u;
  for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// Has to stay the counterpart of allocateAligned: memory from the aligned operator new[] may only
// go back through the aligned delete.
void AlignedFree::operator()(std::int16_t* p) const { ::operator delete[](p, std::align_val_t(64)); }

// The values start out uninitialised, so the caller must fill all of them. 65 values take 130
// bytes, rounded up to 192.
AlignedArray allocateAligned(std::size_t count) {
  const std::size_t bytes = (count * sizeof(std::int16_t) + 63) / 64 * 64;
  return AlignedArray(static_cast<std::int16_t*>(::operator new[](bytes, std::align_val_t(64))));
}

std::shared_ptr<const Network> Network::fromBytes(std::span<const std::uint8_t> bytes, std::string& error) {
  if (bytes.size() < HeaderSize) {
    error = "too short for a network header (" + std::to_string(bytes.size()) + " bytes)";
    return nullptr;
  }
  const std::uint8_t* h = bytes.data();
  if (std::memcmp(h, "OSNN", 4) != 0) {
    error = "not a network file (wrong magic)";
    return nullptr;
  }
  const std::uint32_t version = readU32(h + 4), inputs = readU32(h + 8), hidden = readU32(h + 12),
                      buckets = readU32(h + 16), activation = readU32(h + 20), qa = readU32(h + 24),
                      qb = readU32(h + 28), scale = readU32(h + 32), flags = readU32(h + 36);
  auto fail = [&error](std::string text) {
    error = std::move(text);
    return nullptr;
  };
  if (version != FormatVersion) return fail("unsupported network version " + std::to_string(version));
  if (inputs != Inputs) return fail("unsupported input count " + std::to_string(inputs));
  if (hidden < MinHidden || hidden > MaxHidden || hidden % HiddenStep != 0)
    return fail("hidden width " + std::to_string(hidden) + " out of range");
  if (buckets < 1 || buckets > MaxBuckets)
    return fail("output bucket count " + std::to_string(buckets) + " out of range");
  if (activation > 1) return fail("unknown activation " + std::to_string(activation));
  if (qa != QA || qb != QB) return fail("unsupported quantisation " + std::to_string(qa) + "/" + std::to_string(qb));
  if (flags != 0) return fail("unknown flags " + std::to_string(flags));
  // With both dimensions in range the sum cannot overflow. A width of 64 with one bucket gives
  // 98760 bytes. Demanding equality is what keeps every read below inside `bytes`.
  const std::size_t expected = networkFileSize(int(hidden), int(buckets));
  if (bytes.size() != expected)
    return fail("file size " + std::to_string(bytes.size()) + " does not match the header (" +
                std::to_string(expected) + " expected)");
  // The last four bytes hold the checksum itself and stay out of the hash.
  const std::size_t body = bytes.size() - 4;
  if (fnv1a(bytes.first(body)) != readU32(h + body)) return fail("checksum mismatch");

  std::shared_ptr<Network> net(new Network());
  const int H = int(hidden), B = int(buckets);
  net->hidden_ = H;
  net->buckets_ = B;
  // 32 / B rounded up, so never zero. With 8 buckets it is 4, and 32 men land in bucket 30 / 4 =
  // 7, the last one.
  net->bucketDivisor_ = (32 + B - 1) / B;
  net->activation_ = Activation(activation);
  net->scale_ = scale;
  const char* text = reinterpret_cast<const char*>(h + 40);
  // The text may fill all 20 bytes with no terminating zero, hence the bounded length.
  net->description_.assign(text, strnlen(text, 20));

  const std::uint8_t* p = h + HeaderSize;
  // Moves the shared cursor `p` on, so the calls below must keep their order.
  auto readArray = [&p](std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, p += 2) out[i] = readI16(p);
  };
  net->featureWeights_ = allocateAligned(std::size_t(Inputs) * H);
  readArray(net->featureWeights_.get(), std::size_t(Inputs) * H);
  net->featureBias_ = allocateAligned(H);
  readArray(net->featureBias_.get(), H);
  net->outputWeights_ = allocateAligned(std::size_t(B) * 2 * H);
  readArray(net->outputWeights_.get(), std::size_t(B) * 2 * H);
  for (int b = 0; b < B; ++b, p += 4) net->outputBias_[b] = std::int32_t(readU32(p));
  // A single weight outside -128..128 clears the flag for the whole network: 128 * 255 = 32640
  // fits, 129 * 255 = 32895 does not.
  bool clipped = true;
  for (std::size_t i = 0; i < std::size_t(B) * 2 * H; ++i)
    clipped = clipped && std::abs(net->outputWeights_[i]) * QA <= 32767;
  net->outputWeightsClipped_ = clipped;
  return net;
}

std::shared_ptr<const Network> Network::fromFile(const std::string& path, std::string& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    error = "cannot open " + path;
    return nullptr;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = path + " is not a regular file";
    return nullptr;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    error = "cannot read " + path;
    return nullptr;
  }
  if (size > LargestFile) {
    error = "file size " + std::to_string(size) + " larger than any network";
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  // An empty file passes the read and is then refused by fromBytes as too short. One that shrinks
  // after its size was taken fails here.
  std::vector<std::uint8_t> bytes(size);
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
    error = "cannot read " + path;
    return nullptr;
  }
  return fromBytes(bytes, error);
}

}  // namespace ostrel::nnue

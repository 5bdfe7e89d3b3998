/*
 * Turns packed training positions into network inputs, evaluates them in float and in integer
 * arithmetic, and moves networks between memory and disk. The index lists from extractFeatures
 * drive both FloatNetwork::forward and QuantisedNetwork::evaluate, which share the feature
 * numbering, the bucket choice and the order of perspectives: side to move first, opponent second.
 * For saving, quantise feeds writeNetwork, which stores the bytes built by networkImage;
 * readNetwork, parseNetwork and dequantise lead back. Writer and parser each spell out the layout,
 * so a change to one needs the same change in the other.
 */
#include "training/network.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ostrel::training {

namespace {

// Magic 4, nine 32-bit words 36, description 20 and a closing zero word 4 make 64 bytes.
constexpr std::size_t HeaderSize = 64;
constexpr std::size_t DescriptionSize = 20;

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Going through uint16_t lets the shift work on the two's complement bits: -2 is written as FE FF.
void put16(std::vector<unsigned char>& out, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  out.push_back(static_cast<unsigned char>(u));
  out.push_back(static_cast<unsigned char>(u >> 8));
}
// Each byte is widened to unsigned before its shift; left as an int, a top byte of 128 or more
// would reach the sign bit.
std::uint32_t get32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::int16_t get16(const unsigned char* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

std::uint32_t fnv1a(const unsigned char* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// Each bucket has 2 * hidden output weights of two bytes, hence the 4. For hidden 256 and 1
// bucket: 64 + 393216 + 512 + 1024 + 4 + 4 = 394824, the last 4 being the checksum.
std::size_t imageSize(std::size_t hidden, std::size_t buckets) {
  return HeaderSize + 2 * Inputs * hidden + 2 * hidden + 4 * buckets * hidden + 4 * buckets + 4;
}

// Rounds halves away from zero, so 0.5 at factor 255 is 127.5 and gives 128. The clamp is
// symmetric: -32768 is not produced.
std::int16_t quantiseTo16(float v, int factor) {
  return static_cast<std::int16_t>(std::clamp<long>(std::lround(v * float(factor)), -32767, 32767));
}

}  // namespace

// A perspective's own men take 0..383 and the other side's 384..767, 64 per type. Black's view
// flips the ranks, so both sides see their own men alike: a White pawn on e2 (12) is 12 for White
// and 384 + 52 = 436 for Black, and a Black pawn on e7 (52) is 12 for Black. The piece must not be
// empty, or the type part goes negative.
int featureIndex(Color perspective, Piece piece, Square sq) {
  const Color c = pieceColor(piece);
  const int type = pieceType(piece) - 1;
  return (c == perspective ? 0 : 384) + 64 * type + (perspective == White ? sq : sq ^ 56);
}

// The width is 32 / buckets rounded up. With 8 buckets it is 4: 2 to 5 men give bucket 0, and 32
// men give 30 / 4 = 7.
int outputBucket(int men, int buckets) {
  const int width = (32 + buckets - 1) / buckets;
  return std::min(buckets - 1, (men - 2) / width);
}

bool extractFeatures(const PackedPosition& p, Features& out, bool mirrorFiles) {
  const Square flip = mirrorFiles ? 7 : 0;
  const int count = std::popcount(p.occupied);
  // The upper limit keeps n inside the nibbles of pieces and the index lists, both made for 32
  // men; the lower one suits outputBucket, which subtracts 2.
  if (count < 2 || count > 32 || p.result > WhiteWins) return false;
  int n = 0;
  for (Bitboard b = p.occupied; b; b &= b - 1, ++n) {
    // Mirroring changes only the square, h1 (7) becoming a1 (0). n still follows the stored order,
    // by which the nibble is found: man 5 is the high nibble of pieces[2].
    const Square sq = std::countr_zero(b) ^ flip;
    const Piece piece = (p.pieces[n / 2] >> (4 * (n % 2))) & 0xF;
    const PieceType type = pieceType(piece);
    // Earlier men may already be in out when this returns false, so its contents must not be used
    // then.
    if (type == Empty || type > King) return false;
    out.index[White][n] = static_cast<std::uint16_t>(featureIndex(White, piece, sq));
    out.index[Black][n] = static_cast<std::uint16_t>(featureIndex(Black, piece, sq));
  }
  out.count = n;
  out.men = n;
  out.sideToMove = (p.flags & BlackToMove) ? Black : White;
  return true;
}

void FloatNetwork::resize(int h, int b) {
  hidden = h;
  buckets = b;
  featureWeights.assign(std::size_t(Inputs) * h, 0.0f);
  featureBias.assign(std::size_t(h), 0.0f);
  outputWeights.assign(std::size_t(b) * 2 * h, 0.0f);
  outputBias.assign(std::size_t(b), 0.0f);
}

std::size_t FloatNetwork::parameterCount() const {
  return featureWeights.size() + featureBias.size() + outputWeights.size() + outputBias.size();
}

// On return the accumulators hold the sums before clamping, with the side to move in the first
// half.
float FloatNetwork::forward(const Features& f, float* accumulators) const {
  std::vector<float> local;
  if (!accumulators) {
    local.resize(std::size_t(2) * hidden);
    accumulators = local.data();
  }
  const Color order[2] = {f.sideToMove, opponent(f.sideToMove)};
  const int b = outputBucket(f.men, buckets);
  const float* w = &outputWeights[std::size_t(b) * 2 * hidden];
  float out = outputBias[b];
  for (int side = 0; side < 2; ++side) {
    float* acc = accumulators + side * hidden;
    std::copy(featureBias.begin(), featureBias.end(), acc);
    for (int i = 0; i < f.count; ++i) {
      const float* row = &featureWeights[std::size_t(f.index[order[side]][i]) * hidden];
      for (int h = 0; h < hidden; ++h) acc[h] += row[h];
    }
    for (int h = 0; h < hidden; ++h) {
      const float a = std::clamp(acc[h], 0.0f, 1.0f);
      out += (activation == SCReLU ? a * a : a) * w[side * hidden + h];
    }
  }
  return out;
}

// Adds up in 64 bits so that the sum stays exact, and reports where narrower types would fail: an
// accumulator outside int16 or a running sum outside int32.
int QuantisedNetwork::evaluate(const Features& f, bool* overflow) const {
  const Color order[2] = {f.sideToMove, opponent(f.sideToMove)};
  const int b = outputBucket(f.men, buckets);
  const std::int16_t* w = &outputWeights[std::size_t(b) * 2 * hidden];
  std::int64_t sum = 0;
  bool wide = false;
  std::vector<std::int32_t> acc(static_cast<std::size_t>(hidden));
  for (int side = 0; side < 2; ++side) {
    for (int h = 0; h < hidden; ++h) acc[h] = featureBias[h];
    for (int i = 0; i < f.count; ++i) {
      const std::int16_t* row = &featureWeights[std::size_t(f.index[order[side]][i]) * hidden];
      for (int h = 0; h < hidden; ++h) acc[h] += row[h];
    }
    for (int h = 0; h < hidden; ++h) {
      wide |= acc[h] < -32768 || acc[h] > 32767;
      const std::int64_t a = std::clamp(acc[h], 0, QA);
      sum += (activation == SCReLU ? a * a : a) * w[side * hidden + h];
      wide |= sum < INT32_MIN || sum > INT32_MAX;
    }
  }
  if (overflow) *overflow = wide;
  // a * a carries QA twice, so SCReLU divides once to reach the QA * QB scale of the bias. One
  // slot with a = 255 and weight 64 gives 4161600 / 255 = 16320; at scale 64 and no bias the
  // result is 64, a float output of 1.0. Both divisions truncate toward zero.
  const std::int64_t out = activation == SCReLU ? sum / QA + outputBias[b] : sum + outputBias[b];
  return static_cast<int>(out * scale / (QA * QB));
}

QuantisedNetwork quantise(const FloatNetwork& net, const std::string& description) {
  QuantisedNetwork q;
  q.hidden = net.hidden;
  q.buckets = net.buckets;
  q.activation = net.activation;
  q.scale = net.scale;
  q.description = description.substr(0, DescriptionSize - 1);  // keeps a NUL for C readers
  for (float v : net.featureWeights) q.featureWeights.push_back(quantiseTo16(v, QA));
  for (float v : net.featureBias) q.featureBias.push_back(quantiseTo16(v, QA));
  for (float v : net.outputWeights) q.outputWeights.push_back(quantiseTo16(v, QB));
  // The bias is added to products of an activation and an output weight, so it carries both
  // factors.
  for (float v : net.outputBias) q.outputBias.push_back(static_cast<std::int32_t>(std::lround(v * QA * QB)));
  return q;
}

FloatNetwork dequantise(const QuantisedNetwork& q) {
  FloatNetwork net;
  net.activation = q.activation;
  net.scale = q.scale;
  // Has to precede the copies, since back takes its length from the target vector.
  net.resize(q.hidden, q.buckets);
  auto back = [](const auto& from, std::vector<float>& to, float factor) {
    for (std::size_t i = 0; i < to.size(); ++i) to[i] = float(from[i]) / factor;
  };
  back(q.featureWeights, net.featureWeights, float(QA));
  back(q.featureBias, net.featureBias, float(QA));
  back(q.outputWeights, net.outputWeights, float(QB));
  back(q.outputBias, net.outputBias, float(QA * QB));
  return net;
}

std::vector<unsigned char> networkImage(const QuantisedNetwork& net) {
  std::vector<unsigned char> out;
  out.reserve(imageSize(std::size_t(net.hidden), std::size_t(net.buckets)));
  for (char c : {'O', 'S', 'N', 'N'}) out.push_back(static_cast<unsigned char>(c));
  for (std::uint32_t v :
       {1u, std::uint32_t(Inputs), std::uint32_t(net.hidden), std::uint32_t(net.buckets),
        std::uint32_t(net.activation), std::uint32_t(QA), std::uint32_t(QB), std::uint32_t(net.scale), 0u})
    put32(out, v);
  for (std::size_t i = 0; i < DescriptionSize; ++i)
    out.push_back(i < net.description.size() ? static_cast<unsigned char>(net.description[i]) : 0);
  put32(out, 0);
  for (std::int16_t v : net.featureWeights) put16(out, v);
  for (std::int16_t v : net.featureBias) put16(out, v);
  for (std::int16_t v : net.outputWeights) put16(out, v);
  for (std::int32_t v : net.outputBias) put32(out, static_cast<std::uint32_t>(v));
  // The hash covers everything before it, header included, so it is appended last.
  put32(out, fnv1a(out.data(), out.size()));
  return out;
}

bool writeNetwork(const std::string& path, const QuantisedNetwork& net, std::string& error) {
  const std::vector<unsigned char> image = networkImage(net);
  // Through a temporary file, so that a failed write leaves no half network.
  const std::string temporary = path + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f && std::fwrite(image.data(), 1, image.size(), f) == image.size();
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // because buffered bytes may only be written out here.
  if (f) ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove(temporary.c_str());
    error = "cannot write " + path;
  }
  return ok;
}

bool parseNetwork(const unsigned char* data, std::size_t size, QuantisedNetwork& out, std::string& error) {
  // Has to come first: the checks below read the header and the last four bytes without testing
  // bounds again.
  if (size < HeaderSize + 4) {
    error = "too short for a network";
    return false;
  }
  if (std::memcmp(data, "OSNN", 4) != 0 || get32(data + 4) != 1) {
    error = "not a version 1 network (magic or version)";
    return false;
  }
  const std::uint32_t hidden = get32(data + 12), buckets = get32(data + 16), activation = get32(data + 20);
  if (get32(data + 8) != Inputs || get32(data + 24) != QA || get32(data + 28) != QB || get32(data + 36) != 0) {
    error = "unsupported inputs, QA, QB or flags";
    return false;
  }
  if (hidden < 64 || hidden > 2048 || hidden % 64 || buckets < 1 || buckets > 16 || activation > SCReLU) {
    error = "hidden size, bucket count or activation out of range";
    return false;
  }
  if (size != imageSize(hidden, buckets)) {
    error = "size does not match the header";
    return false;
  }
  if (fnv1a(data, size - 4) != get32(data + size - 4)) {
    error = "bad checksum";
    return false;
  }
  // out is touched only from here on, so a refused image leaves it unchanged.
  out.hidden = int(hidden);
  out.buckets = int(buckets);
  out.activation = Activation(activation);
  out.scale = int(get32(data + 32));
  const char* text = reinterpret_cast<const char*>(data + 40);
  out.description.assign(text, strnlen(text, DescriptionSize));
  const unsigned char* p = data + HeaderSize;
  // p moves on with each call, so the calls must follow the order in which networkImage wrote the
  // arrays.
  auto take16 = [&](std::vector<std::int16_t>& v, std::size_t n) {
    v.resize(n);
    for (std::size_t i = 0; i < n; ++i, p += 2) v[i] = get16(p);
  };
  take16(out.featureWeights, std::size_t(Inputs) * hidden);
  take16(out.featureBias, hidden);
  take16(out.outputWeights, std::size_t(buckets) * 2 * hidden);
  out.outputBias.resize(buckets);
  for (std::uint32_t i = 0; i < buckets; ++i, p += 4) out.outputBias[i] = static_cast<std::int32_t>(get32(p));
  return true;
}

bool readNetwork(const std::string& path, QuantisedNetwork& out, std::string& error) {
  struct stat st;
  // Only regular files pass, because st_size is used as the number of bytes to read.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a readable file";
    return false;
  }
  std::vector<unsigned char> image(static_cast<std::size_t>(st.st_size));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // An empty file passes here, with zero bytes asked for and read, and is then refused by
  // parseNetwork as too short.
  const bool read = f && std::fread(image.data(), 1, image.size(), f) == image.size();
  if (f) std::fclose(f);
  if (!read) {
    error = path + ": read failed";
    return false;
  }
  if (!parseNetwork(image.data(), image.size(), out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace ostrel::training

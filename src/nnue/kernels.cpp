/*
 * Does the network's arithmetic on 16-bit rows: it builds accumulator values by adding and
 * subtracting feature rows, then clips, weights and sums them into one scaled score. The row
 * functions use compiler vector types of a width fixed at build time, while outputSum picks an
 * intrinsics version or the portable one. Sums wrap instead of saturating, so the order of
 * additions does not change a result. No loop handles a remainder: width must be a multiple of 64.
 */
#include "nnue/kernels.h"

#include <algorithm>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace ostrel::nnue::kernels {

namespace {

// The widest vector the build has, through the compiler's vector types (a
// type wider than the hardware's would be split through memory). Unsigned,
// so that sums wrap as the hardware's 16-bit adds do. Accessed through
// pointers of an unaligned, aliasing type: helper functions taking or
// returning vectors would change the ABI between builds, which GCC warns
// about.
#if defined(__AVX512BW__)
constexpr int VectorBytes = 64;
#elif defined(__AVX2__)
constexpr int VectorBytes = 32;
#else
constexpr int VectorBytes = 16;
#endif
typedef std::uint16_t Lanes __attribute__((vector_size(VectorBytes), aligned(2), may_alias));
// 32, 16 or 8 values per vector, so a block of 64 takes 2, 4 or 8 vectors.
constexpr int LaneCount = VectorBytes / 2;
// A refresh sums its rows into 64 values at a time, held in registers.
constexpr int TileVectors = 64 / LaneCount;

inline const Lanes& at(const std::int16_t* p) { return *reinterpret_cast<const Lanes*>(p); }
inline Lanes& at(std::int16_t* p) { return *reinterpret_cast<Lanes*>(p); }

// Fixed counts keep every row pointer in a register and make one pass.
template <int Added, int Removed>
void updateFixed(std::int16_t* dst, const std::int16_t* src, const std::int16_t* const* added,
                 const std::int16_t* const* removed, int width) {
  // Pointers beyond the fixed counts stay null; the matching `if constexpr` removes the line that
  // would read them.
  const std::int16_t* a0 = Added > 0 ? added[0] : nullptr;
  const std::int16_t* a1 = Added > 1 ? added[1] : nullptr;
  const std::int16_t* r0 = Removed > 0 ? removed[0] : nullptr;
  const std::int16_t* r1 = Removed > 1 ? removed[1] : nullptr;
  for (int i = 0; i < width; i += LaneCount) {
    Lanes v = at(src + i);
    // A wrap on the way does no harm if the final value fits: 30000 + 5000 reads as -30536 in 16
    // bits, and subtracting 4000 gives 31000.
    if constexpr (Added > 0) v += at(a0 + i);
    if constexpr (Added > 1) v += at(a1 + i);
    if constexpr (Removed > 0) v -= at(r0 + i);
    if constexpr (Removed > 1) v -= at(r1 + i);
    // The block is stored after all its reads, so dst may be the same array as src. The fallback
    // in update depends on this.
    at(dst + i) = v;
  }
}

}  // namespace

void sumRows(std::int16_t* dst, const std::int16_t* bias, const std::int16_t* const* rows, int count, int width) {
  for (int base = 0; base < width; base += TileVectors * LaneCount) {
    // Bias and all rows are summed for one block before it is stored, so dst is written once per
    // block instead of once per row. With no rows, dst becomes the bias.
    Lanes tile[TileVectors];
    for (int k = 0; k < TileVectors; ++k) tile[k] = at(bias + base + k * LaneCount);
    for (int r = 0; r < count; ++r)
      for (int k = 0; k < TileVectors; ++k) tile[k] += at(rows[r] + base + k * LaneCount);
    for (int k = 0; k < TileVectors; ++k) at(dst + base + k * LaneCount) = tile[k];
  }
}

void update(std::int16_t* dst, const std::int16_t* src, const std::int16_t* const* added, int addedCount,
            const std::int16_t* const* removed, int removedCount, int width) {
  // The key is unique while both counts are at most 2: one added and two removed, a capture, gives
  // 5; castling gives 8. Larger counts would collide, as 0 added and 4 removed also gives 4.
  switch (addedCount * 3 + removedCount) {
    case 1 * 3 + 1: updateFixed<1, 1>(dst, src, added, removed, width); return;
    case 1 * 3 + 2: updateFixed<1, 2>(dst, src, added, removed, width); return;
    case 2 * 3 + 2: updateFixed<2, 2>(dst, src, added, removed, width); return;
    // Nothing changed, as after a null move, but the values must still be copied to the new slot.
    case 0: updateFixed<0, 0>(dst, src, added, removed, width); return;
    default: break;
  }
  // Other combinations copy first and then change dst in place, one row at a time. Advancing the
  // pointer array by k makes row k the first row updateFixed sees.
  updateFixed<0, 0>(dst, src, added, removed, width);
  for (int k = 0; k < addedCount; ++k) updateFixed<1, 0>(dst, dst, added + k, removed, width);
  for (int k = 0; k < removedCount; ++k) updateFixed<0, 1>(dst, dst, added, removed + k, width);
}

std::int32_t outputSumPortable(const std::int16_t* us, const std::int16_t* them, const std::int16_t* weights,
                               int width, Activation activation) {
  // Unsigned, so that an overflowing sum wraps as the 32-bit SIMD lanes do.
  std::uint32_t sum = 0;
  const std::int16_t* halves[2] = {us, them};
  for (int side = 0; side < 2; ++side) {
    const std::int16_t* acc = halves[side];
    // The weights hold 2 * width values, the half for `us` first.
    const std::int16_t* w = weights + side * width;
    for (int i = 0; i < width; ++i) {
      const std::int32_t c = acc[i] < 0 ? 0 : acc[i] > QA ? QA : acc[i];
      // c * c * w stays within 32 bits for any 16-bit weight.
      const std::int32_t term = activation == Activation::SCReLU ? c * c * w[i] : c * w[i];
      sum += std::uint32_t(term);
    }
  }
  return std::int32_t(sum);
}

#if defined(__AVX512BW__)

namespace {

std::int32_t outputSumSimd(const std::int16_t* us, const std::int16_t* them, const std::int16_t* weights, int width,
                           bool squared) {
  const __m512i zero = _mm512_setzero_si512(), qa = _mm512_set1_epi16(QA);
  __m512i sum0 = zero, sum1 = zero;
  const std::int16_t* halves[2] = {us, them};
  for (int side = 0; side < 2; ++side) {
    const std::int16_t* acc = halves[side];
    const std::int16_t* w = weights + side * width;
    for (int i = 0; i < width; i += 64) {
      const __m512i c0 = _mm512_min_epi16(_mm512_max_epi16(_mm512_loadu_si512(acc + i), zero), qa);
      const __m512i c1 = _mm512_min_epi16(_mm512_max_epi16(_mm512_loadu_si512(acc + i + 32), zero), qa);
      const __m512i w0 = _mm512_loadu_si512(w + i), w1 = _mm512_loadu_si512(w + i + 32);
      if (squared) {
        // mullo keeps only the low 16 bits of c * w, and madd multiplies by c and adds
        // neighbouring pairs into 32-bit lanes. For c = 100 and w = 50 that is 5000, then 500000.
        // With w = 400 the first product, 40000, would wrap to -25536, so this path needs clipped
        // weights.
        sum0 = _mm512_add_epi32(sum0, _mm512_madd_epi16(_mm512_mullo_epi16(c0, w0), c0));
        sum1 = _mm512_add_epi32(sum1, _mm512_madd_epi16(_mm512_mullo_epi16(c1, w1), c1));
      } else {
        sum0 = _mm512_add_epi32(sum0, _mm512_madd_epi16(c0, w0));
        sum1 = _mm512_add_epi32(sum1, _mm512_madd_epi16(c1, w1));
      }
    }
  }
  // Through memory: GCC 12 warns about its own 512-bit reduce and extract intrinsics.
  alignas(64) std::int32_t lanes[16];
  _mm512_store_si512(lanes, _mm512_add_epi32(sum0, sum1));
  // Unsigned addition wraps modulo 2^32 like the lanes, so the total equals the portable sum even
  // on overflow.
  std::uint32_t total = 0;
  for (std::int32_t v : lanes) total += std::uint32_t(v);
  return std::int32_t(total);
}

}  // namespace

// Settled by the compiler's target options, not by asking the processor at run time.
const char* simdName() { return "avx512"; }

#elif defined(__AVX2__)

namespace {

std::int32_t outputSumSimd(const std::int16_t* us, const std::int16_t* them, const std::int16_t* weights, int width,
                           bool squared) {
  const __m256i zero = _mm256_setzero_si256(), qa = _mm256_set1_epi16(QA);
  __m256i sum0 = zero, sum1 = zero;
  const std::int16_t* halves[2] = {us, them};
  for (int side = 0; side < 2; ++side) {
    const std::int16_t* acc = halves[side];
    const std::int16_t* w = weights + side * width;
    for (int i = 0; i < width; i += 32) {
      const __m256i* a = reinterpret_cast<const __m256i*>(acc + i);
      const __m256i* v = reinterpret_cast<const __m256i*>(w + i);
      const __m256i c0 = _mm256_min_epi16(_mm256_max_epi16(_mm256_loadu_si256(a), zero), qa);
      // The pointer type is 32 bytes wide, so a + 1 lies 16 values further on.
      const __m256i c1 = _mm256_min_epi16(_mm256_max_epi16(_mm256_loadu_si256(a + 1), zero), qa);
      const __m256i w0 = _mm256_loadu_si256(v), w1 = _mm256_loadu_si256(v + 1);
      if (squared) {
        // c * w fits in 16 bits for clipped weights; madd then multiplies by c again.
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(_mm256_mullo_epi16(c0, w0), c0));
        sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(_mm256_mullo_epi16(c1, w1), c1));
      } else {
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(c0, w0));
        sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(c1, w1));
      }
    }
  }
  const __m256i s = _mm256_add_epi32(sum0, sum1);
  // Folds eight lanes to four, then two, then one. Lanes 1 2 3 4 plus their swapped halves give 4
  // 6 4 6, and adding swapped neighbours gives 10 in the lowest lane.
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4E));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0xB1));
  return _mm_cvtsi128_si32(x);
}

}  // namespace

const char* simdName() { return "avx2"; }

#else

const char* simdName() { return "portable"; }

#endif

std::int32_t outputSum(const std::int16_t* us, const std::int16_t* them, const std::int16_t* weights, int width,
                       Activation activation, bool weightsClipped) {
#if defined(__AVX2__)
  // Without squaring, madd forms full 32-bit products, so any 16-bit weight will do. AVX-512
  // builds define __AVX2__ as well and take these branches with their own outputSumSimd.
  if (activation == Activation::CReLU) return outputSumSimd(us, them, weights, width, false);
  if (weightsClipped) return outputSumSimd(us, them, weights, width, true);
#else
  (void)weightsClipped;
#endif
  // Reached for squared activation with unclipped weights, and in builds without AVX2 for
  // everything.
  return outputSumPortable(us, them, weights, width, activation);
}

std::int32_t scaleOutput(std::int32_t sum, std::int32_t bias, std::uint32_t scale, Activation activation) {
  // Squaring leaves one more factor of QA in the sum than in the bias, so it is divided out first,
  // truncating towards zero. The 64-bit type keeps adding the bias from overflowing.
  const std::int64_t raw =
      activation == Activation::SCReLU ? std::int64_t(sum / QA) + bias : std::int64_t(sum) + bias;
  constexpr std::int64_t Limit = std::int64_t(1) << 30;
  // Usual networks stay within 64 bits; 128-bit division is far slower.
  std::int64_t out;
  // Here the product stays below 2^30 * 2^31 = 2^61. Outside these bounds raw and scale can each
  // come near 2^32, and their product near 2^64 would not fit, so the other branch multiplies in
  // 128 bits and limits the quotient before narrowing it.
  if (raw > -Limit && raw < Limit && scale < (std::uint32_t(1) << 31))
    out = raw * std::int64_t(scale) / (QA * QB);
  else
    out = std::int64_t(std::max<__int128>(-Limit, std::min<__int128>(Limit, __int128(raw) * scale / (QA * QB))));
  return std::int32_t(std::clamp(out, -Limit, Limit));
}

}  // namespace ostrel::nnue::kernels

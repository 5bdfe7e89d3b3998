#pragma once
// The arithmetic of the network on raw arrays of a width that is a multiple
// of 64. Accumulator updates use the compiler's vector types, which become
// whatever the build targets (SSE2 to AVX-512); the output layer has a
// hand-written AVX2 / AVX-512 version beside the portable one, and both give
// the same sum bit for bit (32-bit sums wrap alike).
#include <cstdint>

#include "nnue/network.h"

namespace ostrel::nnue::kernels {

// dst = src - removed rows + added rows, over `width` values. dst may be src.
void update(std::int16_t* dst, const std::int16_t* src, const std::int16_t* const* added, int addedCount,
            const std::int16_t* const* removed, int removedCount, int width);
// dst = bias + the sum of `count` rows: a refresh. Tiled so that each value
// is loaded and stored once, whatever the number of rows.
void sumRows(std::int16_t* dst, const std::int16_t* bias, const std::int16_t* const* rows, int count, int width);

// The output layer's weighted sum over both accumulators (the format's `sum`)
// for one bucket's 2 * width weights.
std::int32_t outputSumPortable(const std::int16_t* us, const std::int16_t* them, const std::int16_t* weights,
                               int width, Activation activation);
// The fastest version the build has; the squared activation's fast form
// needs clipped output weights and falls back to the portable one otherwise.
std::int32_t outputSum(const std::int16_t* us, const std::int16_t* them, const std::int16_t* weights, int width,
                       Activation activation, bool weightsClipped);
// Name of the SIMD version outputSum uses ("avx512", "avx2" or "portable").
const char* simdName();

// The bucket's bias and the scale applied to a sum: the score in engine
// units, saturated to +-2^30.
std::int32_t scaleOutput(std::int32_t sum, std::int32_t bias, std::uint32_t scale, Activation activation);

}  // namespace ostrel::nnue::kernels

#pragma once
// The arithmetic of the network on raw arrays. Accumulator updates are plain
// loops the compiler vectorises for whatever the build targets; the output
// layer has a hand-written AVX2 / AVX-512 version beside the portable one,
// and both give the same sum bit for bit (32-bit sums wrap alike).
#include <cstdint>

#include "nnue/network.h"

namespace ostrel::nnue::kernels {

// dst = src - removed rows + added rows, over `width` values. dst may be src.
void update(std::int16_t* dst, const std::int16_t* src, const std::int16_t* const* added, int addedCount,
            const std::int16_t* const* removed, int removedCount, int width);
// dst += row.
void addRow(std::int16_t* dst, const std::int16_t* row, int width);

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

#pragma once
// Material signatures: a side's `countWord` (4-bit counts of pawns, knights,
// bishops, rooks, queens and kings from the low bits up).
#include <cstdint>

namespace ostrel::sig {

constexpr std::uint32_t K = 0x100000, KP = 0x100001, KN = 0x100010, KB = 0x100100, K2N = 0x100020, K2B = 0x100200,
                        KBN = 0x100110, KR = 0x101000, KRN = 0x101010, KRB = 0x101100, KRBN = 0x101110,
                        K2R = 0x102000, KQ = 0x110000, KQN = 0x110010, KQB = 0x110100;

constexpr bool bareKing(std::uint32_t countWord) { return (countWord & 0xFFFFF) == 0; }
constexpr std::uint32_t withoutPawns(std::uint32_t countWord) { return countWord & 0x1FFFF0; }
constexpr int pawns(std::uint32_t countWord) { return int(countWord & 0xF); }
constexpr int knights(std::uint32_t countWord) { return int(countWord >> 4 & 0xF); }
constexpr int bishops(std::uint32_t countWord) { return int(countWord >> 8 & 0xF); }
constexpr int rooks(std::uint32_t countWord) { return int(countWord >> 12 & 0xF); }
constexpr int queens(std::uint32_t countWord) { return int(countWord >> 16 & 0xF); }

}  // namespace ostrel::sig

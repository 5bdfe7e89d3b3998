#pragma once
// Training positions on disk: a 32-byte header, then fixed-size records of
// 32 bytes, little-endian. Fixed records let a reader seek, count by file
// size and shuffle without parsing; a file whose body is not a whole number
// of records is refused (a run killed in the middle of a write).
//
//   header: char magic[4] "OSDG", u32 version 1, u32 recordSize 32,
//           u32 nodes per move, u64 seed, u64 reserved (0)
//   record: see PackedPosition
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/board.h"

namespace ostrel::training {

constexpr std::uint32_t DataVersion = 1;
constexpr std::size_t DataHeaderSize = 32;

struct DataHeader {
  std::uint32_t nodes = 0;
  std::uint64_t seed = 0;
};

// Result from White's side.
enum DataResult : std::uint8_t { BlackWins = 0, Drawn = 1, WhiteWins = 2 };

enum DataFlags : std::uint8_t {
  BlackToMove = 1,
  // Castling rights: bits 1..4 (White king side, queen side, Black king side, queen side).
  CastleShift = 1,
  GameStart = 1 << 5,  // the first recorded position of its game
  KnownFlags = 0x3F,
};

// One position. Men in square order (a1 first): the set bits of `occupied`
// name the squares, `pieces` their men, four bits each (low nibble first),
// as the engine's Piece code (colour * 8 + type, pawn 1 .. king 6).
struct PackedPosition {
  std::uint64_t occupied;
  std::uint8_t pieces[16];
  std::int16_t score;  // search score for the side to move, 1/128 pawn
  std::uint8_t result;
  std::uint8_t flags;
  std::uint8_t epSquare;  // 64: none
  std::uint8_t fiftyMoves;
  std::uint16_t fullMove;
};
static_assert(sizeof(PackedPosition) == 32, "records are 32 bytes on disk");

// The men of one record, checked.
struct UnpackedPosition {
  int count = 0;
  Square squares[32];
  Piece men[32];
  Color sideToMove = White;
  int castling = 0;  // bits as in DataFlags, shifted down
  Square epSquare = InvalidSquare;
  int fiftyMoves = 0;
  int fullMove = 1;
  int score = 0;
  int result = Drawn;
  bool gameStart = false;
};

PackedPosition packPosition(const Board& board, int fullMove, int score, int result, bool gameStart);
// False with a reason for a record no position could give (bad men, kings,
// pawns on the last ranks, unknown flags or result).
bool unpackPosition(const PackedPosition& p, UnpackedPosition& out, std::string& error);
// FEN of a checked record (castling, en passant, counters as stored).
std::string positionFen(const UnpackedPosition& u);

// Appends records to a new file; the header is written on open.
class DataWriter {
 public:
  DataWriter() = default;
  ~DataWriter();
  DataWriter(const DataWriter&) = delete;
  DataWriter& operator=(const DataWriter&) = delete;

  bool open(const std::string& path, const DataHeader& header, std::string& error);
  bool write(const PackedPosition* records, std::size_t count, std::string& error);
  bool close(std::string& error);

 private:
  std::FILE* file_ = nullptr;
};

// Appends a whole file's records after checking the header and size; each
// record is checked as it is used (unpackPosition).
bool readDataFile(const std::string& path, DataHeader& header, std::vector<PackedPosition>& records,
                  std::string& error);
// Header and record count only.
bool probeDataFile(const std::string& path, DataHeader& header, std::uint64_t& records, std::string& error);

}  // namespace ostrel::training

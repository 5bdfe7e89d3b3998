/*
 * Reads and writes files of packed training positions: a fixed header followed by records of equal
 * size. packPosition squeezes a board into a record, and unpackPosition checks a record before
 * expanding it, after which positionFen can write it as text. DataWriter is used in the order
 * open, write, close. Both readers go through the same header check, which derives the number of
 * records from the file size. Failures are returned as false with a message.
 */
#include "training/datafile.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace ostrel::training {

namespace {

constexpr char Magic[4] = {'O', 'S', 'D', 'G'};

// Lowest byte first, independent of the host, so the header reads the same everywhere.
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t get32(const unsigned char* p) {
  std::uint32_t v = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one.
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
std::uint64_t get64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Checks the header and leaves the file at the first record, which readDataFile relies on. The
// header and record count are set only on success.
bool readHeader(std::FILE* f, const std::string& path, DataHeader& header, std::uint64_t& records,
                std::string& error) {
  struct stat st;
  // The record count comes from the file size, which is meaningful for a regular file but not for
  // a pipe.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  unsigned char h[DataHeaderSize];
  // A full header read here also means that the subtraction of its size below does not wrap
  // around.
  if (std::fread(h, 1, sizeof h, f) != sizeof h) {
    error = path + ": too short for a header";
    return false;
  }
  if (std::memcmp(h, Magic, 4) != 0) {
    error = path + ": not a training data file (bad magic)";
    return false;
  }
  if (get32(h + 4) != DataVersion) {
    error = path + ": unsupported version " + std::to_string(get32(h + 4));
    return false;
  }
  // Records are read straight into PackedPosition, so a file with another record size cannot be
  // used.
  if (get32(h + 8) != sizeof(PackedPosition) || get64(h + 24) != 0) {
    error = path + ": bad header (record size or reserved field)";
    return false;
  }
  const std::uint64_t body = std::uint64_t(st.st_size) - DataHeaderSize;
  // A remainder means that the last record is incomplete, as after an interrupted write.
  if (body % sizeof(PackedPosition) != 0) {
    error = path + ": truncated (body of " + std::to_string(body) + " bytes is not a whole number of records)";
    return false;
  }
  header.nodes = get32(h + 12);
  header.seed = get64(h + 16);
  records = body / sizeof(PackedPosition);
  return true;
}

}  // namespace

// Stores the occupied squares as a bit set and the men as 4-bit codes in the order of those bits,
// lowest square first. The score must fit 16 bits, as it is cast without a check.
PackedPosition packPosition(const Board& board, int fullMove, int score, int result, bool gameStart) {
  PackedPosition p;
  // The codes are merged in with OR, so they must start at zero. unpackPosition also requires the
  // unused ones to be zero.
  std::memset(&p, 0, sizeof p);
  p.occupied = board.allOccupied;
  int n = 0;
  for (Bitboard b = board.allOccupied; b; b &= b - 1, ++n) {
    const Piece piece = board.squares[std::countr_zero(b)];
    // Two men share a byte, the earlier in the low half: man 2 goes to the low half of byte 1 and
    // man 3 to its high half.
    p.pieces[n / 2] |= static_cast<std::uint8_t>(piece << (4 * (n % 2)));
  }
  p.score = static_cast<std::int16_t>(score);
  p.result = static_cast<std::uint8_t>(result);
  // Bits 0 to 3 stand for K, Q, k and q, the order in which positionFen reads them.
  int castling = 0;
  if (canCastleKingside(board.castleStatus[White])) castling |= 1;
  if (canCastleQueenside(board.castleStatus[White])) castling |= 2;
  if (canCastleKingside(board.castleStatus[Black])) castling |= 4;
  if (canCastleQueenside(board.castleStatus[Black])) castling |= 8;
  p.flags = static_cast<std::uint8_t>((board.sideToMove == Black ? BlackToMove : 0) | castling << CastleShift |
                                      (gameStart ? GameStart : 0));
  // The board keeps the square of the pawn that just moved two; the record
  // keeps the square it passed, as FEN does.
  const Square passed = board.sideToMove == White ? board.enPassantSq + 8 : board.enPassantSq - 8;
  // 64 marks the absence of an en passant square; the computed square is then ignored. With White
  // to move and a black pawn on e5 (36), the record holds e6 (44).
  p.epSquare = static_cast<std::uint8_t>(board.enPassantSq == InvalidSquare ? 64 : passed);
  // Larger counts are held at 255, since wrapping would turn 256 into 0.
  p.fiftyMoves = static_cast<std::uint8_t>(std::min(board.fiftyMoveCount, 255));
  p.fullMove = static_cast<std::uint16_t>(std::clamp(fullMove, 1, 65535));
  return p;
}

// Checks the record while filling out, so after a false result out may be partly written and must
// not be used.
bool unpackPosition(const PackedPosition& p, UnpackedPosition& out, std::string& error) {
  const int count = std::popcount(p.occupied);
  // The limit of 32 also keeps the loop within the arrays of men and squares.
  if (count < 2 || count > 32) {
    error = "bad number of men";
    return false;
  }
  int kings[2] = {0, 0};
  int n = 0;
  for (Bitboard b = p.occupied; b; b &= b - 1, ++n) {
    const Square sq = std::countr_zero(b);
    const Piece piece = (p.pieces[n / 2] >> (4 * (n % 2))) & 0xF;
    const PieceType type = pieceType(piece);
    // Four bits can hold codes that are no man, so the type is checked before it is used further.
    if (type == Empty || type > King) {
      error = "bad man code";
      return false;
    }
    if (type == Pawn && (sq < 8 || sq >= 56)) {
      error = "pawn on the first or last rank";
      return false;
    }
    if (type == King) ++kings[pieceColor(piece)];
    out.squares[n] = sq;
    out.men[n] = piece;
  }
  // The codes after the last man must be zero, as packPosition leaves them. Anything else means
  // that the bit set and the codes do not belong together.
  for (int i = n; i < 32; ++i)
    if ((p.pieces[i / 2] >> (4 * (i % 2))) & 0xF) {
      error = "men beyond the occupied squares";
      return false;
    }
  if (kings[White] != 1 || kings[Black] != 1) {
    error = "not one king per side";
    return false;
  }
  // Unknown flag bits are refused rather than ignored.
  if (p.result > WhiteWins || (p.flags & ~KnownFlags) != 0) {
    error = "bad result or flags";
    return false;
  }
  out.count = n;
  out.sideToMove = (p.flags & BlackToMove) ? Black : White;
  out.castling = (p.flags >> CastleShift) & 0xF;
  if (p.epSquare != 64) {
    const int rank = p.epSquare / 8;
    // The passed square lies on the sixth rank (index 5) when White is to move and on the third
    // (index 2) when Black is.
    if (p.epSquare > 64 || rank != (out.sideToMove == White ? 5 : 2)) {
      error = "bad en passant square";
      return false;
    }
    out.epSquare = p.epSquare;
  } else {
    out.epSquare = InvalidSquare;
  }
  out.fiftyMoves = p.fiftyMoves;
  // A stored 0 is read as 1, the lowest move number a FEN uses.
  out.fullMove = p.fullMove ? p.fullMove : 1;
  out.score = p.score;
  out.result = p.result;
  out.gameStart = (p.flags & GameStart) != 0;
  return true;
}

// Expects a position that unpackPosition accepted, since the squares index the board without a
// check.
std::string positionFen(const UnpackedPosition& u) {
  Piece board[64] = {};
  for (int i = 0; i < u.count; ++i) board[u.squares[i]] = u.men[i];
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const Piece piece = board[rank * 8 + file];
      if (!piece) {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      const char letter = PieceLetters[pieceType(piece)];
      fen += pieceColor(piece) == White ? letter : char(letter - 'A' + 'a');
    }
    if (empty) fen += char('0' + empty);
    if (rank) fen += '/';
  }
  fen += u.sideToMove == White ? " w " : " b ";
  const char* rights = "KQkq";
  // The length before the rights tells afterwards whether a letter was added; if not, FEN wants a
  // dash.
  const std::size_t before = fen.size();
  for (int i = 0; i < 4; ++i)
    if (u.castling & (1 << i)) fen += rights[i];
  if (fen.size() == before) fen += '-';
  fen += ' ';
  fen += u.epSquare == InvalidSquare ? "-" : squareName(u.epSquare);
  fen += ' ' + std::to_string(u.fiftyMoves) + ' ' + std::to_string(u.fullMove);
  return fen;
}

// Closes a file that was left open but cannot report an error. Callers who need to know that the
// data was written must call close() themselves.
DataWriter::~DataWriter() {
  if (file_) std::fclose(file_);
}

// Replaces an existing file at the path. The header is flushed at once, so a full or read-only
// target shows up before positions are produced.
bool DataWriter::open(const std::string& path, const DataHeader& header, std::string& error) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = "cannot create " + path;
    return false;
  }
  unsigned char h[DataHeaderSize] = {};
  std::memcpy(h, Magic, 4);
  put32(h + 4, DataVersion);
  put32(h + 8, sizeof(PackedPosition));
  put32(h + 12, header.nodes);
  put64(h + 16, header.seed);
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h || std::fflush(file_) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool DataWriter::write(const PackedPosition* records, std::size_t count, std::string& error) {
  // Records go out as they lie in memory: the format is little-endian, as is x86-64.
  if (std::fwrite(records, sizeof(PackedPosition), count, file_) != count || std::fflush(file_) != 0) {
    // The file may then hold part of the batch, which the size check in readHeader detects if a
    // record was cut.
    error = "write failed";
    return false;
  }
  return true;
}

// The pointer is cleared even on failure, because fclose must not be called twice on the same
// file. A second close, or one without an open file, returns false.
bool DataWriter::close(std::string& error) {
  const bool ok = file_ && std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok) error = "close failed";
  return ok;
}

// Reads only the header, so the record count of a large file is cheap to get.
bool probeDataFile(const std::string& path, DataHeader& header, std::uint64_t& records, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  const bool ok = readHeader(f, path, header, records, error);
  std::fclose(f);
  return ok;
}

bool readDataFile(const std::string& path, DataHeader& header, std::vector<PackedPosition>& records,
                  std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::uint64_t count = 0;
  bool ok = readHeader(f, path, header, count, error);
  if (ok) {
    // New records are added behind those already in the vector, so several files can be gathered
    // by repeated calls.
    const std::size_t start = records.size();
    records.resize(start + count);
    if (std::fread(records.data() + start, sizeof(PackedPosition), count, f) != count) {
      // Takes back the added space, so a failed read leaves the earlier records as they were.
      records.resize(start);
      error = path + ": read failed";
      ok = false;
    }
  }
  std::fclose(f);
  return ok;
}

}  // namespace ostrel::training

/*
 * Checks that packed positions survive the way from board to record to file and back, and that
 * damaged input is turned away. One test packs boards, writes them, and compares what it reads and
 * unpacks with the same FENs. Another cuts or alters the bytes of a good file and expects both the
 * reader and the probe to fail. The last edits fields of a good record in memory, so
 * unpackPosition alone has to refuse it. DataWriter is used in the order open, write, close, and a
 * file is read only after the close.
 */
#include "training/datafile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/process.h"
#include "core/attacks.h"

namespace ostrel::training {
namespace {

using test::TempDir;

// Cuts a FEN after its en passant field, which drops the two counters. With just four fields the
// last search gives npos, and substr then returns the whole string.
std::string fourFields(const std::string& fen) {
  std::size_t end = 0;
  for (int i = 0; i < 4; ++i) end = fen.find(' ', end + 1);
  return fen.substr(0, end);
}

// Positions with each kind of state a record keeps: side, castling rights,
// en passant squares on both sides, the fifty-move count, few and many men.
const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
    "rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b Kq d3 0 3",
    "r3k2r/8/8/8/8/8/8/R3K2R b Qk - 0 1",
    "8/8/4k3/8/8/3K4/8/8 w - - 0 1",
};

TEST(DataFile, RecordsRoundTripThroughAFile) {
  initSliderTables();
  TempDir dir;
  std::vector<PackedPosition> written;
  int score = -700;
  for (const char* fen : Fens) {
    Board board;
    ASSERT_TRUE(board.setFromFen(fen)) << fen;
    // The record is not yet appended, so written.size() is its index: the counts run 0, 20, 40,
    // 60, 80 and the results 0, 1, 2, 0, 1.
    board.fiftyMoveCount = int(written.size()) * 20;
    // The score is raised before it is packed, giving -389, -78, 233, 544 and 855, so both signs
    // go through the file.
    written.push_back(packPosition(board, 12, score += 311, int(written.size() % 3), written.empty()));
  }
  DataWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(dir.file("d.bin"), DataHeader{6000, 0x123456789ABCULL}, error)) << error;
  ASSERT_TRUE(writer.write(written.data(), written.size(), error)) << error;
  ASSERT_TRUE(writer.close(error)) << error;

  DataHeader header;
  std::vector<PackedPosition> read;
  ASSERT_TRUE(readDataFile(dir.file("d.bin"), header, read, error)) << error;
  EXPECT_EQ(header.nodes, 6000u);
  EXPECT_EQ(header.seed, 0x123456789ABCULL);
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    UnpackedPosition u;
    ASSERT_TRUE(unpackPosition(read[i], u, error)) << error;
    Board board;
    board.setFromFen(Fens[i]);
    // The counters are left out because the packed board had its fifty-move count replaced and its
    // move number given as 12; they are checked on their own below.
    EXPECT_EQ(fourFields(positionFen(u)), fourFields(board.fen()));
    EXPECT_EQ(u.score, -700 + 311 * int(i + 1));
    EXPECT_EQ(u.result, int(i % 3));
    EXPECT_EQ(u.gameStart, i == 0);
    EXPECT_EQ(u.fullMove, 12);
    EXPECT_EQ(u.fiftyMoves, int(i) * 20);
  }
}

// Every way a file can be wrong gives a message, never a crash or records.
TEST(DataFile, DamagedFilesAreRefused) {
  initSliderTables();
  TempDir dir;
  Board board;
  const PackedPosition record = packPosition(board, 1, 0, Drawn, true);
  std::string error;
  {
    DataWriter writer;
    ASSERT_TRUE(writer.open(dir.file("good.bin"), DataHeader{100, 1}, error));
    ASSERT_TRUE(writer.write(&record, 1, error));
    ASSERT_TRUE(writer.close(error));
  }
  std::ifstream in(dir.file("good.bin"), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One header and one record. The cuts below at 20 and 50 bytes fall inside the first and the
  // second.
  ASSERT_EQ(good.size(), 64u);
  auto patched = [&](std::size_t at, char c) {
    std::string s = good;
    s[at] = c;
    return s;
  };
  const struct {
    const char* name;
    std::string content;
    const char* message;
  } cases[] = {
      {"empty", "", "too short"},
      {"header only half", good.substr(0, 20), "too short"},
      {"truncated record", good.substr(0, 50), "truncated"},
      {"magic", patched(0, 'X'), "bad magic"},
      {"version", patched(4, 2), "version"},
      {"record size", patched(8, 16), "bad header"},
      {"reserved", patched(31, 1), "bad header"},
  };
  for (const auto& c : cases) {
    dir.write(c.name, c.content);
    DataHeader header;
    std::vector<PackedPosition> records;
    std::uint64_t count = 0;
    EXPECT_FALSE(readDataFile(dir.file(c.name), header, records, error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(records.empty()) << c.name;
    EXPECT_FALSE(probeDataFile(dir.file(c.name), header, count, error)) << c.name;
  }
  DataHeader header;
  std::vector<PackedPosition> records;
  // A directory exists but holds no bytes to parse, so it must be told apart by its own message.
  EXPECT_FALSE(readDataFile(dir.path(), header, records, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(readDataFile(dir.file("missing"), header, records, error));
}

TEST(DataFile, RecordsNoPositionCouldGiveAreRefused) {
  initSliderTables();
  Board board;
  const PackedPosition start = packPosition(board, 1, 0, Drawn, false);
  auto edit = [&](auto change) {
    PackedPosition p = start;
    change(p);
    return p;
  };
  // a1 is the first man (a white rook), e1 the fifth (the white king).
  const struct {
    const char* name;
    PackedPosition record;
  } cases[] = {
      {"no man code", edit([](PackedPosition& p) { p.pieces[0] &= 0xF0; })},
      {"code 7", edit([](PackedPosition& p) { p.pieces[0] = (p.pieces[0] & 0xF0) | 7; })},
      {"second white king", edit([](PackedPosition& p) { p.pieces[0] = (p.pieces[0] & 0xF0) | King; })},
      {"no white king", edit([](PackedPosition& p) { p.pieces[2] = (p.pieces[2] & 0xF0) | Queen; })},
      {"pawn on the first rank", edit([](PackedPosition& p) { p.pieces[0] = (p.pieces[0] & 0xF0) | Pawn; })},
      {"man past the occupied squares", edit([](PackedPosition& p) { p.occupied &= ~1ULL; })},
      {"one man", edit([](PackedPosition& p) { p.occupied = 16; })},
      {"result", edit([](PackedPosition& p) { p.result = 3; })},
      {"flags", edit([](PackedPosition& p) { p.flags |= 0x80; })},
      {"en passant on the wrong rank", edit([](PackedPosition& p) { p.epSquare = 20; })},
      {"en passant off the board", edit([](PackedPosition& p) { p.epSquare = 200; })},
  };
  UnpackedPosition u;
  std::string error;
  // The unedited record has to pass, or the refusals below would prove nothing about the edits.
  ASSERT_TRUE(unpackPosition(start, u, error)) << error;
  for (const auto& c : cases) EXPECT_FALSE(unpackPosition(c.record, u, error)) << c.name;
}

}  // namespace
}  // namespace ostrel::training

/*
 * Exercises the board through moves, position text and draw rules. A test usually sets up a
 * position from text or by playing moves, acts on it, and compares the state kept up move by move
 * with a second source: a copy rebuilt by setSecondaryVars, the position read back from its own
 * text, or a direct attack query. A move is taken back with the BoardState saved just before it
 * was made, so the save has to come first. The cannot-win rule is set by a free function, not per
 * board, so the test that installs one also clears it.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brute_moves.h"
#include "common/boards.h"
#include "core/board.h"

namespace ostrel {
namespace {

// Plays moves given as origin/destination text ("e2e4 e7e5 ..."); promotions to a queen.
void play(Board& b, const std::string& moves) {
  std::istringstream in(moves);
  std::string word;
  while (in >> word) {
    // The destination starts two characters into the word, so "e2e4" yields e2 (12) and e4 (28);
    // castling is written as the king's move, such as e1g1.
    const Move m = b.createMove(parseSquare(word.c_str()), parseSquare(word.c_str() + 2));
    // A failed ASSERT_ returns from play() alone; the calling test goes on with the moves played
    // so far.
    ASSERT_FALSE(isNullMove(m)) << word;
    ASSERT_TRUE(b.validMove(m)) << word << " in " << b.fen();
    b.doMove(m);
  }
}

Board after(const std::string& moves) {
  Board b;
  play(b, moves);
  return b;
}

using test::fromFen;

TEST(BoardHash, ReferenceCodes) {
  struct Case {
    const char* moves;
    std::uint64_t hash;
  } cases[] = {
      {"", 0xAE2FF225D5D007CFULL},
      {"e2e4", 0x35CDB3C841F44417ULL},
      {"e2e3", 0x4BBA930C43A72E32ULL},
      {"e2e4 c7c5", 0x8369895C5247FA27ULL},
      {"e2e4 e7e5 g1f3 b8c6 f1b5", 0x67018A4D66DE7F33ULL},
  };
  for (const Case& c : cases) {
    // The codes are fixed values, so a change to the hash keys or to what goes into the hash shows
    // up here even if the board still agrees with itself.
    const Board b = after(c.moves);
    EXPECT_EQ(b.hashCode, c.hash) << c.moves;
    // The same position read from FEN hashes alike.
    EXPECT_EQ(fromFen(b.fen()).hashCode, c.hash) << c.moves;
  }
  const Board start;
  EXPECT_EQ(start.pawnHash[White], 0x5333400749750CCDULL);
  EXPECT_EQ(start.pawnHash[Black], 0x32C2644897D4B573ULL);
  // No black pawn stands beside e4, so the double step leaves no en passant square.
  EXPECT_EQ(after("e2e4").enPassantSq, InvalidSquare);
}

TEST(BoardHash, CastledAndUnableToCastleHashAlike) {
  Board a = fromFen("4k3/8/8/8/8/8/8/4K3 w - -");
  const std::uint64_t unable = a.hashCode;
  a.setCastleStatus(CastledKingside, White);
  // Only a right that still exists enters the hash: castled and unable to castle both mean no
  // right, so the code stays the same.
  EXPECT_EQ(a.hashCode, unable);
  a.setCastleStatus(CastledQueenside, Black);
  EXPECT_EQ(a.hashCode, unable);
  a.setCastleStatus(CanCastleKingside, White);
  EXPECT_NE(a.hashCode, unable);
  EXPECT_TRUE(a.hashCode & SideBit);
}

TEST(BoardMoves, EnPassantSquareOnlyWithAnEnemyPawnBeside) {
  Board b = after("e2e4 d7d5 e4e5 f7f5");
  // The field holds the square of the pawn that can be taken, f5, while the FEN text names the
  // square behind it, f6.
  EXPECT_EQ(b.enPassantSq, 37);  // f5
  EXPECT_EQ(b.fen(), "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
  EXPECT_EQ(fromFen(b.fen()).hashCode, b.hashCode);
  // The capture removes the pawn behind the destination.
  play(b, "e5f6");
  EXPECT_EQ(b.squares[37], Empty);
  EXPECT_EQ(b.squares[45], makePiece(White, Pawn));
  EXPECT_EQ(b.material[Black].count(Pawn), 7);
  // A FEN field naming a square no pawn can capture on is read and ignored.
  EXPECT_EQ(fromFen("4k3/8/8/8/4P3/8/8/4K3 b - e3").enPassantSq, InvalidSquare);
  EXPECT_EQ(fromFen("4k3/8/8/8/3pP3/8/8/4K3 b - e3").enPassantSq, 28);
}

TEST(BoardMoves, CastleStatusUpdates) {
  struct Case {
    const char* fen;
    const char* moves;
    // Moving the king gives up both rights and moving a rook gives up its own side's; a rook that
    // takes a rook on its home corner, as h1h8 does, ends a right for both colours.
    CastleStatus white, black;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1", CastledKingside, CanCastleBoth},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8c8", CanCastleBoth, CastledQueenside},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1e2", CannotCastle, CanCastleBoth},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1a2", CanCastleKingside, CanCastleBoth},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq -", "a1a2", CannotCastle, CanCastleBoth},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "h1h8", CanCastleQueenside, CanCastleQueenside},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "a1a8", CanCastleKingside, CanCastleKingside},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Kq -", "h1h8", CannotCastle, CanCastleQueenside},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "h8h1", CanCastleQueenside, CanCastleQueenside},
  };
  for (const Case& c : cases) {
    Board b = fromFen(c.fen);
    play(b, c.moves);
    EXPECT_EQ(b.castleStatus[White], c.white) << c.fen << " " << c.moves;
    EXPECT_EQ(b.castleStatus[Black], c.black) << c.fen << " " << c.moves;
    // The copy works its hash out from scratch, which catches a castling change that doMove failed
    // to carry into the hash.
    Board fresh(b);
    fresh.setSecondaryVars();
    EXPECT_EQ(b.hashCode, fresh.hashCode) << c.fen << " " << c.moves;
  }
  Board b = fromFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  play(b, "a1b1 a8b8");
  EXPECT_EQ(b.fiftyMoveCount, 2);
  play(b, "e1g1");
  EXPECT_EQ(b.fiftyMoveCount, 0);
  EXPECT_EQ(b.squares[5], makePiece(White, Rook));
  EXPECT_EQ(b.kingSquare[White], 6);
}

TEST(BoardFen, CastlingFieldRoundTrip) {
  // clang-format off
  struct Case {
    const char* field;
    CastleStatus white, black;
  } cases[] = {
      {"KQkq", CanCastleBoth, CanCastleBoth},
      {"Kq", CanCastleKingside, CanCastleQueenside},
      {"Qk", CanCastleQueenside, CanCastleKingside},
      {"-", CannotCastle, CannotCastle},
      {"qK", CanCastleKingside, CanCastleQueenside},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string fen = std::string("r3k2r/8/8/8/8/8/8/R3K2R w ") + c.field + " -";
    const Board b = fromFen(fen);
    EXPECT_EQ(b.castleStatus[White], c.white) << c.field;
    EXPECT_EQ(b.castleStatus[Black], c.black) << c.field;
    const Board again = fromFen(b.fen());
    EXPECT_EQ(again.hashCode, b.hashCode);
    EXPECT_EQ(again.fen(), b.fen());
  }
  EXPECT_EQ(fromFen("r3k2r/8/8/8/8/8/8/R3K2R w Kq -").fen(), "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1");
  // A right whose rook has gone is dropped.
  EXPECT_EQ(fromFen("r3k3/8/8/8/8/8/8/R3K2R w KQkq -").castleStatus[Black], CanCastleQueenside);
}

TEST(BoardFen, GoodTextRoundTrips) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1",
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 1",
  };
  for (const char* fen : fens) EXPECT_EQ(fromFen(fen).fen(), fen);
  // Blanks around fields, upper-case side letter, missing counters and a short rank.
  EXPECT_EQ(fromFen("  4k3/8/8/8/8/8/8/4K3   B   -   -").fen(), "4k3/8/8/8/8/8/8/4K3 b - - 0 1");
  EXPECT_EQ(fromFen("4k/8/8/8/8/8/8/4K3 w - -").fen(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
}

TEST(BoardFen, CountersAreReadWrittenAndKeptByMoves) {
  struct Case {
    const char* fen;
    int fifty, number;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K2R w K - 57 80", 57, 80},
      {"4k3/8/8/8/8/8/8/4K2R b K -", 0, 1},
      {"4k3/8/8/8/8/8/8/4K2R b K - 12", 12, 1},
      {"4k3/8/8/8/8/8/8/4K2R w K - 3 0", 3, 1},  // a first move numbered 0
      {"4k3/8/8/8/8/8/8/4K2R w K - 9999 9999\r", 9999, 9999},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1", 0, 1},  // what follows is not read
  };
  for (const Case& c : cases) {
    const Board b = fromFen(c.fen);
    EXPECT_EQ(b.fiftyMoveCount, c.fifty) << c.fen;
    EXPECT_EQ(b.moveNumber, c.number) << c.fen;
    // The list starts with the position just read, whatever the clock says: the 57 earlier
    // half-moves are not known.
    EXPECT_EQ(b.repListLength(), 1) << c.fen;
    const Board again = fromFen(b.fen());
    EXPECT_EQ(again.fiftyMoveCount, c.fifty) << c.fen;
    EXPECT_EQ(again.moveNumber, c.number) << c.fen;
  }

  // Black's move advances the number, undo takes it back; the clock runs on
  // from the FEN's value, so the fifty-move rule sees it.
  Board b = fromFen("4k3/8/8/8/8/8/8/4K2R b K - 98 80");
  const BoardState before = b.state();
  const Move m = b.createMove(parseSquare("e8"), parseSquare("d7"));
  b.doMove(m);
  EXPECT_EQ(b.fen(), "8/3k4/8/8/8/8/8/4K2R w K - 99 81");
  play(b, "h1h2");
  EXPECT_EQ(b.fen(), "8/3k4/8/8/8/8/7R/4K3 b - - 100 81");
  int reps = 0;
  // The clock alone makes this a draw: 100 half-moves, of which 98 came from the text.
  EXPECT_EQ(b.isDraw(reps, 10), 1);
  b = fromFen("4k3/8/8/8/8/8/8/4K2R b K - 98 80");
  b.doMove(m);
  // The move and the saved state come from the earlier board; they fit because the same position
  // was read again.
  b.undoMove(m, before);
  EXPECT_EQ(b.fen(), "4k3/8/8/8/8/8/8/4K2R b K - 98 80");
}

TEST(BoardFen, BadTextFailsAndKeepsThePreviousPosition) {
  const char* bad[] = {
      "",
      "   ",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",           // no side
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",         // no castling field
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",    // no en passant field
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq -",  // bad letter
      "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",  // too many squares
      "rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq -",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -",   // bad side
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQxq -",   // bad castling letter
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e9",  // bad en passant square
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq 33",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq i3",
      "4k3/8/8/8/8/8/8/KK6 w - -",              // two kings of one colour
      "P3k3/8/8/8/8/8/8/4K3 w - -",             // pawn on the last rank
      "4k3/8/8/8/8/8/PPPPPPPP/QQQQKQQQ w - -",  // material no game reaches
      "4k3/8/8/8/8/8/8/4K3 w - \xff",
      "4k3/8/8/8/8/8/8/4K3 w - -x 0 1",  // en passant field runs on
      "4k3/8/8/8/8/8/8/4K3 w - e3e4 0 1",
      "4k3/8/8/8/8/8/8/4K3 w - - x 1",  // counters that are no numbers
      "4k3/8/8/8/8/8/8/4K3 w - - 0 y",
      "4k3/8/8/8/8/8/8/4K3 w - - -1 1",
      "4k3/8/8/8/8/8/8/4K3 w - - 0 +1",
      "4k3/8/8/8/8/8/8/4K3 w - - 3.5 1",
      "4k3/8/8/8/8/8/8/4K3 w - - 0 1x",
      "4k3/8/8/8/8/8/8/4K3 w - - 10000 1",  // beyond any game
      "4k3/8/8/8/8/8/8/4K3 w - - 0 99999999999",
  };
  for (const char* fen : bad) {
    Board b;
    // The board starts away from the initial position, so a parser that resets it before failing
    // is caught as well as one that writes half a position.
    play(b, "e2e4 e7e5");
    const Board before(b);
    EXPECT_FALSE(b.setFromFen(fen)) << fen;
    EXPECT_EQ(b.fen(), before.fen()) << fen;
    EXPECT_EQ(b.hashCode, before.hashCode) << fen;
    EXPECT_EQ(b.repListLength(), before.repListLength()) << fen;
  }
  // A NUL is a character like the others, not the end of the text: refused
  // inside the fields, passed over after the sixth like any other text.
  using namespace std::string_literals;
  Board b;
  // The s suffix makes a std::string with its full length; a plain literal would end at the first
  // NUL when converted.
  EXPECT_FALSE(b.setFromFen("4k3/8/8/8/8/8/8/4K3 w - - \0\0(b"s));
  EXPECT_FALSE(b.setFromFen("4k3/8/8/8/8/8/8/4K3\0 w - - 0 1"s));
  EXPECT_FALSE(b.setFromFen("4k3/8/8/8/8/8/8/4K3 w - - 5\0 1"s));
  EXPECT_FALSE(b.setFromFen("4k3/8/8/8/8/8/8/4K3 w - - 5 9\0"s));
  // The blank after 9 closes the sixth field, so the NUL that follows belongs to the text that is
  // not read.
  ASSERT_TRUE(b.setFromFen("4k3/8/8/8/8/8/8/4K3 w - - 5 9 \0(b"s));
  EXPECT_EQ(b.fen(), "4k3/8/8/8/8/8/8/4K3 w - - 5 9");
}

TEST(BoardFen, MissingKingIsAcceptedByFenButNotByReadBoard) {
  Board b;
  // setFromFen takes a board with one king and marks the other king's square invalid, whereas
  // readBoard demands a playable position and signals refusal through the stream's fail bit.
  EXPECT_TRUE(b.setFromFen("8/8/8/8/8/8/8/K7 w - -"));
  EXPECT_EQ(b.kingSquare[White], 0);
  EXPECT_EQ(b.kingSquare[Black], InvalidSquare);
  EXPECT_EQ(b.repListLength(), 1);

  Board r;
  play(r, "d2d4");
  const std::uint64_t before = r.hashCode;
  std::istringstream in("8/8/8/8/8/8/8/K7 w - -\n");
  r.readBoard(in);
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(r.hashCode, before);
}

TEST(BoardFen, OnlyPlayablePositionsComeInFromOutside) {
  // Placements the FEN reader already refuses are made on the squares.
  auto edited = [](const char* fen, const char* square, Piece piece) {
    Board b = fromFen(fen);
    b.squares[parseSquare(square)] = piece;
    // Squares are written directly here, so the values derived from them, such as the hash, have
    // to be worked out again before the board is used.
    b.setSecondaryVars();
    return b;
  };
  Board crowded = fromFen("4k3/8/8/8/8/8/8/4K3 w - -");
  for (const char* sq : {"a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3", "a4"})
    crowded.squares[parseSquare(sq)] = makePiece(White, Pawn);
  crowded.setSecondaryVars();
  Board many = fromFen("4k3/8/8/8/8/8/8/4K3 w - -");
  // Eight knights and eight pawns join the white king: 17 men, though the pawns alone are within
  // their limit.
  for (Square sq = 16; sq < 32; ++sq) many.squares[sq] = makePiece(White, sq < 24 ? Knight : Pawn);
  many.setSecondaryVars();
  struct Case {
    const char* what;
    Board board;
    bool playable;
  } cases[] = {
      {"start", Board(), true},
      {"in check itself", fromFen("4k3/8/8/8/8/8/8/4R1K1 b - -"), true},
      {"side not to move in check", fromFen("4k3/8/8/8/8/8/8/4R1K1 w - -"), false},
      {"kings side by side", fromFen("8/8/8/3kK3/8/8/8/8 w - -"), false},
      {"no black king", fromFen("8/8/8/8/8/8/8/K7 w - -"), false},
      {"no kings", fromFen("8/8/8/8/8/8/8/8 w - -"), false},
      {"two white kings", edited("4k3/8/8/8/8/8/8/4K3 w - -", "a1", makePiece(White, King)), false},
      {"pawn on the last rank", edited("4k3/8/8/8/8/8/8/4K3 w - -", "a8", makePiece(White, Pawn)), false},
      {"pawn on the first rank", edited("4k3/8/8/8/8/8/8/4K3 w - -", "a1", makePiece(Black, Pawn)), false},
      {"nine pawns", crowded, false},
      {"seventeen men", many, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(playablePosition(c.board), c.playable) << c.what;
    // readBoard and setPlayableFen refuse the same and keep what was there.
    Board b;
    play(b, "d2d4");
    const Board before(b);
    // The board travels as text, so a refusal may come from the FEN parser, as for nine pawns, or
    // from the playability check, as for kings side by side; the caller sees the same failure.
    std::istringstream in(c.board.fen() + "\n");
    b.readBoard(in);
    EXPECT_EQ(!in.fail(), c.playable) << c.what;
    EXPECT_EQ(setPlayableFen(b, c.board.fen()), c.playable) << c.what;
    if (!c.playable) {
      EXPECT_EQ(b.fen(), before.fen()) << c.what;
    }
  }
}

TEST(BoardFen, ReadEpdSplitsOperations) {
  std::istringstream in(
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - bm Bb5; id \"test 1\";  c0 a b ;\r\n"
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b - - id \"second\";\n"
      "4k3/8/8/8/8/8/8/4K3 w - - 12 40 bm Kd2;\n"
      "4k3/8/8/8/8/8/8/4K3 w - - 7\n"
      "not a position\n");
  Board b;
  EpdRecord rec;
  ASSERT_TRUE(b.readEpd(in, rec));
  // Semicolons end an operation; blanks around the operand go, inner ones and the quotes stay, and
  // the carriage return at the line's end makes no fourth entry.
  ASSERT_EQ(rec.operations.size(), 3u);
  EXPECT_EQ(rec.operations[0], std::make_pair(std::string("bm"), std::string("Bb5")));
  EXPECT_EQ(rec.operations[1], std::make_pair(std::string("id"), std::string("\"test 1\"")));
  EXPECT_EQ(rec.operations[2], std::make_pair(std::string("c0"), std::string("a b")));
  EXPECT_EQ(b.squares[21], makePiece(White, Knight));
  ASSERT_NE(rec.find("id"), nullptr);

  ASSERT_TRUE(b.readEpd(in, rec));
  EXPECT_EQ(b.sideToMove, Black);
  // The record is used again for the next line and must lose the three operations of the line
  // before.
  ASSERT_EQ(rec.operations.size(), 1u);
  EXPECT_EQ(*rec.find("id"), "\"second\"");

  // A FEN's counters before the operations are the counters.
  ASSERT_TRUE(b.readEpd(in, rec));
  EXPECT_EQ(b.fiftyMoveCount, 12);
  EXPECT_EQ(b.moveNumber, 40);
  ASSERT_EQ(rec.operations.size(), 1u);
  EXPECT_EQ(*rec.find("bm"), "Kd2");
  // One number after the en passant field is the half-move clock, and the move number falls back
  // to 1.
  ASSERT_TRUE(b.readEpd(in, rec));
  EXPECT_EQ(b.fiftyMoveCount, 7);
  EXPECT_EQ(b.moveNumber, 1);
  EXPECT_TRUE(rec.operations.empty());

  EXPECT_FALSE(b.readEpd(in, rec));
  EXPECT_EQ(rec.error, "Bad EPD record: FEN board description missing or invalid");
  EXPECT_TRUE(in.fail());
}

// The rule covers positions where no series of moves can mate. Bishops on opposite colours, knight
// against knight, knight against bishop and two knights against a bare king give 0, as a mate can
// still be set up there with the loser's help.
TEST(BoardRules, MaterialDraw) {
  // clang-format off
  struct Case {
    const char* fen;
    int draw;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - -", 1},
      {"4k3/8/8/8/8/8/8/3BK3 w - -", 1},      // K+B vs K
      {"4k3/8/8/8/8/8/8/3NK3 w - -", 1},
      {"3bk3/8/8/8/8/8/8/2B1K3 w - -", 1},    // bishops on d8 and c1: both dark
      {"2b1k3/8/8/8/8/8/8/2B1K3 w - -", 0},   // c8 light, c1 dark
      {"3nk3/8/8/8/8/8/8/3NK3 w - -", 0},
      {"3nk3/8/8/8/8/8/8/2B1K3 w - -", 0},
      {"4k3/8/8/8/8/8/4P3/4K3 w - -", 0},
      {"4k3/8/8/8/8/8/8/2NNK3 w - -", 0},
      {"4k3/8/8/8/8/8/8/3RK3 w - -", 0},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(fromFen(c.fen).materialDraw(), c.draw) << c.fen;
}

TEST(BoardRules, RepetitionsAndFiftyMoves) {
  Board b;
  play(b, "g1f3 g8f6 f3g1 f6g8");
  // The count is of earlier occurrences: four knight moves bring the start position back for the
  // second time, which is 1.
  EXPECT_EQ(b.repCount(), 1);
  int reps = -1;
  EXPECT_EQ(b.isDraw(reps, 5), 1);
  EXPECT_EQ(reps, 1);
  EXPECT_EQ(b.isDraw(reps, 1), 0);  // near the root one repetition is not enough
  // searchDraw wants two earlier occurrences, so it says no after the first return of the position
  // and yes after the second.
  EXPECT_EQ(b.searchDraw(), 0);
  play(b, "g1f3 g8f6 f3g1 f6g8");
  EXPECT_EQ(b.repCount(), 2);
  EXPECT_EQ(b.isDraw(reps, 1), 1);
  EXPECT_EQ(reps, 2);
  EXPECT_EQ(b.searchDraw(), 1);
  // A pawn move cuts the history short.
  play(b, "e2e4 e7e5");
  // The pawns cannot go back, so no earlier position can match.
  EXPECT_EQ(b.repCount(), 0);

  struct Case {
    const char* fen;
    int draw;
  } fifty[] = {
      {"7k/8/5QK1/8/8/8/8/8 b - -", 1},   // not in check
      {"7k/6Q1/6K1/8/8/8/8/8 b - -", 0},  // mated
      {"7k/6Q1/8/8/8/8/8/K7 b - -", 1},   // in check, can take the queen
  };
  for (const auto& c : fifty) {
    Board f = fromFen(c.fen);
    f.fiftyMoveCount = 100;
    // Mate on the board goes before the clock: the mated king gives 0, while a king that can take
    // the checking queen still gets the draw.
    EXPECT_EQ(f.isDraw(reps, 10), c.draw) << c.fen;
  }
}

TEST(BoardRules, VeryLongGamesKeepTheRecentHistory) {
  Board b;
  for (int i = 0; i < 400; ++i) play(b, "g1f3 g8f6 f3g1 f6g8");
  EXPECT_LE(b.repListLength(), RepListSize);
  EXPECT_EQ(b.repList[b.repListLength() - 1], b.hashCode);
  // The position has come up 400 times before, but the count is just 2, which already settles a
  // threefold repetition.
  EXPECT_EQ(b.repCount(), 2);
  play(b, "e2e4");
  const BoardState saved = b.state();
  const Move m = b.createMove(parseSquare("e7"), parseSquare("e5"));
  b.doMove(m);
  b.undoMove(m, saved);
  // After do and undo the last entry must again be the current position; a wrong length would make
  // later repetition counts compare with the wrong entries.
  EXPECT_EQ(b.repList[b.repListLength() - 1], b.hashCode);
}

TEST(BoardRules, CannotWinRuleIsAskedForTheStrongerSide) {
  static Color asked;
  static int calls;
  // Statics keep their value when the test is repeated in one process, so the count is set to zero
  // here.
  calls = 0;
  setCannotWinRule([](const Board&, Color stronger) {
    asked = stronger;
    ++calls;
    return true;
  });
  // The rule claims that the stronger side cannot win, so a board with an extra white pawn is a
  // draw for as long as the rule is installed.
  EXPECT_EQ(fromFen("4k3/8/8/8/8/8/4P3/4K3 w - -").searchDraw(), 1);
  EXPECT_EQ(asked, White);
  EXPECT_EQ(fromFen("4k3/4p3/8/8/8/8/8/4K3 w - -").searchDraw(), 1);
  EXPECT_EQ(asked, Black);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(fromFen("4k3/4p3/8/8/8/8/4P3/4K3 w - -").searchDraw(), 0);  // equal material: not asked
  EXPECT_EQ(calls, 2);
  // Cleared so that the other tests run without it; the last line shows that the same pawn ending
  // is then no draw.
  setCannotWinRule(nullptr);
  EXPECT_EQ(fromFen("4k3/8/8/8/8/8/4P3/4K3 w - -").searchDraw(), 0);
}

TEST(BoardRules, CheckQueriesAgreeWithAttackTestsInRandomGames) {
  const char* starts[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
      "3k4/1P6/8/2pP4/8/8/6p1/R3K3 w Q c6",
  };
  std::mt19937_64 rng(99);
  for (const char* fen : starts) {
    for (int game = 0; game < 30; ++game) {
      Board b = fromFen(fen);
      for (int ply = 0; ply < 100; ++ply) {
        // Noted before the move, because wasLegal is tested only for moves that do not start in
        // check.
        const bool inCheckBefore = b.inCheck();
        // Every pseudo-legal move: wasLegal (outside check) and givesCheck against the truth.
        const std::vector<Move> moves = bruteLegalMoves(b);
        // No moves means mate or stalemate, and the modulo below needs a non-empty list.
        if (moves.empty()) break;
        for (Move m : moves) {
          // Must be asked before doMove, as it judges a move still to be played.
          const int predicted = b.givesCheck(m);
          const BoardState saved = b.state();
          b.doMove(m);
          // doMove has passed the turn, so the side to move owns the king in question and its
          // opponent is the one who just moved.
          const int truth = b.anyAttacks(b.kingSquare[b.sideToMove], opponent(b.sideToMove));
          // A 2 means undecided; updateCheckStatus has to give the answer after the move instead.
          if (predicted != 2) {
            ASSERT_EQ(predicted, truth) << fen << " " << b.fen();
          }
          ASSERT_EQ(b.updateCheckStatus(m), truth) << b.fen();
          if (!inCheckBefore) {
            ASSERT_TRUE(b.wasLegal(m));
          }
          b.undoMove(m, saved);
        }
        b.doMove(moves[rng() % moves.size()]);
      }
    }
  }
}

TEST(BoardRules, WasLegalRejectsExposedKings) {
  struct Case {
    const char* fen;
    const char* move;
    int legal;
  } cases[] = {
      {"4k3/8/8/8/4r3/8/4N3/4K3 w - -", "e2c3", 0},  // pinned knight
      {"4k3/8/8/8/4r3/8/4R3/4K3 w - -", "e2e3", 1},  // rook moves along the pin
      {"4k3/8/8/8/4r3/8/4R3/4K3 w - -", "e2d2", 0},
      {"4k3/8/8/8/4r3/8/8/4K3 w - -", "e1e2", 0},   // king into the file
      {"8/8/8/KPp4r/8/8/8/7k w - c6", "b5c6", 0},   // en passant opens the rank
      {"8/8/8/KPpN3r/8/8/8/7k w - c6", "b5c6", 1},  // a knight still shields the king
      {"4k3/8/8/8/8/8/8/r3K3 w - -", "e1e2", 1},
      {"4k3/8/8/8/8/8/8/r3K3 w - -", "e1f1", 0},  // stays on the checking rank
  };
  for (const Case& c : cases) {
    Board b = fromFen(c.fen);
    const Move m = b.createMove(parseSquare(c.move), parseSquare(c.move + 2));
    // validMove accepts these moves even when they expose the king; that is found out by playing
    // the move and asking wasLegal.
    ASSERT_TRUE(b.validMove(m)) << c.fen << " " << c.move;
    b.doMove(m);
    EXPECT_EQ(b.wasLegal(m), c.legal) << c.fen << " " << c.move;
  }
}

TEST(BoardRules, GivesCheckUndecidedForCastlingAndQuietEnPassant) {
  Board castle = fromFen("5k2/8/8/8/8/8/8/4K2R w K -");
  const Move oo = castle.createMove(4, 6);
  EXPECT_EQ(oo, WhiteKingsideCastle);
  // With the rook landing on f1 this castling does check the king on f8, but givesCheck leaves it
  // open and returns 2.
  EXPECT_EQ(castle.givesCheck(oo), 2);

  Board ep = fromFen("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
  const Move exd6 = ep.createMove(parseSquare("e5"), parseSquare("d6"));
  EXPECT_EQ(kindOf(exd6), EnPassant);
  EXPECT_EQ(moveCaptured(exd6), Pawn);
  // Both pawns leave their squares, which may open a line onto the king, so without a direct check
  // the answer is left open.
  EXPECT_EQ(ep.givesCheck(exd6), 2);
  Board epCheck = fromFen("8/2k5/8/3pP3/8/8/8/4K3 w - d6");
  EXPECT_EQ(epCheck.givesCheck(epCheck.createMove(parseSquare("e5"), parseSquare("d6"))), 1);
  EXPECT_EQ(epCheck.givesCheck(NullMove), 0);
}

TEST(BoardMoves, CreateMoveAndValidMoveCases) {
  Board b;
  // Squares that give no move yield NullMove rather than an error, and play() relies on that to
  // report a bad word.
  EXPECT_EQ(b.createMove(InvalidSquare, 20), NullMove);
  EXPECT_EQ(b.createMove(20, 28), NullMove);                       // empty origin
  EXPECT_EQ(b.createMove(12, 28, Queen), makeMove(12, 28, Pawn));  // no promotion off the last rank

  Board p = fromFen("4k3/1P6/8/8/8/8/8/4K3 w - -");
  const Move promo = p.createMove(parseSquare("b7"), parseSquare("b8"));
  EXPECT_EQ(kindOf(promo), Promotion);
  EXPECT_EQ(movePromotion(promo), Queen);  // a promotion always carries a piece

  // Castling needs the right, empty squares between king and rook, and a king that is not in check
  // and does not cross an attacked square. An attack on b1 does not matter, as the king does not
  // pass it.
  struct Case {
    const char* fen;
    // The packed word is compared with the board part by part. From the start position, knight 6
    // to 21 passes, but the same move naming a captured pawn fails, and so does a pawn move to the
    // last rank without a promotion piece. An added SkipMark does no harm.
    Move move;
    int valid;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", WhiteKingsideCastle, 1},
      {"4k3/8/8/8/8/8/8/R3K2R w Q -", WhiteKingsideCastle, 0},
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", WhiteQueensideCastle, 1},
      {"4k3/8/8/8/8/8/8/RN2K2R w KQ -", WhiteQueensideCastle, 0},  // b1 occupied
      {"4k3/8/8/8/8/8/8/R3K1NR w KQ -", WhiteKingsideCastle, 0},
      {"4k3/8/8/8/8/8/5r2/R3K2R w KQ -", WhiteKingsideCastle, 0},   // f1 attacked
      {"4k3/8/8/8/8/8/4r3/R3K2R w KQ -", WhiteKingsideCastle, 0},   // in check
      {"4k3/8/8/8/8/8/1r6/R3K2R w KQ -", WhiteQueensideCastle, 1},  // only b1 attacked
      {"4k3/8/8/8/8/8/8/R3K2R w KQ -", BlackKingsideCastle, 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", makeMove(12, 28, Pawn), 1},
      {"rnbqkbnr/pppp1ppp/8/8/8/4n3/PPPPPPPP/RNBQKBNR w KQkq -", makeMove(12, 28, Pawn), 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", makeMove(12, 28, Knight), 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", makeMove(6, 21, Knight), 1},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", makeMove(6, 21, Knight, Empty, Pawn), 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", makeMove(52, 36, Pawn), 0},  // not the mover's
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", makeMove(3, 30, Queen), 0},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", NullMove, 0},
      {"4k3/8/8/8/8/8/8/4K3 w - -", makeMove(4, 12, King, Empty, Empty, Normal) | SkipMark, 1},
      {"4k3/8/8/8/8/8/8/4K3 w - -", makeMove(4, 20, King), 0},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", makeMove(49, 57, Pawn, Knight, Empty, Promotion), 1},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", makeMove(49, 57, Pawn, Empty, Empty, Promotion), 0},
      {"4k3/1P6/8/8/8/8/8/4K3 w - -", makeMove(49, 57, Pawn), 0},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", makeMove(36, 43, Pawn, Empty, Pawn, EnPassant), 1},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - -", makeMove(36, 43, Pawn, Empty, Pawn, EnPassant), 0},
      {"4k3/8/8/8/8/8/P6n/4K3 w - -", makeMove(8, 15, Pawn, Empty, Knight), 0},  // no wrap from a2 to h2
      // A corrupt captured type must not pass for Black's own pawn on d4 (code 9).
      {"4k3/8/8/4p3/3p4/8/8/4K3 b - -", makeMove(36, 27, Pawn, Empty, PieceType(9)), 0},
  };
  for (const Case& c : cases) {
    Board v = fromFen(c.fen);
    EXPECT_EQ(v.validMove(c.move), c.valid) << c.fen << " " << std::hex << c.move;
  }
}

TEST(BoardMoves, CapturingAKingIsTakenBackCleanly) {
  // Only an illegal move can do it, but the board must survive it.
  Board illegal = fromFen("k7/8/8/8/8/8/8/R3K3 w - -");
  const Board before(illegal);
  const BoardState saved = illegal.state();
  const Move m = illegal.createMove(parseSquare("a1"), parseSquare("a8"));
  EXPECT_EQ(moveCaptured(m), King);
  illegal.doMove(m);
  EXPECT_EQ(illegal.kingSquare[Black], InvalidSquare);
  EXPECT_EQ(illegal.material[Black].men, 0);
  Board fresh(illegal);
  fresh.setSecondaryVars();
  EXPECT_EQ(illegal.hashCode, fresh.hashCode);
  illegal.undoMove(m, saved);
  EXPECT_EQ(illegal.fen(), before.fen());
  EXPECT_EQ(illegal.kingSquare[Black], 56);
  // Undo has to bring back the king's square and the material record as well as the piece itself.
  EXPECT_EQ(illegal.material[Black], before.material[Black]);
}

TEST(BoardAttacks, AttackersAndSlidersBehind) {
  const Board b = fromFen("4k3/8/2n5/8/1B1r2Q1/8/3P4/R2K4 w - -");
  const Square d4 = parseSquare("d4");
  EXPECT_EQ(b.attackersTo(d4, White), squareBit(parseSquare("g4")));
  EXPECT_EQ(b.attackersTo(parseSquare("e3"), White), squareBit(parseSquare("d2")));
  EXPECT_EQ(b.attackersTo(parseSquare("e2"), White), squareBit(parseSquare("d1")) | squareBit(parseSquare("g4")));
  EXPECT_EQ(b.attackersTo(d4, Black), squareBit(parseSquare("c6")));
  EXPECT_EQ(b.anyAttacks(parseSquare("a4"), Black), 0);  // the bishop shields it from the rook
  // The search goes from the given square by the given step and looks at the first piece met. From
  // c4 a step of 1 meets the rook on d4; from e4 it passes f4 and meets White's queen on g4, so
  // asking for Black gives InvalidSquare.
  EXPECT_EQ(b.firstSliderBehind(parseSquare("c4"), 1, Black), d4);
  EXPECT_EQ(b.firstSliderBehind(parseSquare("e4"), 1, White), parseSquare("g4"));
  EXPECT_EQ(b.firstSliderBehind(parseSquare("e4"), 1, Black), InvalidSquare);
  EXPECT_EQ(b.firstSliderBehind(parseSquare("b1"), -1, White), parseSquare("a1"));
  // A step of 3 is no direction a slider moves in, so there is nothing to find.
  EXPECT_EQ(b.firstSliderBehind(parseSquare("b1"), 3, White), InvalidSquare);
  EXPECT_EQ(b.firstSliderBehind(InvalidSquare, 1, White), InvalidSquare);
  EXPECT_EQ(b.anyAttacks(InvalidSquare, White), 0);
  EXPECT_EQ(b.attackersTo(InvalidSquare, White), 0u);
  EXPECT_EQ(b.clearPath(parseSquare("a1"), parseSquare("c1")), 1);
  EXPECT_EQ(b.clearPath(parseSquare("a1"), parseSquare("e1")), 0);
  EXPECT_EQ(b.clearPath(parseSquare("a1"), parseSquare("b3")), 0);
}

TEST(BoardCopy, CopyOwnsItsRepetitionList) {
  Board a;
  play(a, "e2e4 e7e5 g1f3");
  Board b(a);
  // Start position plus three moves: the pawn moves stay in the list and do not shorten it.
  EXPECT_EQ(b.repListLength(), 4);
  // Adding a move to the copy must leave the original's list at 4, which fails if the two share
  // storage.
  play(b, "b8c6");
  EXPECT_EQ(a.repListLength(), 4);
  EXPECT_EQ(b.repListLength(), 5);
  Board c;
  c = b;
  EXPECT_EQ(c.repList[4], b.hashCode);
  EXPECT_EQ(c.fen(), b.fen());
  c.setToStart();
  EXPECT_EQ(c.repListLength(), 1);
  EXPECT_EQ(c.hashCode, 0xAE2FF225D5D007CFULL);
}

TEST(BoardMoves, NullMoveRoundTrip) {
  Board b = after("e2e4 d7d5 e4e5 f7f5");
  const Board before(b);
  const BoardState saved = b.state();
  b.doNull();
  // The chance to take on f6 lasts one move, so passing the turn ends it.
  EXPECT_EQ(b.enPassantSq, InvalidSquare);
  EXPECT_EQ(b.sideToMove, Black);
  EXPECT_FALSE(b.hashCode & SideBit);
  Board fresh(b);
  fresh.setSecondaryVars();
  EXPECT_EQ(b.hashCode, fresh.hashCode);
  // A null move adds its own entry to the list, so undoNull has to drop it again.
  EXPECT_EQ(b.repListLength(), before.repListLength() + 1);
  b.undoNull(saved);
  EXPECT_EQ(b.fen(), before.fen());
  EXPECT_EQ(b.hashCode, before.hashCode);
  EXPECT_EQ(b.repListLength(), before.repListLength());
  // The null move word takes the same road.
  b.doMove(NullMove);
  // The state saved earlier still fits, since undoNull brought the board back to that position.
  b.undoMove(NullMove, saved);
  EXPECT_EQ(b.hashCode, before.hashCode);
  EXPECT_EQ(b.sideToMove, White);
}

}  // namespace
}  // namespace ostrel

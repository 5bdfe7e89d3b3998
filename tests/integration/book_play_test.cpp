// The opening book in play: the search's book step and its announcement,
// "hint" and "bk", through the real binary with the default book beside it.
#include <gtest/gtest.h>

#include "book/book.h"
#include "core/attacks.h"
#include "engine_install.h"
#include "movegen/notation.h"

namespace ostrel::test {
namespace {

// Compares the moves the engine plays or suggests from its opening book with what the same book
// file gives when opened inside the test process. Each test runs the binary in a temporary folder
// with scripted protocol input and picks lines out of its output by their prefix. The book in the
// fixture supplies the candidate list. Where several moves are possible the engine's choice is
// left open, and its move only has to be on that list.
class BookPlay : public testing::Test {
 protected:
  // The engine runs as a child process, so its start-up does nothing for the boards and move
  // parsing used here; this process needs its own tables.
  static void SetUpTestSuite() { initSliderTables(); }
  void SetUp() override {
    // A skip or a failed assertion in SetUp also keeps the test body from running, so the bodies
    // can rely on an open book.
    if (!std::filesystem::exists(OSTREL_BOOK_FILE)) GTEST_SKIP() << "no default book";
    std::ostringstream errors;
    ASSERT_EQ(book.open(OSTREL_BOOK_FILE, errors), 0) << errors.str();
  }
  // The selectivity must be the one the engine ran with, or the lists differ; 50 goes with the
  // runs that leave the option alone.
  std::vector<BookCandidate> candidates(const Board& board, int selectivity = 50) {
    std::vector<BookCandidate> out;
    book.bookMoves(board, {selectivity, 100}, out);
    return out;
  }
  // Gives the first matching line, or an empty string when there is none, which the tests read as
  // "not printed".
  static std::string lineStarting(const std::string& out, const std::string& prefix) {
    for (const std::string& line : linesOfText(out))
      if (line.rfind(prefix, 0) == 0) return line;
    return {};
  }
  // Whether any search output came: "info" lines with a principal variation.
  static bool searched(const std::string& out) {
    // The book announcement starts with "info " too, so only " pv " tells a search line from it.
    for (const std::string& line : linesOfText(out))
      if (line.rfind("info ", 0) == 0 && line.find(" pv ") != std::string::npos) return true;
    return false;
  }
  OpeningBook book;
};

TEST_F(BookPlay, UciGoPlaysTheAnnouncedBookMoveWithoutSearching) {
  struct Case {
    const char* name;
    std::string input;
    bool fromBook;
    // Has to agree with any "Book selectivity" set in the input, as the expected list is built
    // from it.
    int selectivity;
  };
  // The first two cases must answer from the book, the other six must search. In "position
  // repeated" both knights go out and back, so the pieces stand as at the start but with four
  // half-moves behind them.
  const Case cases[] = {
      {"clock", "position startpos\ngo wtime 60000 btime 60000\n", true, 50},
      {"top moves only", "setoption name Book selectivity value 100\nposition startpos\ngo depth 2\n", true, 100},
      {"book off", "setoption name OwnBook value false\nposition startpos\ngo depth 2\n", false, 50},
      {"position repeated", "position startpos moves g1f3 g8f6 f3g1 f6g8\ngo depth 2\n", false, 50},
      {"root moves given", "position startpos\ngo depth 2 searchmoves e2e4 d2d4\n", false, 50},
      {"infinite", "position startpos\ngo infinite\nstop\n", false, 50},
      {"chess960", "setoption name UCI_Chess960 value true\nposition startpos\ngo depth 2\n", false, 50},
      {"analyse mode", "setoption name UCI_AnalyseMode value true\nposition startpos\ngo depth 2\n", false, 50},
  };
  // All cases share this folder, but each run is a new process, so options sent in one case are
  // not sent to the next.
  EngineInstall engine("", true);
  const Board start;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = engine.run("uci\n" + c.input + "quit\n");
    const std::string announcement = lineStarting(r.out, "info string book moves: (");
    const std::string best = lineStarting(r.out, "bestmove ");
    ASSERT_FALSE(best.empty()) << r.out;
    EXPECT_EQ(r.err, "");
    if (!c.fromBook) {
      EXPECT_EQ(announcement, "");
      EXPECT_TRUE(searched(r.out)) << r.out;
      continue;
    }
    EXPECT_FALSE(searched(r.out)) << "searched although the book had a move";
    const std::vector<BookCandidate> list = candidates(start, c.selectivity);
    ASSERT_FALSE(list.empty());
    const std::string choosing = "), choosing ";
    // The first candidate only fills the argument for the chosen move. The engine may choose
    // another, so the texts are compared just up to "), choosing ".
    const std::string expected = bookAnnouncementText(start, list, list[0].move, BookAnnouncement::Uci);
    const std::size_t cut = announcement.find(choosing);
    ASSERT_NE(cut, std::string::npos) << announcement;
    EXPECT_EQ(announcement.substr(0, cut), expected.substr(0, expected.find(choosing)));
    // "bestmove " is 9 characters long. In "bestmove e2e4 ponder e7e5" the next space is at 13, so
    // 13 - 9 = 4 characters are taken. With no further space the count becomes huge and substr
    // stops at the end of the line.
    const Move played = parseMove(start, White, UciFormat, best.substr(9, best.find(' ', 9) - 9));
    // Ties the two outputs together: the move announced in SAN must be the one sent as bestmove.
    EXPECT_EQ(announcement.substr(cut + choosing.size()), moveText(start, played, SanFormat));
    bool listed = false;
    for (const BookCandidate& b : list) listed |= movesEqual(b.move, played);
    EXPECT_TRUE(listed) << best;
  }
}

TEST_F(BookPlay, ChessServerModeKibitzesOrWhispersTheBookMove) {
  EngineInstall engine("", true);
  for (const auto& [setup, prefix] :
       {std::pair{"", "tellics whisper book moves: ("}, std::pair{"computer\n", "tellics kibitz book moves: ("}}) {
    ProcessResult r = engine.run(std::string("xboard\nprotover 2\nnew\n") + setup + "go\nquit\n", {"-ics"});
    const std::string line = lineStarting(r.out, prefix);
    EXPECT_NE(line, "") << r.out;
    const std::string move = lineStarting(r.out, "move ");
    ASSERT_NE(move, "") << r.out;
    const Board start;
    const Move played = parseMove(start, White, CoordinateFormat, move.substr(5));
    // SAN has no spaces, so the text after the last space is the whole move.
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), moveText(start, played, SanFormat));
  }
}

TEST_F(BookPlay, HintAndBkListTheBookMoves) {
  struct Case {
    const char* name;
    const char* rc;
    std::string setup;
    std::string fen;  // the position hint and bk see
    bool inBook;
    // When false, the expected list stays empty although the fixture's book, which knows nothing
    // of the option file or the variant, would find moves for the start position.
    bool bookOn = true;
  };
  const std::string startFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const Case cases[] = {
      {"start", "", "", startFen, true},
      {"after 1.d4", "", "force\nd4\n", "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1", true},
      {"out of book", "", "setboard 4k3/8/8/8/8/8/8/4K2R w K - 0 1\n", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", false},
      {"book off", "book.book_enabled=false\n", "", startFen, false, false},
      {"chess960", "", "variant fischerandom\n", startFen, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineInstall engine(c.rc, true);
    ProcessResult r = engine.run("xboard\nprotover 2\nnew\n" + c.setup + "force\nbk\nhint\nquit\n");
    Board board;
    ASSERT_TRUE(board.setFromFen(c.fen));
    std::vector<BookCandidate> list;
    if (c.bookOn) list = candidates(board);
    // Checks the table itself against the book, so a changed book shows up here and not as a
    // puzzling text mismatch.
    ASSERT_EQ(list.empty(), !c.inBook);
    // The leading line feed makes the listing match only from the start of a line. Cases without
    // book moves are compared as well, with the text for an empty list.
    const std::string listing = std::string("\n").append(bookListText(board, list));
    EXPECT_NE(r.out.find(listing), std::string::npos) << r.out;
    // Outside the book a "Hint: " line must still come, but its move is not compared.
    const std::string hint = lineStarting(r.out, c.inBook ? "Book move" : "Hint: ");
    if (c.inBook) {
      EXPECT_EQ(hint, bookHintText(board, list));
    }
    EXPECT_NE(hint, "") << r.out;
  }
}

TEST_F(BookPlay, WinboardRepliesFromTheBook) {
  EngineInstall engine("", true);
  // The reply has to wait for nothing: a game end waiting in the input
  // would keep the move back, so "quit" comes well after the slowest build
  // (debug with sanitizers) has opened the book and answered.
  ProcessSpec job(engine.binary(), {},
                  {{"xboard\nprotover 2\nnew\ne4\n"}, {"quit\n", std::chrono::milliseconds(3000)}});
  ProcessResult r = runProcess(job);
  const std::string move = lineStarting(r.out, "move ");
  ASSERT_NE(move, "") << r.out;
  Board board;
  // The argument is evaluated first, so "e4" is parsed on the board before the move is made.
  board.doMove(parseMove(board, White, SanFormat, "e4"));
  const Move played = parseMove(board, Black, CoordinateFormat, move.substr(5));
  bool listed = false;
  for (const BookCandidate& b : candidates(board)) listed |= movesEqual(b.move, played);
  EXPECT_TRUE(listed) << move;
}

}  // namespace
}  // namespace ostrel::test

// The book that `make` builds beside the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "book/book.h"
#include "book/book_check.h"
#include "book_fixtures.h"

namespace ostrel::test {
namespace {

class DefaultBookTest : public BookTest {
 protected:
  // Skipping or failing here also keeps the test body from running, so the tests can rely on an
  // open book.
  void SetUp() override {
    const std::string path = (std::filesystem::path(OSTREL_BINARY).parent_path() / "book.bin").string();
    // A build without the book file is no error; the suite is skipped.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no default book at " << path;
    std::ostringstream errors;
    ASSERT_EQ(book.open(path, errors), 0) << errors.str();
  }
  OpeningBook book;
};

TEST_F(DefaultBookTest, MainOpeningsHaveBookMoves) {
  for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{{}, {"e4"}, {"d4"}}) {
    const Board board = afterMoves(line);
    std::vector<BookCandidate> candidates;
    // Two or more moves leave a real choice in each main opening.
    EXPECT_GE(book.bookMoves(board, {}, candidates), 2) << (line.empty() ? "start" : line[0]);
    const Move chosen = book.pickMove(board, {});
    EXPECT_TRUE(isLegalMove(board, chosen));
  }
}

TEST_F(DefaultBookTest, EveryBookMoveIsLegalAndEveryPositionReachable) {
  const BookWalkFigures walk = walkBook(book, Board());
  EXPECT_FALSE(walk.readFailed);
  EXPECT_EQ(walk.badEntries, 0u);
  // A tiny or empty book would pass the other checks, so the size has a lower bound.
  EXPECT_GT(walk.positions, 100000u);
  // Equal numbers mean that no listed position is cut off from the start.
  EXPECT_EQ(walk.positions, walk.listedPositions);
}

}  // namespace
}  // namespace ostrel::test

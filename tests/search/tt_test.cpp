/*
 * Checks a fixed-size hash table of search results: its sizing, storing, probing and replacing,
 * and the way a stored move becomes a full one again. A store packs score, draft, age, bound and
 * move squares into the words of one entry; a probe returns a bound, ShallowHit or NoHit and fills
 * a HashEntryCopy for the test to read. Hand-built keys put several positions into one bucket, so
 * a test can say which must give way. The age passed to both calls names the current search, and
 * since a probe can renew an entry's age, the order of stores and probes matters.
 */
#include "search/tt.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "core/board.h"
#include "core/move.h"
#include "frontend/options.h"

namespace ostrel {
namespace {

constexpr std::uint64_t Entry = sizeof(HashEntry);

// Keys sharing bucket `index` that differ in their verified bits.
constexpr std::uint64_t key(std::uint32_t index, std::uint64_t tag) { return tag << 32 | index; }

// e2e4, b7b8=N as bare squares.
constexpr Move E2E4 = 12 | 28 << 8;
// Origin in the low byte, target in the next, promotion piece from bit 24. The moving piece, which
// a full move has at bit 16, is left out because storedSquares() does not return it.
constexpr Move B7B8N = 49 | 57 << 8 | Move(Knight) << 24;

// Gives each test a fresh table small enough to steer every key to a chosen bucket. hit belongs to
// the latest probe, so read it only after checking that probe's result.
class TranspositionTableTest : public ::testing::Test {
 protected:
  void SetUp() override { tt.init(16 * Entry); }  // 16 entries

  // The default draft of -2 is the lowest an entry can hold, so any stored depth satisfies it.
  // Pass the age on purpose in tests about replacement, as a probe from a later search renews the
  // entry.
  int probe(std::uint64_t k, int draft = -2, int age = 1) { return tt.probe(k, draft, age, hit); }
  // The cast removes the const of bucket() so that a test can overwrite a single word of an entry;
  // i steps through the entries of the bucket.
  HashEntry* slot(std::uint64_t k, int i = 0) { return const_cast<HashEntry*>(tt.bucket(k)) + i; }

  TranspositionTable tt;
  HashEntryCopy hit;
};

TEST(TranspositionTableSizing, EntryCountIsLargestPowerOfTwoWithinSize) {
  // An entry takes 24 bytes. 24 * 1000 bytes hold 1000 entries, rounded down to 512; 1 << 20 bytes
  // hold 43690, which gives 32768.
  struct Case {
    std::uint64_t bytes, entries;
  } cases[] = {{0, 0}, {23, 0}, {24, 1}, {47, 1}, {48, 2}, {24 * 1000, 512}, {1u << 20, 32768}, {1u << 30, 1u << 25}};
  for (const Case& c : cases) {
    TranspositionTable tt;
    tt.init(c.bytes);
    EXPECT_EQ(tt.entryCount(), c.entries) << c.bytes << " bytes";
    // Entries - 1 selects an index only when the count is a power of two. One entry and no entry
    // both give mask 0, so the mask alone does not show whether there is storage.
    EXPECT_EQ(tt.indexMask(), c.entries ? std::int32_t(c.entries - 1) : 0);
  }
}

TEST(TranspositionTableSizing, InitOnceThenResize) {
  TranspositionTable tt;
  tt.init(64 * Entry);
  // This entry tells a refused init from a repeated one: it has to survive the second init and be
  // gone after the resize.
  tt.store(key(3, 1), 8, 1, Exact, 10, 0, E2E4);
  tt.init(1024 * Entry);
  EXPECT_EQ(tt.entryCount(), 64u) << "sizing again is refused";
  HashEntryCopy e;
  EXPECT_EQ(tt.probe(key(3, 1), 0, 1, e), Exact);

  tt.resize(1024 * Entry);
  EXPECT_EQ(tt.entryCount(), 1024u);
  EXPECT_EQ(tt.probe(key(3, 1), 0, 1, e), NoHit);
  // Ordinary heap allocation does not promise a 128-byte boundary, so the table has to arrange it
  // itself.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tt.bucket(0)) % 128, 0u);
}

TEST(TranspositionTableSizing, TableWithoutStorageMissesAndDrops) {
  // Both sizes are below one entry of 24 bytes. Mask 0 would still send every key to entry 0, so
  // each call has to notice that there is no memory behind it.
  for (std::uint64_t bytes : {0, 23}) {
    TranspositionTable tt;
    tt.init(bytes);
    tt.clear();
    tt.store(key(0, 1), 8, 1, Exact, 10, 0, E2E4);
    tt.storeTablebase(key(0, 2), 1, TABLEBASE_WIN, 3);
    HashEntryCopy e;
    EXPECT_EQ(tt.probe(key(0, 1), -2, 1, e), NoHit);
    EXPECT_EQ(tt.hashFull(), 0);
    EXPECT_FALSE(tt.hasStorage());
  }
}

// Runs in a child process with its address space capped below the request.
TEST(TranspositionTableSizing, AllocationFailureLeavesTableWithoutStorage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve address space of their own";
#else
  // The limit is lowered in the child only, so later tests keep their address space. 8 GiB cannot
  // fit under a cap of 2 GiB; the table must then behave as one of size 0, and the anchored
  // pattern demands that the message is all the child prints to stderr.
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = std::uint64_t(2) << 30;
        setrlimit(RLIMIT_AS, &limit);
        TranspositionTable tt;
        tt.init(std::uint64_t(8) << 30);
        tt.store(key(0, 1), 8, 1, Exact, 10, 0, E2E4);
        HashEntryCopy e;
        const bool ok = tt.entryCount() == 0 && tt.probe(key(0, 1), 0, 1, e) == NoHit && tt.hashFull() == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^hash table allocation failed!\n$");
#endif
}

TEST_F(TranspositionTableTest, EntryWordsHaveTheFixedLayout) {
  const std::uint64_t k = 0x123456789ABCDEF0;
  const HashEntry* e = tt.bucket(k);
  EXPECT_EQ(e->contents.load(), 0x7F030000FFFF82FFu) << "cleared pattern";
  EXPECT_EQ(e->moveTail.load(), 0x7Fu);
  // Equal words mean that the verified part of the key is zero. SameKeyTwiceKeepsTheLaterEntry
  // uses this equality to recognise an untouched entry.
  EXPECT_EQ(e->check.load(), e->contents.load());

  tt.store(k, 12, 7, LowerBound, -5, 33, E2E4 | Move(Pawn) << 16);
  // From the top byte down: origin 12 as 0C, bound 02, age 07, draft 12 as 0E, then the 32-bit
  // score -5 as FFFFFFFB. Drafts are stored plus 2, so that -2 becomes 0 and one byte reaches up
  // to 253.
  EXPECT_EQ(e->contents.load(), 0x0C02070EFFFFFFFBu);
  EXPECT_EQ(e->moveTail.load(), 0x1Cu);
  // The check word is key ^ contents with its low 16 bits given to the static evaluation: the XOR
  // yields 1E3651766543210B, and 210B is replaced by 0021, which is 33. So it verifies bits 16 to
  // 63 only, and it does not cover moveTail.
  EXPECT_EQ(e->check.load(), 0x1E36517665430021u);

  ASSERT_EQ(probe(k, 12, 7), LowerBound);
  EXPECT_EQ(hit.score(), -5);
  EXPECT_EQ(hit.draft(), 12);
  EXPECT_EQ(hit.age(), 7);
  EXPECT_EQ(hit.staticEval(), 33);
  EXPECT_EQ(hit.storedSquares(), E2E4);
}

TEST_F(TranspositionTableTest, QuiescenceDraftsAndExtremeValuesRoundTrip) {
  // Drafts -2 and 253 fill the draft byte with 0 and 255. The evaluation -1 becomes FFFF in its 16
  // bits, so reading has to restore the sign.
  struct Case {
    int draft;
    Score score, eval;
    Move move;
  } cases[] = {{-2, -31990, INVALID_SCORE, NullMove}, {-1, 31990, 32000, B7B8N}, {253, 0, -1, E2E4}};
  // A new tag per case gives three different keys, which fit into the four entries of the bucket
  // without evicting each other.
  std::uint64_t tag = 1;
  for (const Case& c : cases) {
    const std::uint64_t k = key(5, tag++);
    tt.store(k, c.draft, 200, UpperBound, c.score, c.eval, c.move);
    ASSERT_EQ(probe(k, c.draft, 200), UpperBound) << c.draft;
    EXPECT_EQ(hit.draft(), c.draft);
    EXPECT_EQ(hit.score(), c.score);
    EXPECT_EQ(hit.staticEval(), c.eval);
    EXPECT_EQ(hit.storedSquares(), c.move);
  }
}

TEST_F(TranspositionTableTest, SameKeyTwiceKeepsTheLaterEntry) {
  tt.store(key(2, 1), 20, 1, LowerBound, 50, 10, E2E4);
  // Draft 4 replaces draft 20 because the key is the same; depth is compared only against other
  // positions. A second entry for the key would leave the outdated result where a probe could find
  // it.
  tt.store(key(2, 1), 4, 1, UpperBound, -7, 11, B7B8N);
  ASSERT_EQ(probe(key(2, 1)), UpperBound);
  EXPECT_EQ(hit.score(), -7);
  EXPECT_EQ(hit.storedSquares(), B7B8N);
  EXPECT_EQ(tt.hashFull(), 1000 / 16) << "one entry used";
  EXPECT_EQ(slot(key(2, 1), 1)->check.load(), slot(key(2, 1), 1)->contents.load()) << "next entry still empty";
}

TEST_F(TranspositionTableTest, FifthPositionInABucketAtEqualDraft) {
  for (std::uint64_t t = 1; t <= 4; ++t) tt.store(key(8, t), 12, 1, Exact, int(t), 0, NullMove);
  // The bucket is full with draft 12 from the same search, so a new position needs at least draft
  // 12 to get in: 11 is dropped, while 12 evicts the entry with tag 1.
  tt.store(key(8, 5), 11, 1, Exact, 5, 0, NullMove);
  EXPECT_EQ(probe(key(8, 5)), NoHit) << "shallower than everything of this search: dropped";
  tt.store(key(8, 5), 12, 1, Exact, 5, 0, NullMove);
  EXPECT_EQ(probe(key(8, 5)), Exact);
  EXPECT_EQ(probe(key(8, 1)), NoHit) << "ties go to the first entry of the bucket";
  for (std::uint64_t t = 2; t <= 4; ++t) EXPECT_EQ(probe(key(8, t)), Exact);
}

// Each case fills one bucket with (age, draft) entries, stores a new position
// at `draft` in search `age` and names the entry it must replace (-1: none).
TEST_F(TranspositionTableTest, ReplacementPrefersOldThenShallow) {
  struct Slot {
    int age, draft;
  };
  struct Case {
    const char* what;
    Slot slots[4];
    int age, draft, replaced;
  } cases[] = {
      {"oldest generation first", {{3, 4}, {1, 60}, {2, 2}, {3, 8}}, 3, 4, 1},
      {"same generation: shallowest", {{3, 16}, {3, 12}, {3, 20}, {3, 12}}, 3, 40, 1},
      {"old entry beats a shallow current one", {{3, 0}, {2, 100}, {3, 0}, {3, 0}}, 3, 4, 1},
      {"all deeper in this search: dropped", {{3, 16}, {3, 12}, {3, 20}, {3, 13}}, 3, 8, -1},
      {"plain age difference, not modulo", {{1, 4}, {250, 4}, {255, 4}, {2, 4}}, 0, 0, 2},
  };
  // In the last case the ages 1, 250, 255 and 2 lie 1, 250, 255 and 2 away from age 0, so entry 2
  // goes. Counted modulo 256 they would be 255, 6, 1 and 254 searches old, and entry 0 would go
  // instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tt.clear();
    for (int i = 0; i < 4; ++i) tt.store(key(4, 10 + i), c.slots[i].draft, c.slots[i].age, Exact, i, 0, NullMove);
    tt.store(key(4, 99), c.draft, c.age, Exact, 99, 0, NullMove);
    for (int i = 0; i < 4; ++i) {
      // These probes may renew ages, so they must come after the last store of the case.
      const bool gone = tt.probe(key(4, 10 + i), -2, 0, hit) == NoHit;
      EXPECT_EQ(gone, i == c.replaced) << "entry " << i;
    }
    EXPECT_EQ(tt.probe(key(4, 99), -2, 0, hit) != NoHit, c.replaced >= 0);
  }
}

TEST_F(TranspositionTableTest, ProbeRefreshesTheAgeOfOlderEntries) {
  for (std::uint64_t t = 1; t <= 4; ++t) tt.store(key(6, t), 8, 1, Exact, 0, 0, NullMove);
  // The age is part of contents and therefore of the check word. Renewing it means rewriting both,
  // or the next probe of this key would miss.
  ASSERT_EQ(probe(key(6, 1), 0, 2), Exact);
  EXPECT_EQ(hit.age(), 2);
  ASSERT_EQ(probe(key(6, 1), 0, 3), Exact) << "still verifies after the rewrite";
  // Entries 2 to 4 are two searches old; entry 1 was used in search 3 and
  // is no longer a candidate for a shallower store.
  tt.store(key(6, 9), 0, 3, Exact, 0, 0, NullMove);
  EXPECT_EQ(probe(key(6, 1), 0, 3), Exact);
  // Entries 2 to 4 tie in age and draft, and the first of them is taken.
  EXPECT_EQ(probe(key(6, 2), 0, 3), NoHit);
}

TEST_F(TranspositionTableTest, ShallowHitHandsOverMoveAndEvaluation) {
  tt.store(key(1, 1), 20, 1, LowerBound, 300, -45, B7B8N);
  EXPECT_EQ(probe(key(1, 1), 20), LowerBound);
  // Draft 20 cannot answer a request for 21, so the bound is withheld, but the copy is still
  // filled: the move and the evaluation do not depend on reaching the requested depth.
  ASSERT_EQ(probe(key(1, 1), 21), ShallowHit);
  EXPECT_EQ(hit.storedSquares(), B7B8N);
  EXPECT_EQ(hit.staticEval(), -45);
}

TEST_F(TranspositionTableTest, OccurrencesOfAPositionHaveSeparateEntries) {
  const std::uint64_t h = 0xAE2FF225D5D007CF;
  tt.store(hashKey(h, 1), 8, 1, Exact, 17, 0, NullMove);
  EXPECT_EQ(probe(hashKey(h, 0)), NoHit);
  EXPECT_EQ(probe(hashKey(h, 2)), NoHit);
  ASSERT_EQ(probe(hashKey(h, 1)), Exact);
  EXPECT_EQ(hit.score(), 17);
}

TEST_F(TranspositionTableTest, TornEntryReadsAsMiss) {
  tt.store(key(3, 1), 8, 1, Exact, 10, 0, E2E4);
  // The different drafts make the mix detectable. Stored as 10 and 14 they differ in bit 34,
  // inside the verified range, whereas the scores 10 and 20 differ only in the low 16 bits, which
  // the check word does not cover.
  tt.store(key(11, 2), 12, 1, Exact, 20, 0, E2E4);
  // contents of one position with the check word of another
  slot(key(3, 1))->contents.store(slot(key(11, 2))->contents.load());
  EXPECT_EQ(probe(key(3, 1)), NoHit);
}

TEST(HashEntryCopy, StoredSquaresRejectsWhatCannotBeAMove) {
  // 127 (0x7F) marks a missing square. Since the check word leaves moveTail out, a mix of two
  // stores can pass a probe, and an impossible target or promotion piece has to turn the whole
  // move into NullMove.
  struct Case {
    std::uint64_t start, moveTail;
    Move expected;
  } cases[] = {
      {12, 28, E2E4},       {49, 57 | Knight << 8, B7B8N}, {127, 0x7F, NullMove},
      {12, 0x7F, NullMove},  // contents and moveTail of different stores
      {127, 28, NullMove},  {12, 28 | 9 << 8, NullMove},   {12, 28 | Pawn << 8, NullMove},
  };
  for (const Case& c : cases) {
    HashEntryCopy e;
    e.contents = c.start << 56;
    e.moveTail = c.moveTail;
    EXPECT_EQ(e.storedSquares(), c.expected) << c.start << " " << c.moveTail;
  }
}

TEST(HashEntryCopy, MoveIsRebuiltFromTheBoard) {
  // An entry has only squares and promotion piece; the moving piece, the captured piece and the
  // move type come from the board. From 36 to 45 is e5 to f6, which is en passant only because the
  // position allows it. Square 20 is empty at the start, so no move results.
  struct Case {
    const char* fen;
    Square from, to;
    PieceType promotion;
    Move expected;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 21, Empty, makeMove(6, 21, Knight)},
      {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 36, 45, Empty,
       makeMove(36, 45, Pawn, Empty, Pawn, EnPassant)},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 60, 58, Empty, BlackQueensideCastle},
      {"2r5/1P6/8/8/8/8/k6K/8 w - - 0 1", 49, 58, Knight, makeMove(49, 58, Pawn, Knight, Rook, Promotion)},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 20, 28, Empty, NullMove},  // empty origin
  };
  for (const Case& c : cases) {
    Board board;
    ASSERT_TRUE(board.setFromFen(c.fen)) << c.fen;
    HashEntryCopy e;
    e.contents = std::uint64_t(c.from) << 56;
    e.moveTail = std::uint64_t(c.to) | std::uint64_t(c.promotion) << 8;
    EXPECT_EQ(rebuildMove(board, e), c.expected) << c.fen << " " << c.from << "-" << c.to;
  }
}

// A Chess960 king may castle by one step or none: stored squares alone would
// come back as a king move or as nothing.
TEST_F(TranspositionTableTest, CastlingComesBackAsCastling) {
  struct Case {
    const char* fen;
    CastleWing wing;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/RK5R w HA - 0 1", Queenside},  // b1-c1, also a plain king move
      {"4k3/8/8/8/8/8/8/6KR w H - 0 1", Kingside},     // the king stays on g1
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", Kingside},
  };
  for (const Case& c : cases) {
    Board board;
    ASSERT_TRUE(board.setFromFen(c.fen)) << c.fen;
    const Move castling = board.castlingMove(board.sideToMove, c.wing);
    // Each round reuses the key, so this store replaces the castling move of the round before.
    tt.store(key(5, 1), 8, 1, Exact, 0, 0, castling);
    ASSERT_EQ(probe(key(5, 1)), Exact);
    EXPECT_EQ(rebuildMove(board, hit), castling) << c.fen;
  }
}

TEST(MateScores, StoredAtOnePlyReadAtAnotherKeepsDistanceFromNode) {
  // The table holds mate scores relative to the node. MATE - 12 at ply 5 is stored as MATE - 7 and
  // read at ply 9 as MATE - 16; -MATE + 8 becomes -MATE + 3 and then -MATE + 12. Tablebase and
  // ordinary scores pass unchanged.
  struct Case {
    Score atPly5, atPly9;
  } cases[] = {
      {MATE - 12, MATE - 16},   // mate 7 plies below the node
      {-MATE + 8, -MATE + 12},  // mated 3 plies below the node
      {TABLEBASE_WIN, TABLEBASE_WIN},
      {-250, -250},
  };
  TranspositionTable tt;
  tt.init(16 * Entry);
  for (const Case& c : cases) {
    EXPECT_EQ(scoreFromTable(scoreToTable(c.atPly5, 5), 9), c.atPly9) << c.atPly5;
    tt.store(key(0, 1), 8, 1, Exact, scoreToTable(c.atPly5, 5), 0, NullMove);
    HashEntryCopy e;
    ASSERT_EQ(tt.probe(key(0, 1), 0, 1, e), Exact);
    EXPECT_EQ(scoreFromTable(e.score(), 9), c.atPly9);
  }
}

TEST_F(TranspositionTableTest, HashFullCountsEntriesWrittenSinceClear) {
  EXPECT_EQ(tt.hashFull(), 0);
  // Neighbouring indices with empty entries give one new entry per store: 4 of 16 is 250 per
  // thousand.
  for (std::uint32_t i = 0; i < 4; ++i) tt.store(key(i, 1), 0, 1, Exact, 0, 0, NullMove);
  EXPECT_EQ(tt.hashFull(), 250);
  for (std::uint32_t i = 4; i < 16; ++i) tt.store(key(i, 1), 0, 1, Exact, 0, 0, NullMove);
  EXPECT_EQ(tt.hashFull(), 1000);
  // The trailing entries behind the last bucket start empty too.
  for (std::uint64_t t = 2; t < 6; ++t) tt.store(key(15, t), 0, 1, Exact, 0, 0, NullMove);
  // The bucket of index 15 runs on behind the sixteen counted entries, so filling it must not push
  // the figure above 1000.
  EXPECT_EQ(tt.hashFull(), 1000);
  tt.clear();
  EXPECT_EQ(tt.hashFull(), 0);
  EXPECT_EQ(probe(key(0, 1)), NoHit);
}

TEST_F(TranspositionTableTest, TablebaseEntriesStayLearnedOnesGiveWay) {
  // hashKey(board, 0) applies the same XOR again and arrives at key(9, 77), which puts the
  // tablebase entry into the bucket of the learned one.
  const std::uint64_t board = key(9, 77) ^ RepetitionKeys[0];  // table key in bucket 9
  tt.storeTablebase(board, 1, TABLEBASE_LOSS, 4);
  tt.storeLearned(key(9, 78), 90, 12, 12, 28, Empty);
  ASSERT_EQ(probe(key(9, 78), 0, 0), Exact);  // probed at the age it was loaded with
  EXPECT_TRUE(hit.isLearned());
  EXPECT_EQ(hit.score(), 90);
  // A learned depth is stored as four times its value: 12 becomes draft 48.
  EXPECT_EQ(hit.draft(), 48);
  EXPECT_EQ(hit.age(), 0);
  EXPECT_EQ(hit.storedSquares(), E2E4);
  // Each store belongs to a newer search, so the learned entry of age 0 soon counts as old and
  // goes, while the tablebase entry has to outlast all 39 stores.
  for (std::uint64_t t = 1; t < 40; ++t) tt.store(key(9, t), 250, std::uint8_t(t), LowerBound, 0, 0, NullMove);

  ASSERT_EQ(probe(hashKey(board, 0), 0, 40), Exact);
  EXPECT_TRUE(hit.isTablebase());
  EXPECT_EQ(hit.draft(), TablebaseDraft);
  EXPECT_EQ(hit.score(), TABLEBASE_LOSS);
  EXPECT_EQ(hit.storedSquares(), NullMove);
  EXPECT_EQ(hit.staticEval(), INVALID_SCORE);
  EXPECT_EQ(probe(key(9, 78), 0, 40), NoHit) << "the search replaced the learned position";

  // A learned position the search meets is refreshed and kept like its own
  // entries: shallower results of the same search pass it by.
  tt.storeLearned(key(0, 78), 90, 12, 12, 28, Empty);
  ASSERT_EQ(probe(key(0, 78), 0, 5), Exact);
  EXPECT_EQ(hit.age(), 5);
  // The learned entry now has the current age and draft 48, so these seven stores at draft 20 can
  // only share the other three entries.
  for (std::uint64_t t = 1; t < 8; ++t) tt.store(key(0, t), 20, 5, LowerBound, 0, 0, NullMove);
  ASSERT_EQ(probe(key(0, 78), 0, 5), Exact);
  EXPECT_TRUE(hit.isLearned());

  // A search result for the same position replaces both kinds.
  tt.store(key(0, 78), 4, 40, UpperBound, -3, 0, NullMove);
  // The same key wins here regardless of draft and kind, even at draft 4.
  tt.store(hashKey(board, 0), 4, 40, UpperBound, -4, 0, NullMove);
  ASSERT_EQ(probe(key(0, 78), 0, 40), UpperBound);
  EXPECT_FALSE(hit.isLearned());
  ASSERT_EQ(probe(hashKey(board, 0), 0, 40), UpperBound);
  EXPECT_FALSE(hit.isTablebase());
}

// The table's size comes from the option file without any protocol command.
TEST(TranspositionTableSizing, SizedFromTheOptionFile) {
  // Sizes are bytes: 1000 bytes hold 41 entries, rounded down to 32. Size 0 is a valid setting
  // that leaves the table without storage.
  struct Case {
    const char* line;
    std::uint64_t entries;
  } cases[] = {
      {"search.hash_table_size=1G", std::uint64_t(1) << 25},
      {"search.hash_table_size=64M", std::uint64_t(1) << 21},
      {"search.hash_table_size=1000", 32},
      {"search.hash_table_size=0", 0},
  };
  for (const Case& c : cases) {
    Options opts;
    std::istringstream file(c.line);
    std::ostringstream warnings;
    loadOptionStream(file, opts, warnings);
    EXPECT_EQ(warnings.str(), "") << c.line;
    TranspositionTable tt;
    tt.init(opts.search.hashTableSize);
    EXPECT_EQ(tt.entryCount(), c.entries) << c.line;
  }
}

TEST(TranspositionTableLearning, LoaderRefillsAfterEveryClear) {
  TranspositionTable tt;
  int loads = 0;
  // Set before init, since init is the first of the three calls that empty the table and have to
  // run the loader again.
  tt.setLearnedLoader([&loads](TranspositionTable& t) {
    ++loads;
    t.storeLearned(key(0, 5), -120, 9, InvalidSquare, InvalidSquare, Empty);
  });
  tt.init(64 * Entry);
  tt.clear();
  tt.resize(128 * Entry);
  EXPECT_EQ(loads, 3);
  HashEntryCopy e;
  // Learned depth 9 gives draft 36, just enough for this request.
  ASSERT_EQ(tt.probe(key(0, 5), 36, 1, e), Exact);
  EXPECT_EQ(e.score(), -120);
  EXPECT_EQ(e.storedSquares(), NullMove);
  EXPECT_EQ(tt.hashFull(), 1000 / 128);
  EXPECT_EQ(tt.learnedCapacity(), 128u / TranspositionTable::LearnedShare);
}

}  // namespace
}  // namespace ostrel

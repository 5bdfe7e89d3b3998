/*
 * Pins the piece encoding, so a black queen stays 13 both ways.
 */
#include <gtest/gtest.h>

#include "core/types.h"

TEST(Types, PieceEncoding) {
  using namespace ostrel;
  EXPECT_EQ(makePiece(Black, Queen), 13);
  EXPECT_EQ(pieceType(13), Queen);
  EXPECT_EQ(pieceColor(13), Black);
}

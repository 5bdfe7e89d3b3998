#include "eval/wdl.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// From tools/wdl-fit.py: a(t) and b(t) in pawns, t = material / 78, lowest
// power first.
constexpr double WinAt[] = {2.703888, -3.598339, -0.404501, 2.085725};
constexpr double WinWidth[] = {0.784278, 0.740165, 0.168616, -0.256983};

double cubic(const double (&c)[4], double t) { return ((c[3] * t + c[2]) * t + c[1]) * t + c[0]; }

}  // namespace

int wdlMaterial(const Board& board) {
  int material = 0;
  for (Color side : {White, Black}) material += board.material[side].pieceUnits + board.material[side].count(Pawn);
  return material;
}

WinDrawLoss winDrawLoss(Score score, int material) {
  if (score >= MATE_RANGE) return {1000, 0, 0};
  if (score <= -MATE_RANGE) return {0, 0, 1000};
  // The fit saw material up to the start's; promotions can add more.
  const double t = std::clamp(material, 0, 78) / 78.0;
  const double a = cubic(WinAt, t);
  const double b = std::max(cubic(WinWidth, t), 0.01);
  const double x = score / 128.0;
  const auto share = [&](double v) { return static_cast<int>(std::lround(1000 / (1 + std::exp((a - v) / b)))); };
  WinDrawLoss wdl;
  wdl.win = share(x);
  wdl.loss = std::min(share(-x), 1000 - wdl.win);
  wdl.draw = 1000 - wdl.win - wdl.loss;
  return wdl;
}

}  // namespace ostrel

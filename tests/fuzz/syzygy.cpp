// A Syzygy table pair built from the input, "NAME\n" then the win/draw/loss
// file and, from the first offset that is 0 or 16 mod 64 and holds the
// distance file's magic on, the distance-to-zeroing file. The registry is rebuilt on it and
// a few positions of that material are probed in every way the engine
// probes. Damaged tables must be refused or read within their bounds.
#include "tablebases/syzygy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "fuzz_support.h"

using namespace ostrel;

namespace {

// The tables live on a memory file system: the registry takes directories.
std::string& tableDirectory() {
  static std::string dir = [] {
    const char* base =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string d = std::string(base) + "/ostrel-fuzz-syzygy-" + std::to_string(getpid());
    mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir;
}

std::string lastFiles[2];

void removeTables() {
  for (std::string& f : lastFiles) {
    if (!f.empty()) unlink(f.c_str());
    f.clear();
  }
}

void cleanUp() {
  freeTablebases();
  removeTables();
  rmdir(tableDirectory().c_str());
}

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

struct TableMaterial {
  int count[2][7] = {};  // [side][type], kings included
  int men = 0;
};

// "K" men "v" "K" men, men from QRBNP, at most six in all.
bool parseName(const std::string& name, TableMaterial& m) {
  int side = -1;
  for (char c : name) {
    if (c == 'K') {
      if (++side > 1) return false;
      ++m.count[side][King];
    } else if (c == 'v') {
      if (side != 0) return false;
    } else {
      const char* at = std::strchr("PNBRQ", c);
      if (!at || side < 0) return false;
      ++m.count[side][at - "PNBRQ" + 1];
    }
    if (++m.men > 7) return false;
  }
  m.men -= 1;  // the 'v'
  return side == 1 && name.find('v') != std::string::npos && m.men <= 6;
}

// Random legal placements of the material, the same for every input with it.
std::vector<Board> placements(const std::string& name, const TableMaterial& m) {
  std::vector<Board> out;
  std::mt19937 random(std::hash<std::string>()(name));
  for (int attempt = 0; attempt < 200 && out.size() < 6; ++attempt) {
    char squares[64];
    std::fill(std::begin(squares), std::end(squares), '.');
    bool placed = true;
    for (int side = 0; side < 2 && placed; ++side)
      for (int type = Pawn; type <= King && placed; ++type)
        for (int k = 0; k < m.count[side][type]; ++k) {
          int sq = 0, tries = 0;
          do {
            sq = int(random() % 64);
          } while (++tries < 100 && (squares[sq] != '.' || (type == Pawn && (sq < 8 || sq >= 56))));
          if (tries >= 100) placed = false;
          const char letter = " PNBRQK"[type];
          squares[sq] = side == 0 ? letter : char(letter + 'a' - 'A');
        }
    if (!placed) continue;
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
      for (int file = 0; file < 8; ++file) fen += squares[rank * 8 + file];
      if (rank) fen += '/';
    }
    for (char d = '8'; d >= '1'; --d) {
      std::string dots(std::size_t(d - '0'), '.');
      for (std::size_t p; (p = fen.find(dots)) != std::string::npos;) fen.replace(p, dots.size(), 1, d);
    }
    fen += random() % 2 ? " w - - 0 1" : " b - - 0 1";
    Board board;
    if (!board.setFromFen(fen)) continue;
    const Color mover = board.sideToMove;
    if (board.anyAttacks(board.kingSquare[opponent(mover)], mover)) continue;
    out.push_back(board);
  }
  return out;
}

const std::vector<Board>& positionsOf(const std::string& name, const TableMaterial& m) {
  static std::map<std::string, std::vector<Board>> known;
  auto at = known.find(name);
  if (at == known.end()) at = known.emplace(name, placements(name, m)).first;
  return at->second;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSliderTables();
  setTablebaseMessageSink([](std::string_view) {});
  tableDirectory();
  std::atexit(cleanUp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::uint8_t* end = data + size;
  const std::uint8_t* nl = static_cast<const std::uint8_t*>(std::memchr(data, '\n', std::min<std::size_t>(size, 9)));
  if (!nl) return 0;
  const std::string name(reinterpret_cast<const char*>(data), std::size_t(nl - data));
  TableMaterial material;
  if (!parseName(name, material)) return 0;

  const std::uint8_t* wdl = nl + 1;
  const std::size_t rest = std::size_t(end - wdl);
  std::size_t split = rest;
  static const std::uint8_t DtzMagic[4] = {0xD7, 0x66, 0x0C, 0xA5};
  for (std::size_t at = 0; at + 4 <= rest; at = at == 0 ? 16 : at + 64)
    if (std::memcmp(wdl + at, DtzMagic, 4) == 0) {
      split = at;
      break;
    }

  freeTablebases();
  removeTables();
  const std::string base = tableDirectory() + "/" + name;
  if (split > 0) {
    lastFiles[0] = base + ".rtbw";
    if (!writeFile(lastFiles[0], wdl, split)) return 0;
  }
  if (split < rest) {
    lastFiles[1] = base + ".rtbz";
    if (!writeFile(lastFiles[1], wdl + split, rest - split)) return 0;
  }
  initTablebases(tableDirectory(), "");

  const std::vector<Board>& positions = positionsOf(name, material);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const Board& board = positions[i];
    int value;
    probeWdlTable(board, value);
    probeWdlValue(board, value);
    probeDtzValue(board, value);
    probeWdlScore(board, true);
    probeWdlScore(board, false);
    if (i < 2) {
      TablebaseRoot root;
      probeRoot(board, root);
    }
  }
  return 0;
}

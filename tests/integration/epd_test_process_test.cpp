// The "test" command on the real engine: search, output file, strength.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/process.h"
#include "common/test_support.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

// Runs the "test" command of the real engine on small EPD files and on a shared suite, and checks
// the text it leaves on standard output, on standard error and in the file named by -o. Each test
// sends its commands in one go, ending with "quit", and looks at the output once the process is
// over.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  // Goes on after the whole match, so "aa" is found once in "aaa"; the part must not be empty, or
  // the position would never advance.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

ProcessResult runEngine(const std::string& input) {
  ProcessSpec job(OSTREL_BINARY, {}, {{input}});
  // The limit covers whole runs of real searches, not a single reply.
  job.timeout = 120s;
  return runProcess(job);
}

// A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EpdTestProcess, MateInOneSolvedAndRepeatedSearches) {
  TempDir dir;
  // Four records: a mate, one with an unreadable position, a pawn move, and a draw by lack of
  // material. The unreadable one is reported and left out of the total, hence "/3" below.
  dir.write("mate.epd",
            "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; id \"mate\";\n\n"
            "bad fen here bm e4;\n"
            "4k3/8/8/8/8/8/4P3/4K3 w - - bm e4; id \"pawn\";\n"
            "8/8/8/4k3/8/8/8/4KN2 w - - bm Kd2; id \"draw\";\n");
  ProcessResult r = runEngine("test " + dir.file("mate.epd") + " -d 4 -N 3\nquit\n");
  EXPECT_NE(r.out.find("\"mate\" bm Ra8#\nresult:\tRa8#\tscore: +Mate1\t\t++ solved in "), std::string::npos)
      << r.out;
  // A drawn record is not searched; it shows the draw score.
  EXPECT_NE(r.out.find("\"draw\" bm Kd2\nresult:\t(null)\tscore: +0.00\t\n"), std::string::npos) << r.out;
  // With -N 3 the mate and pawn records are each searched three times, giving two lines for each
  // repeat number; the draw adds none.
  EXPECT_EQ(count(r.out, "result(2):\t"), 2) << r.out;
  EXPECT_EQ(count(r.out, "result(3):\t"), 2) << r.out;
  EXPECT_NE(r.out.find("correct : "), std::string::npos);
  EXPECT_NE(r.out.find("/3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("error in EPD record : Bad EPD record: FEN board description missing or invalid\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(count(r.out, "test complete\n"), 1);
}

TEST(EpdTestProcess, OutputFileAndArgumentErrors) {
  TempDir dir;
  dir.write("one.epd", "6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; id \"mate\";\n");
  const std::string suite = dir.file("one.epd"), out = dir.file("out.txt");
  // The first two commands give neither -t nor -d, and between them leave one "invalid command"
  // and one error. Only the third runs the suite.
  ProcessResult r =
      runEngine("test " + suite + "\ntest " + suite + " -v\ntest " + suite + " -t 1 -o " + out + "\nquit\n");
  EXPECT_NE(r.out.find("invalid command\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("result:"), std::string::npos) << "the run's output belongs in the file: " << r.out;
  EXPECT_EQ(r.err, "error: time (-t) or depth (-d) must be specified\n");
  const std::string written = readFile(out);
  EXPECT_NE(written.find("++ solved in "), std::string::npos) << written;
  EXPECT_NE(written.find("correct : 1/1\n"), std::string::npos) << written;
  // "test complete" and its line feed make 14 characters, so nothing may follow them in the file.
  EXPECT_EQ(written.substr(written.size() - 14), "test complete\n");
}

TEST(EpdTestProcess, BratkoKopecOneResultPerRecord) {
  OSTREL_REQUIRE_SHARED(suite, "epd/bratko-kopec.epd");
  ProcessResult r = runEngine("test " + suite + " -d 3\nquit\n");
  // The line feed in front ties the match to the start of a line, one for each of the 24 records.
  EXPECT_EQ(count(r.out, "\nresult:\t"), 24) << r.out;
  EXPECT_NE(r.out.find("correct : "), std::string::npos);
  // Only the total is fixed; how many are solved at depth 3 is left open.
  EXPECT_NE(r.out.find("/24\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace ostrel::test

// Loading network files: every fault the format names is refused with a
// reason, never a crash.
#include "nnue/network.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/nnue_nets.h"

namespace ostrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first: putU32(b, 12, 96) sets b[12] to 96 and b[13] to b[15] to 0. The four
// bytes must already exist, as nothing here grows the vector.
void putU32(Bytes& b, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + i] = std::uint8_t(v >> (8 * i));
}

// The smallest useful starting point for damage: 64 hidden units and 2 buckets, built from a fixed
// seed.
Bytes validImage() { return randomNetwork(64, 2, nnue::Activation::SCReLU, 7).bytes(); }

TEST(NetworkLoad, ReadsTheHeaderAndWeights) {
  NetworkImage image = randomNetwork(128, 3, nnue::Activation::CReLU, 11);
  image.scale = 345;
  image.description = "twenty chars exactly";
  std::string error;
  const auto net = nnue::Network::fromBytes(image.bytes(), error);
  ASSERT_TRUE(net) << error;
  EXPECT_EQ(net->hidden(), 128);
  EXPECT_EQ(net->buckets(), 3);
  EXPECT_EQ(net->activation(), nnue::Activation::CReLU);
  EXPECT_EQ(net->scale(), 345u);
  EXPECT_EQ(net->description(), "twenty chars exactly");
  // Row 767 is the last of 768 and 127 its last column, so a wrong row stride or a shifted start
  // would miss the final weight of the image.
  EXPECT_EQ(net->featureRow(767)[127], image.featureWeights.back());
  EXPECT_EQ(net->featureBias()[5], image.featureBias[5]);
  // An output row has 2 * 128 = 256 weights. Index 255 of bucket 2 is thus element 2 * 256 + 255 =
  // 767, the last of 3 * 256.
  EXPECT_EQ(net->outputWeights(2)[255], image.outputWeights.back());
  EXPECT_EQ(net->outputBias(2), image.outputBias[2]);
  EXPECT_TRUE(net->outputWeightsClipped());
}

// The men counts sit on both sides of a bucket's edge. With 3 buckets the divisor is ceil(32 / 3)
// = 11: 12 men give 10 / 11 = 0, 13 men give 11 / 11 = 1, and 32 men give 30 / 11 = 2.
TEST(NetworkLoad, BucketsFollowTheMenCount) {
  // b = min(B - 1, (men - 2) / ceil(32 / B))
  struct Case {
    int buckets, men, bucket;
  } cases[] = {{1, 32, 0}, {2, 17, 0}, {2, 18, 1}, {3, 2, 0},  {3, 12, 0}, {3, 13, 1}, {3, 32, 2},
               {5, 32, 4}, {8, 5, 0},  {8, 6, 1},  {8, 32, 7}, {16, 3, 0}, {16, 4, 1}, {16, 32, 15}};
  for (const Case& c : cases) {
    std::string error;
    const auto net =
        nnue::Network::fromBytes(randomNetwork(64, c.buckets, nnue::Activation::SCReLU, 1).bytes(), error);
    ASSERT_TRUE(net) << error;
    EXPECT_EQ(net->bucketFor(c.men), c.bucket) << c.buckets << " buckets, " << c.men << " men";
  }
}

// The expected reasons also fix the order of the checks. A hidden size of 96 or 17 buckets no
// longer matches the file's length either, yet the answer must name the field, so the ranges are
// checked before the size is worked out. 0xFFFFFFC0 is a multiple of 64, so only an upper limit
// can refuse it. The changed weight leaves header and length alone and is left to the checksum.
TEST(NetworkLoad, RefusesDamagedImages) {
  struct Case {
    const char* name;
    // Changes a valid image in place; it may also shorten or lengthen it.
    std::function<void(Bytes&)> damage;
    const char* reason;  // part of the error text
  } cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "too short"},
      {"header only", [](Bytes& b) { b.resize(nnue::HeaderSize); }, "file size"},
      {"truncated by one byte", [](Bytes& b) { b.pop_back(); }, "file size"},
      {"one byte too many", [](Bytes& b) { b.push_back(0); }, "file size"},
      {"wrong magic", [](Bytes& b) { b[0] = 'X'; }, "magic"},
      {"version 2", [](Bytes& b) { putU32(b, 4, 2); }, "version"},
      {"king-bucketed inputs", [](Bytes& b) { putU32(b, 8, 768 * 32); }, "input"},
      {"hidden zero", [](Bytes& b) { putU32(b, 12, 0); }, "hidden"},
      {"hidden not a multiple of 64", [](Bytes& b) { putU32(b, 12, 96); }, "hidden"},
      {"hidden absurd", [](Bytes& b) { putU32(b, 12, 0xFFFFFFC0u); }, "hidden"},
      {"no bucket", [](Bytes& b) { putU32(b, 16, 0); }, "bucket"},
      {"seventeen buckets", [](Bytes& b) { putU32(b, 16, 17); }, "bucket"},
      {"unknown activation", [](Bytes& b) { putU32(b, 20, 2); }, "activation"},
      {"other QA", [](Bytes& b) { putU32(b, 24, 127); }, "quantisation"},
      {"other QB", [](Bytes& b) { putU32(b, 28, 128); }, "quantisation"},
      {"flags set", [](Bytes& b) { putU32(b, 36, 1); }, "flags"},
      {"sizes of another network", [](Bytes& b) { putU32(b, 12, 128); }, "file size"},
      {"a weight changed", [](Bytes& b) { b[nnue::HeaderSize + 1000] ^= 1; }, "checksum"},
      {"checksum changed", [](Bytes& b) { b.back() ^= 0x80; }, "checksum"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that one damage does not hide behind another.
    Bytes image = validImage();
    c.damage(image);
    std::string error;
    EXPECT_FALSE(nnue::Network::fromBytes(image, error)) << c.name;
    // The reason is searched for inside the message, which leaves the rest of the wording free to
    // change.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST(NetworkLoad, MarksOutputWeightsTooWideForTheFastPath) {
  NetworkImage image = randomNetwork(64, 1, nnue::Activation::SCReLU, 3);
  // The largest 16-bit value is 32767: 128 * 255 = 32640 still fits, 129 * 255 = 32895 does not.
  // Such a network still loads, and only the flag tells that the fast path is closed to it.
  image.outputWeights[17] = 129;  // 129 * 255 leaves 16 bits
  std::string error;
  const auto net = nnue::Network::fromBytes(image.bytes(), error);
  ASSERT_TRUE(net) << error;
  EXPECT_FALSE(net->outputWeightsClipped());
}

// Gives each test a directory of its own. Test name and process id are part of its name, so tests
// running at the same time in separate processes do not share files.
class NetworkFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel-net-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    // A directory left by an earlier process with the same id would bring old files into the test;
    // removing one that does not exist is no error.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(NetworkFile, LoadsAWrittenNetwork) {
  ASSERT_TRUE(writeNetworkFile(path("good.nnue"), validImage()));
  std::string error;
  EXPECT_TRUE(nnue::Network::fromFile(path("good.nnue"), error)) << error;
}

TEST_F(NetworkFile, RefusesWhatIsNoNetworkFile) {
  Bytes truncated = validImage();
  // Half the image still holds the whole header, so the refusal has to come from the length and
  // not from the header check.
  truncated.resize(truncated.size() / 2);
  ASSERT_TRUE(writeNetworkFile(path("empty.nnue"), {}));
  ASSERT_TRUE(writeNetworkFile(path("half.nnue"), truncated));
  // A directory can be opened for reading on Linux, so a successful open alone does not prove that
  // there is a file to read.
  std::filesystem::create_directories(path("folder.nnue"));
  {
    // Sparse: costs no disk, but its size exceeds any network's.
    std::ofstream(path("huge.nnue")) << "OSNN";
    // The stream above is a temporary and closes at the end of its statement, so its four bytes
    // are written before the file is stretched to 2^32 bytes.
    std::filesystem::resize_file(path("huge.nnue"), std::uintmax_t(1) << 32);
  }
  struct Case {
    const char* file;
    const char* reason;
  } cases[] = {{"missing.nnue", "cannot open"},
               {"empty.nnue", "too short"},
               {"half.nnue", "file size"},
               {"folder.nnue", "not a regular file"},
               {"huge.nnue", "larger than any network"}};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(nnue::Network::fromFile(path(c.file), error)) << c.file;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
  }
}

TEST(BuiltinNetwork, LoadsWhenTheBuildHasOne) {
  // An empty span of bytes means a build without a network, which is allowed. When there are
  // bytes, both the loader and the ready-made accessor must accept them.
  if (nnue::builtinNetworkBytes().empty()) GTEST_SKIP() << "this build has no built-in network";
  std::string error;
  EXPECT_TRUE(nnue::Network::fromBytes(nnue::builtinNetworkBytes(), error)) << error;
  EXPECT_TRUE(nnue::builtinNetwork());
}

}  // namespace
}  // namespace ostrel

// The tool when the machine runs short: frames too large for the memory at
// hand fail alone, one after another, without using up the process's files;
// a full disk is named as such and costs the existing output nothing.
#include <sys/mount.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "tests/support/tool_harness.h"

namespace {

std::string BigEndian(uint32_t value) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
    return bytes;
}

std::string Chunk(const char *type, const std::string &data) {
    std::string typed = std::string(type, 4) + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(typed.data()), uInt(typed.size()));
    return BigEndian(uint32_t(data.size())) + typed + BigEndian(uint32_t(crc));
}

// A valid start of a width x height RGBA file, up to its first image data:
// the decoder gets as far as making the image's storage.
void WriteLargeImageStart(const std::string &path, uint32_t width, uint32_t height) {
    std::string header = BigEndian(width) + BigEndian(height) + std::string("\x08\x06\0\0\0", 5);
    WriteBytes(path, std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) +
                         Chunk("IDAT", std::string("\x78\x9c", 2)) + Chunk("IEND", ""));
}

void WriteSmallFrame(const std::string &path) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 12 * 10; ++i) rgba.insert(rgba.end(), {90, 120, 200, 255});
    WriteFixture(path, RgbaFixture(12, 10, rgba));
}

using ResourceTest = ToolTest;

// Each 25000 x 25000 frame needs 2.5 GB to decode, more than the address
// space allows; a reader that kept its file open on that failure would run
// out of descriptors within the first few frames of the sequence.
TEST_F(ResourceTest, FramesTooLargeForMemoryFailAloneAndKeepNoFileOpen) {
#ifdef INNERGLOW_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
    ASSERT_EQ(mkdir(Path("in").c_str(), 0755), 0);
    std::vector<std::string> args = {"--max-memory", "1048576", "-o", "out"};
    const int kLargeFrames = 8;
    for (int frame = 0; frame < kLargeFrames; ++frame) {
        std::string name = "in/large" + std::to_string(frame) + ".png";
        WriteLargeImageStart(Path(name), 25000, 25000);
        args.push_back(name);
    }
    WriteSmallFrame(Path("in/small.png"));
    args.push_back("in/small.png");

    ToolLimits limits;
    limits.addressSpaceKiB = 2000000;  // room for the tool and its worker threads
    limits.openFiles = 8;              // standard input, output, error and five more
    ToolRun run = RunToolWithLimits(args, folder_, limits);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), size_t(kLargeFrames)) << run.err;
    for (int frame = 0; frame < kLargeFrames; ++frame)
        EXPECT_EQ(lines[frame],
                  "innerglow: in/large" + std::to_string(frame) + ".png: out of memory");
    EXPECT_EQ(FolderEntries("out"), std::vector<std::string>{"small.png"});
}

// A folder on a small file system of its own, mounted for the test when the
// machine allows it (root, or a container that permits mounts).
class FullDiskTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        disk_ = Path("disk");
        ASSERT_EQ(mkdir(disk_.c_str(), 0755), 0);
        if (mount("innerglow_test", disk_.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) umount(disk_.c_str());
        ToolTest::TearDown();
    }
    std::string disk_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, FullDiskIsNamedAndTheExistingOutputSurvives) {
    // Noise does not compress: its PNG is about four times the disk's size.
    std::mt19937 noise(11);
    std::vector<uint8_t> rgba(256 * 256 * 4);
    for (uint8_t &byte : rgba) byte = uint8_t(noise());
    WriteFixture(Path("noise.png"), RgbaFixture(256, 256, rgba));
    const std::string earlier = "an earlier result that must survive";
    WriteBytes(disk_ + "/out.png", earlier);

    ToolRun run = Run({"noise.png", "-o", "disk/out.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "innerglow: disk/out.png: cannot write: No space left on device\n");
    EXPECT_EQ(ReadBytes(disk_ + "/out.png"), earlier);
    EXPECT_EQ(FolderEntries("disk"), std::vector<std::string>{"out.png"});
}

}  // namespace

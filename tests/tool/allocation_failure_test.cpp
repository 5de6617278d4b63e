// The PNG reader and writer under a failing allocation: every allocation of
// a call is made to fail in turn, and whichever one fails, the call leaves no
// file open and no temporary file behind, and an existing output keeps its
// bytes. The replaced operator new below is what fails; libpng's own
// allocations go through malloc and report failure through its error
// handler, which the decode and encode failure tests already reach.
#include <dirent.h>
#include <png.h>

#include <cstdlib>
#include <new>

#include "tests/support/tool_harness.h"
#include "tool/png_input.h"
#include "tool/png_write.h"

namespace {

// Allocations left before the next one fails; negative: none fails.
long allocationsBeforeFailure = -1;

}  // namespace

void *operator new(size_t size) {
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    void *block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

// Kept out of line: inlined into a caller, GCC would take the free for a
// mismatch with the operator new it sees there.
__attribute__((noinline)) void operator delete(void *block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void *block, size_t) noexcept { std::free(block); }

namespace {

int OpenDescriptorCount() {
    DIR *folder = opendir("/proc/self/fd");
    int count = 0;
    while (readdir(folder)) ++count;
    closedir(folder);
    return count;
}

// Runs call with its allocation number `failAt` failing; returns whether the
// call ran to its end without meeting the failure.
template <typename Call>
bool RunWithFailingAllocation(long failAt, Call call) {
    allocationsBeforeFailure = failAt;
    bool failed = false;
    try {
        call();
    } catch (const std::bad_alloc &) { failed = true; }
    failed = failed || allocationsBeforeFailure < 0;
    allocationsBeforeFailure = -1;
    return !failed;
}

constexpr long kMostAllocations = 2000;

class AllocationFailureTest : public ToolTest {};

TEST_F(AllocationFailureTest, ReaderReleasesItsFileWhicheverAllocationFails) {
    // 8 and 16 bits: the 16-bit decode holds a buffer of its own.
    for (int bitDepth : {8, 16}) {
        PngFixture fixture;
        fixture.width = 7;
        fixture.height = 5;
        fixture.bitDepth = bitDepth;
        fixture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        for (int i = 0; i < 7 * 5 * 4; ++i) fixture.samples.push_back(uint16_t(i * 97));
        const std::string input = Path("in.png");
        WriteFixture(input, fixture);
        int descriptors = OpenDescriptorCount();
        long failAt = 0;
        for (; failAt < kMostAllocations; ++failAt) {
            RgbaImage image;
            std::string reason;
            bool finished =
                RunWithFailingAllocation(failAt, [&] { ReadPngFile(input, &image, &reason); });
            EXPECT_EQ(OpenDescriptorCount(), descriptors)
                << bitDepth << "-bit, allocation " << failAt << " failing";
            if (finished) break;
        }
        EXPECT_GT(failAt, 1) << "the reader allocates: the sweep reached some of it";
        EXPECT_LT(failAt, kMostAllocations);
    }
}

TEST_F(AllocationFailureTest, WriterLeavesNoTemporaryFileWhicheverAllocationFails) {
    const std::string earlier = "an earlier result";
    const std::string output = Path("out.png");
    WriteBytes(output, earlier);
    RgbaImage image;
    image.width = 9;
    image.height = 6;
    image.rgba.assign(9 * 6 * 4, 77);
    int descriptors = OpenDescriptorCount();
    long failAt = 0;
    for (; failAt < kMostAllocations; ++failAt) {
        std::string reason;
        bool written = false;
        bool finished = RunWithFailingAllocation(
            failAt, [&] { written = WritePngAtomically(output, image, &reason); });
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.png"})
            << "allocation " << failAt << " failing";
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "allocation " << failAt << " failing";
        if (finished) {
            EXPECT_TRUE(written) << reason;
            break;
        }
        EXPECT_EQ(ReadBytes(Path("out.png")), earlier) << "allocation " << failAt << " failing";
    }
    EXPECT_GT(failAt, 1);
    EXPECT_EQ(ReadPicture(Path("out.png")).rgba, image.rgba);
}

}  // namespace

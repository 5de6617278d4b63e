// The filter's memory stays flat however long the stream runs: ffmpeg's peak
// resident memory through the filter for 20,000 small frames is that of
// 1,000 frames, within a margin far below the growth a per-frame record of
// the host would cause (about 0.7 KB a frame, 13 MiB over the difference).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/frei0r/frei0r_test_support.h"

namespace {

class MemoryTest : public ToolTest {
  protected:
    // The lowest of three runs' peaks. ffmpeg runs its own stages on one
    // thread each: with its default threads, how many frames wait between
    // them comes down to scheduling, which moved one run's peak by over
    // 2 MiB on a loaded machine. The filter's own threads are as a user has
    // them.
    long LowestPeakKiB(int frames) {
        long lowest = PeakKiB(frames);
        for (int run = 1; run < 3; ++run) lowest = std::min(lowest, PeakKiB(frames));
        return lowest;
    }

    long PeakKiB(int frames) {
        ProcessRun run = RunProgram(
            {"ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1", "-f", "lavfi", "-i",
             "testsrc2=size=32x32:rate=25,format=rgba", "-frames:v", std::to_string(frames), "-vf",
             "frei0r=filter_name=innerglow:filter_params=0xFFC040|0.2|0.1|y|0.75|y", "-f", "null",
             "-"},
            {FilterFolderVariable()}, folder_);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.peakKiB;
    }
};

TEST_F(MemoryTest, PeakMemoryDoesNotGrowWithTheNumberOfFrames) {
    long shortRun = LowestPeakKiB(1000);
    long longRun = LowestPeakKiB(20000);
    RecordProperty("peak_kib_1000", std::to_string(shortRun));
    RecordProperty("peak_kib_20000", std::to_string(longRun));
    EXPECT_GT(shortRun, 0);
    EXPECT_LT(longRun - shortRun, 2048)
        << "1,000 frames: " << shortRun << " KiB, 20,000 frames: " << longRun << " KiB";
}

}  // namespace

// Several inputs render into an output folder with their names kept, each
// frame as it would render alone; a bad frame is reported and the others
// still render.
#include <sys/stat.h>

#include "tests/support/tool_harness.h"

namespace {

// Each test starts from three valid PNG frames that SetUp writes under in/, in the fixture's own
// folder, then runs the tool on them by relative name and checks the exit code, the printed lines
// and the output folder. A test that needs a damaged frame, a clashing name or an existing folder
// changes that folder before its run.
class SequenceTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        ASSERT_EQ(mkdir(Path("in").c_str(), 0755), 0);
        // Frames of different sizes, so one frame's buffers cannot pass for
        // the next one's.
        for (int frame = 0; frame < 3; ++frame) {
            // Gives 20x15, 27x18 and 34x21. The largest x is 33 and the largest y is 20, so the
            // colours 5 * x and 9 * y peak at 165 and 180 and never wrap in a byte.
            int width = 20 + 7 * frame, height = 15 + 3 * frame;
            std::vector<uint8_t> rgba;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // An opaque rectangle inside a transparent border; in frame 0 it covers x 4 to
                    // 15 and y 3 to 11.
                    bool inside = x > 3 && x < width - 4 && y > 2 && y < height - 3;
                    rgba.insert(rgba.end(), {uint8_t(40 * frame), uint8_t(5 * x), uint8_t(9 * y),
                                             uint8_t(inside ? 255 : 0)});
                }
            WriteFixture(Path(Name(frame)), RgbaFixture(width, height, rgba));
        }
    }

    // The path is relative to the test's folder: pass it to the tool as it is, but wrap it in
    // Path() to open the file from the test.
    static std::string Name(int frame) { return "in/frame" + std::to_string(frame) + ".png"; }
};

const std::vector<std::string> kSettings = {"--blur", "4", "--intensity", "80"};

// Takes its list by value, so the settings go in front of a copy and the caller's list stays
// unchanged.
std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.begin(), kSettings.begin(), kSettings.end());
    return args;
}

TEST_F(SequenceTest, ThreeFramesLandInTheFolderAsEachAlone) {
    ToolRun run = Run(With({Name(0), Name(1), Name(2), "-o", "out"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "nothing but errors when standard error is not a terminal";
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FolderEntries("out"),
              (std::vector<std::string>{"frame0.png", "frame1.png", "frame2.png"}));
    for (int frame = 0; frame < 3; ++frame) {
        // Every pass overwrites alone.png, so it has to be read before the next frame's run.
        ToolRun alone = Run(With({Name(frame), "-o", "alone.png"}));
        ASSERT_EQ(alone.exitCode, 0) << alone.err;
        Picture expected = ReadPicture(Path("alone.png"));
        Picture actual = ReadPicture(Path("out/frame" + std::to_string(frame) + ".png"));
        EXPECT_EQ(actual.width, expected.width);
        EXPECT_EQ(actual.rgba, expected.rgba) << "frame " << frame;
    }
}

TEST_F(SequenceTest, BadFrameIsReportedAndTheOthersRender) {
    // The middle frame is damaged, so frame2 shows that the run carries on after a failure.
    WriteBytes(Path("in/frame1.png"), "this frame was damaged");
    ToolRun run = Run(With({Name(0), Name(1), Name(2), "-o", "out"}));
    EXPECT_EQ(run.exitCode, 1);
    std::vector<std::string> lines = Lines(run.err);
    // Stops the test here on any other count, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("in/frame1.png: not a PNG file"), std::string::npos) << lines[0];
    EXPECT_EQ(FolderEntries("out"), (std::vector<std::string>{"frame0.png", "frame2.png"}));
}

TEST_F(SequenceTest, MattesPrintEachOriginWithItsFile) {
    ToolRun run = Run({"--matte", "--blur", "3", Name(0), Name(2), "-o", "out"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{"origin 3 3 out/frame0.png", "origin 3 3 out/frame2.png"}));
}

TEST_F(SequenceTest, ProgressIsShownOnATerminal) {
    ToolRun run = RunToolOnTerminal(With({Name(0), Name(1), Name(2), "-o", "out"}), folder_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("3/3 frames"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("fps"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("left"), std::string::npos) << run.err;
}

TEST_F(SequenceTest, OneInputIntoAnExistingFolderKeepsItsName) {
    // The folder must exist beforehand: "out" has no trailing slash, and this run has a single
    // input.
    ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
    ToolRun run = Run({Name(1), "-o", "out"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FolderEntries("out"), (std::vector<std::string>{"frame1.png"}));
}

TEST_F(SequenceTest, OutputsThatWouldCollideAreRefusedBeforeAnyWork) {
    ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
    // A copy of a valid frame, so only the shared file name can cause the refusal.
    WriteBytes(Path("other/frame0.png"), ReadBytes(Path(Name(0))));
    ToolRun sameName = Run({Name(0), "other/frame0.png", "-o", "out"});
    EXPECT_EQ(sameName.exitCode, 2);
    EXPECT_NE(sameName.err.find("frame0.png"), std::string::npos) << sameName.err;

    WriteBytes(Path("file.png"), "x");
    ToolRun intoFile = Run({Name(0), Name(1), "-o", "file.png"});
    EXPECT_EQ(intoFile.exitCode, 2);
    EXPECT_NE(intoFile.err.find("folder"), std::string::npos) << intoFile.err;
    EXPECT_EQ(ReadBytes(Path("file.png")), "x");
}

}  // namespace

// The worked numbers that pin every rounding of the blur: whole blurs
// through the driver (every variant), the first pass alone on single lines
// and the second pass alone on single columns.
#include "tests/blur/blur_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks the blur against a table of results worked out by hand. Each case names a stage, and the
// test sends its input through the whole blur in each available variant, through the row pass
// alone or through the column pass alone. Helpers build inputs and expectations as int32_t
// vectors; the test narrows them to the stage's sample type and widens the result again to
// compare. Testing the passes apart shows which one rounded differently.
enum Stage { WholeBlur, RowPass, ColumnPass };

// No worked value is negative, so -1 cannot be mistaken for a pinned sample.
constexpr int32_t kAny = -1;  // a value the worked example does not pin

struct WorkedCase {
    const char *name;
    Stage stage;
    int32_t width, height;
    int32_t r;
    // Whole blurs turn this back into an intensity and the column pass takes it as it stands; the
    // row pass takes no gain.
    int32_t gain;  // 16.16: 1.0 + Intensity / 100
    std::vector<int32_t> input;
    std::vector<int32_t> expected;
};

constexpr int32_t kOne = 65536;
// 255 x 256, which still fits the uint16_t samples given to the column pass.
constexpr int32_t kFull = 65280;  // 255 on the wide plane's scale

std::vector<int32_t> Filled(int32_t count, int32_t value) {
    return std::vector<int32_t>(count, value);
}

std::vector<int32_t> Impulse(int32_t count, int32_t at, int32_t value) {
    std::vector<int32_t> samples(count, 0);
    samples[at] = value;
    return samples;
}

// A size x size plane of zeros with a 3 x 3 block centred on the middle.
std::vector<int32_t> CenteredBlock(int32_t size, const std::vector<int32_t> &block) {
    std::vector<int32_t> plane(size * size, 0);
    // For size 7 this is 2, so the block covers rows and columns 2 to 4 around the centre at 3.
    // The size must be odd to have a middle.
    const int32_t first = size / 2 - 1;
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            plane[(first + y) * size + first + x] = block[y * 3 + x];
        }
    }
    return plane;
}

std::vector<int32_t> Rows(const std::vector<std::vector<int32_t>> &rows) {
    std::vector<int32_t> plane;
    for (const std::vector<int32_t> &row : rows) {
        plane.insert(plane.end(), row.begin(), row.end());
    }
    return plane;
}

// Positions without a pin stay kAny and are not compared, so a case can check just some corners
// and the middle.
std::vector<int32_t> Pinned(int32_t count, const std::vector<std::pair<int32_t, int32_t>> &pins) {
    std::vector<int32_t> samples(count, kAny);
    for (const auto &pin : pins) { samples[pin.first] = pin.second; }
    return samples;
}

// A line of 255s longer than 2r: the plateau where the whole tent is
// inside, and floor(256 x 255 x (r + 1) / 2r) at both ends.
std::vector<int32_t> FullLineExpectation(int32_t length, int32_t r) {
    std::vector<int32_t> samples(length, kAny);
    // For length 11 and r 3 this fills 2 to 8; positions 1 and 9 stay unpinned.
    for (int32_t x = r - 1; x <= length - r; ++x) { samples[x] = kFull; }
    // With r 3 an end keeps weights 3 + 2 + 1 of 9, the same as 4 / 6, giving 43520. With r 50 it
    // is 65280 x 51 / 100 = 33292.8, cut to 33292.
    samples[0] = samples[length - 1] = kFull * (r + 1) / (2 * r);
    return samples;
}

// With r 3 the tent weighs 1, 2, 3, 2, 1 ninths, so an edge sample keeps 6/9, the next 8/9 and the
// inner ones everything. Row and column shares multiply: the corner is 255 x 36 / 81 = 113.3, its
// neighbour 255 x 48 / 81 = 151.1.
const std::vector<int32_t> kNineRow0 = {113, 151, 170, 170, 170, 170, 170, 151, 113};
const std::vector<int32_t> kNineRow1 = {151, 201, 227, 227, 227, 227, 227, 201, 151};
const std::vector<int32_t> kNineRow2 = {170, 227, 255, 255, 255, 255, 255, 227, 170};

// The first pass floors, the second rounds to nearest. One pixel of 255 at r 50 leaves the row
// pass as floor(65280 / 50) = 1305; the column pass makes that 1305 / 50 / 256 = 0.10, so 0, or
// 0.71 with gain 7.0, so 1. In 3 * kFull / 9 the product must come first: it gives 21760, while 3
// * (kFull / 9) would give 21759.
const std::vector<WorkedCase> &WorkedCases() {
    static const std::vector<WorkedCase> cases = {
        {"1x1 plane, r 2: the tent centres' weight, a quarter",
         WholeBlur,
         1,
         1,
         2,
         kOne,
         {255},
         {64}},
        {"1x1 plane, r 50, gain 1.0", WholeBlur, 1, 1, 50, kOne, {255}, {0}},
        {"1x1 plane, r 50, gain 7.0", WholeBlur, 1, 1, 50, 7 * kOne, {255}, {1}},
        {"7x7 single pixel, r 2, gain 1.0", WholeBlur, 7, 7, 2, kOne, Impulse(49, 24, 255),
         CenteredBlock(7, {16, 32, 16, 32, 64, 32, 16, 32, 16})},
        {"7x7 single pixel, r 2, gain 1.5", WholeBlur, 7, 7, 2, kOne + kOne / 2,
         Impulse(49, 24, 255), CenteredBlock(7, {24, 48, 24, 48, 96, 48, 24, 48, 24})},
        {"9x9 of 255, r 3", WholeBlur, 9, 9, 3, kOne, Filled(81, 255),
         Rows({kNineRow0, kNineRow1, kNineRow2, kNineRow2, kNineRow2, kNineRow2, kNineRow2,
               kNineRow1, kNineRow0})},
        {"12x12 of 255, r 50: both passes short", WholeBlur, 12, 12, 50, kOne, Filled(144, 255),
         Pinned(144, {{0, 12},
                      {11, 12},
                      {132, 12},
                      {143, 12},
                      {5 * 12 + 5, 13},
                      {5 * 12 + 6, 13},
                      {6 * 12 + 5, 13},
                      {6 * 12 + 6, 13}})},
        {"zeros stay zero, r 2, gain 7.0", WholeBlur, 5, 3, 2, 7 * kOne, Filled(15, 0),
         Filled(15, 0)},
        {"zeros stay zero, r 50, gain 7.0", WholeBlur, 3, 120, 50, 7 * kOne, Filled(360, 0),
         Filled(360, 0)},

        {"1x1 plane's first pass, r 2: 128 x 255", RowPass, 1, 1, 2, kOne, {255}, {128 * 255}},
        {"line of 255 longer than 2r, r 3", RowPass, 11, 1, 3, kOne, Filled(11, 255),
         FullLineExpectation(11, 3)},
        {"line of 255 longer than 2r, r 50", RowPass, 140, 1, 50, kOne, Filled(140, 255),
         FullLineExpectation(140, 50)},
        {"line of zeros", RowPass, 20, 1, 4, kOne, Filled(20, 0), Filled(20, 0)},
        {"single 255 in a zero line, r 3: ninths of 65280",
         RowPass,
         11,
         1,
         3,
         kOne,
         Impulse(11, 5, 255),
         {0, 0, 0, kFull / 9, 2 * kFull / 9, 3 * kFull / 9, 2 * kFull / 9, kFull / 9, 0, 0, 0}},
        {"one-sample line of 255, r 50", RowPass, 1, 1, 50, kOne, {255}, {1305}},
        {"line shorter than r, r 5: position 0 reads no tap",
         RowPass,
         3,
         1,
         5,
         kOne,
         Filled(3, 255),
         {kFull * 12 / 25, kFull * 13 / 25, kFull * 12 / 25}},

        {"one-row column, r 2: 127.5 rounds up", ColumnPass, 1, 1, 2, kOne, {kFull}, {128}},
        {"one-row column, r 50, gain 1.0", ColumnPass, 1, 1, 50, kOne, {kFull}, {5}},
        {"one-row column, r 50, gain 7.0", ColumnPass, 1, 1, 50, 7 * kOne, {kFull}, {36}},
        {"nine-row column of 65280, r 3, gain 1.0",
         ColumnPass,
         1,
         9,
         3,
         kOne,
         Filled(9, kFull),
         {170, 227, 255, 255, 255, 255, 255, 227, 170}},
        {"nine-row column of 65280, r 3, gain 1.5: limited to 255", ColumnPass, 1, 9, 3,
         kOne + kOne / 2, Filled(9, kFull), Filled(9, 255)},
        {"single 65280 in a nine-row column, r 3",
         ColumnPass,
         1,
         9,
         3,
         kOne,
         Impulse(9, 4, kFull),
         {0, 0, 28, 57, 85, 57, 28, 0, 0}},
    };
    return cases;
}

template <typename Sample>
std::vector<int32_t> Widened(const std::vector<Sample> &samples) {
    return std::vector<int32_t>(samples.begin(), samples.end());
}

// Converts without a range check, so a case's input must already fit Sample.
template <typename Sample>
std::vector<Sample> Narrowed(const std::vector<int32_t> &samples) {
    return std::vector<Sample>(samples.begin(), samples.end());
}

// Sample positions where the result differs from a pinned value.
std::string Mismatches(const std::vector<int32_t> &expected, const std::vector<int32_t> &actual) {
    // Stays empty when the pinned samples agree, which is what the test expects.
    std::string faults;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != kAny && expected[i] != actual[i]) {
            faults += " [" + std::to_string(i) + "] " + std::to_string(actual[i]) + " not " +
                      std::to_string(expected[i]) + ";";
        }
    }
    return faults;
}

TEST(WorkedNumbersTest, EveryStageGivesTheWorkedValues) {
    for (const WorkedCase &c : WorkedCases()) {
        SCOPED_TRACE(c.name);
        // A size mismatch ends the whole test, since Mismatches indexes both vectors by position;
        // the EXPECTs below let later cases run.
        ASSERT_EQ(c.input.size(), static_cast<size_t>(c.width * c.height));
        ASSERT_EQ(c.expected.size(), c.input.size());
        switch (c.stage) {
            case WholeBlur: {
                // Solves the gain formula for Intensity in 16.16: gain 1.5 gives 32768 x 100 =
                // 3276800, which is 50.0.
                const int32_t intensity = (c.gain - kOne) * 100;
                for (const BlurVariant variant : AvailableVariants()) {
                    const std::vector<uint8_t> out =
                        BlurWithVariant(variant, Narrowed<uint8_t>(c.input), c.width, c.height,
                                        c.r << 16, intensity);
                    EXPECT_EQ(Mismatches(c.expected, Widened(out)), "") << BlurVariantName(variant);
                }
                break;
            }
            case RowPass:
                EXPECT_EQ(
                    Mismatches(c.expected, Widened(RowPassOnLine(Narrowed<uint8_t>(c.input), c.r))),
                    "");
                break;
            case ColumnPass:
                EXPECT_EQ(
                    Mismatches(c.expected, Widened(ColumnPassOnPlane(Narrowed<uint16_t>(c.input),
                                                                     c.width, c.r, c.gain))),
                    "");
                break;
        }
    }
}

}  // namespace

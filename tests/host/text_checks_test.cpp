// The host's text callbacks and text display: CopyText and FormatText cut at
// UTF-8 character boundaries within their capacity, FormatText fills "%ld"
// only with the values it was given, DisplayText turns the string service's
// markup into characters, and localization files are read by key.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ostream>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "minihost/inspection.h"

using namespace minihost;

namespace {

// Tests the host's text callbacks on a small guarded buffer and its localization reader on files
// that the tests write themselves. The fixture fills the buffer with Guard, a case writes within
// its capacity, and ExpectGuardFrom then looks for changes beyond it. A read error is produced in
// a child process with the failing read preloaded, and the probe program reports back through its
// exit code and its first line of output.
constexpr char Guard = 'Z';
// No case may use a larger capacity, since the callbacks would then be allowed to write past the
// buffer.
constexpr size_t BufferBytes = 32;

class TextChecks : public ::testing::Test {
  protected:
    TextChecks() { std::memset(buffer, Guard, sizeof buffer); }

    // The bytes past the capacity must never be written.
    void ExpectGuardFrom(int32_t capacity) const {
        // A capacity of 32 covers the whole buffer and leaves nothing to check.
        for (size_t i = size_t(capacity); i < BufferBytes; ++i)
            ASSERT_EQ(buffer[i], Guard) << "byte " << i << " written";
    }

    Host host;
    // Makes this host the one that the callbacks act for. It stands after host because it refers
    // to it.
    CurrentHostScope scope{host};
    char buffer[BufferBytes];
};

struct CutCase {
    const char *name;
    const char *text;
    // Counts the terminator as well: "Blur" needs 5, and a capacity of 4 leaves room for three
    // bytes of text.
    int32_t capacity;
    const char *expected;
    friend void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }
};

}  // namespace

class CopyTextCut : public TextChecks, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CopyTextCut, FitsCapacityAndEndsOnACharacterBoundary) {
    const CutCase &c = GetParam();

    // A cut still returns 0; it shows only in the truncation count below.
    EXPECT_EQ(host.utilities.CopyText(buffer, c.capacity, c.text), 0);

    EXPECT_STREQ(buffer, c.expected);
    ExpectGuardFrom(c.capacity);
    // The host is new for each case, so the count is 1 exactly when the expected text differs from
    // the input.
    EXPECT_EQ(host.record.textTruncations, std::strcmp(c.text, c.expected) != 0 ? 1 : 0);
}

// "\xC3\xA9" is e-acute (2 bytes), "\xE2\x82\xAC" the euro sign (3 bytes),
// "\xF0\x9F\x98\x80" an emoji (4 bytes).
INSTANTIATE_TEST_SUITE_P(
    Texts, CopyTextCut,
    ::testing::Values(CutCase{"Fits", "Blur", 5, "Blur"},
                      CutCase{"AsciiCut", "Intensity", 4, "Int"},
                      CutCase{"OnlyTheTerminator", "Blur", 1, ""},
                      CutCase{"TwoByteKept", "h\xC3\xA9llo", 4, "h\xC3\xA9"},
                      CutCase{"TwoByteDropped", "h\xC3\xA9llo", 3, "h"},
                      CutCase{"ThreeByteDroppedAfterOne",
                              "a\xE2\x82\xAC"
                              "b",
                              3, "a"},
                      CutCase{"ThreeByteDroppedAfterTwo",
                              "a\xE2\x82\xAC"
                              "b",
                              4, "a"},
                      CutCase{"ThreeByteKept",
                              "a\xE2\x82\xAC"
                              "b",
                              5, "a\xE2\x82\xAC"},
                      CutCase{"FourByteDropped", "\xF0\x9F\x98\x80!", 4, ""},
                      CutCase{"FourByteKept", "\xF0\x9F\x98\x80!", 5, "\xF0\x9F\x98\x80"}),
    [](const ::testing::TestParamInfo<CutCase> &info) { return info.param.name; });

TEST_F(TextChecks, TextCallbacksRefuseNoRoomAndMissingTexts) {
    int32_t one = 1;
    EXPECT_EQ(host.utilities.CopyText(buffer, 0, "x"), HostErrBadArgument);
    EXPECT_EQ(host.utilities.FormatText(buffer, -1, "x", nullptr, 0), HostErrBadArgument);
    // With no room even for a terminator nothing may be written, so the whole buffer is checked.
    // This must come before the calls that do write to it.
    ExpectGuardFrom(0);
    EXPECT_EQ(host.utilities.CopyText(nullptr, 8, "x"), HostErrBadArgument);
    EXPECT_EQ(host.utilities.CopyText(buffer, 8, nullptr), HostErrBadArgument);
    // Where there is room but no text, the buffer gets an empty string, so a caller that ignores
    // the code does not read old bytes.
    EXPECT_STREQ(buffer, "");
    // Null values are refused here because the count claims that there is one.
    EXPECT_EQ(host.utilities.FormatText(buffer, 8, "%ld", nullptr, 1), HostErrBadArgument);
    EXPECT_EQ(host.utilities.FormatText(buffer, 8, "%ld", &one, -1), HostErrBadArgument);
    EXPECT_STREQ(buffer, "");
}

struct FormatCase {
    const char *name;
    const char *format;
    // Its size is passed as the count, so it decides how many placeholders are filled.
    std::vector<int32_t> values;
    int32_t capacity;
    const char *expected;
    friend void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }
};

class FormatTextCase : public TextChecks, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTextCase, FillsPlaceholdersWithTheGivenValuesOnly) {
    const FormatCase &c = GetParam();

    // An empty vector may give a null pointer, and with a count of 0 that must be accepted.
    EXPECT_EQ(host.utilities.FormatText(buffer, c.capacity, c.format, c.values.data(),
                                        int32_t(c.values.size())),
              0);

    EXPECT_STREQ(buffer, c.expected);
    ExpectGuardFrom(c.capacity);
}

// Worked cuts: 123456 and 7 make "1234567", and a capacity of 5 keeps the four bytes "1234", so a
// number may be split. "12" and the three-byte quote need five bytes, but only four are free, so
// the quote is dropped whole. Other conversions use up no value, which is why the 5 reaches the
// final "%ld".
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTextCase,
    ::testing::Values(
        FormatCase{"Version", "v%ld.%ld", {1, 2}, 32, "v1.2"},
        FormatCase{
            "FewerValuesThanPlaceholders", "%ld and %ld and %ld", {7}, 32, "7 and %ld and %ld"},
        FormatCase{"NoValues", "left %ld", {}, 32, "left %ld"},
        FormatCase{
            "ExtremeValues", "%ld/%ld", {INT32_MIN, INT32_MAX}, 32, "-2147483648/2147483647"},
        FormatCase{"OtherConversionsStayLiteral", "%d %s %l %ld", {5}, 32, "%d %s %l 5"},
        FormatCase{"PlaceholderAtTheEnd", "x%l", {5}, 32, "x%l"},
        FormatCase{"CutInsideAValue", "%ld%ld", {123456, 7}, 5, "1234"},
        FormatCase{"CutAtACharacterBoundary", "%ld\xE2\x80\x99s", {12}, 5, "12"}),
    [](const ::testing::TestParamInfo<FormatCase> &info) { return info.param.name; });

TEST(DisplayText, TurnsLineBreakAndQuoteMarkupIntoCharacters) {
    EXPECT_EQ(DisplayText("Title#{cr}#{cr}Orvane#{rsquo}s"), "Title\n\nOrvane\xE2\x80\x99s");
    // An unknown name and markup without its closing brace stay as they are.
    EXPECT_EQ(DisplayText("#{x} #{cr #{rsquo"), "#{x} #{cr #{rsquo");
    EXPECT_EQ(DisplayText(""), "");
}

TEST(Localization, FileTextsAreKeptByKeyAndBadLinesNamed) {
    std::string path = std::string(HOST_TEST_SCRATCH_DIR) + "/localization_test.txt";
    {
        std::ofstream file(path);
        // Covers a comment, an empty line, a carriage return that must not end up in the text, and
        // a second equals sign, which belongs to the text because the key ends at the first.
        file << "# comment\n\n$$$/A/0001=Farbe\r\n$$$/A/0002=x=y\n";
    }
    Host host;
    std::string error;
    ASSERT_TRUE(LoadLocalization(host, path, &error)) << error;
    // Checked before the lookups, because operator[] would add a missing key and change the size.
    EXPECT_EQ(host.localized.size(), 2u);
    EXPECT_EQ(host.localized["$$$/A/0001"], "Farbe");
    EXPECT_EQ(host.localized["$$$/A/0002"], "x=y");

    {
        std::ofstream file(path);
        file << "$$$/A/0001=ok\nno separator\n";
    }
    EXPECT_FALSE(LoadLocalization(host, path, &error));
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;
    EXPECT_EQ(host.localized["$$$/A/0001"], "Farbe");  // the refused file changed nothing
    EXPECT_FALSE(LoadLocalization(host, path + ".missing", &error));
    std::remove(path.c_str());
}

namespace {

struct ProbeRun {
    // Stays -1 when the child did not exit by itself, for example when a signal ended it.
    int exitCode = -1;
    std::string out;
};

// Runs the localization probe on path in a child, with the read failure
// preloaded when failAfter >= 0.
ProbeRun ProbeLocalization(const std::string &path, long failAfter) {
    std::string outPath = path + ".probe";
    // Through env the settings apply to the probe alone and not to this test process.
    std::string command = std::string("env ");
    if (failAfter >= 0)
        command += "LD_PRELOAD=" READ_FAILURE_SHIM_PATH " FAIL_READ_PATH=" + path +
                   " FAIL_READ_AFTER=" + std::to_string(failAfter) +
                   // the shim is not the sanitizer runtime, and comes first
                   " ASAN_OPTIONS=verify_asan_link_order=0 ";
    command += LOCALIZATION_PROBE_PATH " " + path + " > " + outPath;
    ProbeRun run;
    // Waits for the child to end, so its output file is complete when it is read below.
    int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream file(outPath);
    // Only the first line is kept, which is where the probe puts its result.
    std::getline(file, run.out);
    std::remove(outPath.c_str());
    return run;
}

}  // namespace

TEST(Localization, AReadErrorPartwayThroughTheFileIsAFailure) {
    // The preloaded read compares the path with the link target under /proc/self/fd, which has
    // symbolic links resolved. An unresolved path might never match, and no read would fail. With
    // a null second argument realpath allocates the result, hence the free below.
    char *real = realpath(HOST_TEST_SCRATCH_DIR, nullptr);
    ASSERT_NE(real, nullptr);
    std::string path = std::string(real) + "/localization_read_error.txt";
    std::free(real);
    {
        std::ofstream file(path);
        // The 2000 lines come to 39780 bytes, so a failure after 20000 falls about halfway through
        // the file.
        for (int row = 0; row < 2000; ++row) file << "$$$/A/" << row << "=text " << row << "\n";
    }

    // Whole, the file gives all its texts; failing after its first 20000
    // bytes (past the stream's first buffer), it gives none and a reason.
    ProbeRun whole = ProbeLocalization(path, -1);
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.out, "ok 2000");
    ProbeRun failed = ProbeLocalization(path, 20000);
    EXPECT_EQ(failed.exitCode, 1) << failed.out;
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the line. The 0 in it shows that the texts read before the error were not kept.
    EXPECT_EQ(failed.out.rfind("failed 0: read error", 0), 0u) << failed.out;
    EXPECT_NE(failed.out.find(path), std::string::npos) << failed.out;
    std::remove(path.c_str());
}

// Runs of the tool and PNG helpers for the tool's end-to-end tests.
#include "tests/support/tool_harness.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/process_run.h"

namespace {

// Runs words[0] in folder, standard error to errFd or captured when it is
// negative.
ToolRun Spawn(std::vector<std::string> words, const std::string &folder, int errFd) {
    ProcessCommand command;
    command.argv = std::move(words);
    command.folder = folder;
    command.errFd = errFd;
    ProcessRun process = RunProcess(command);
    ToolRun run;
    // If the process never started, the result keeps its defaults: exit code -1, which no real
    // exit status equals, and empty output.
    if (!process.started) return run;
    // A killed process is reported as a shell would report it: signal 11 gives 139, so a crash
    // can't be mistaken for the tool's documented codes 1 and 2.
    run.exitCode = process.signal != 0 ? 128 + process.signal : process.exitCode;
    run.out = std::move(process.out);
    run.err = std::move(process.err);
    return run;
}

std::vector<std::string> ToolWords(const std::vector<std::string> &args) {
    std::vector<std::string> words = {INNERGLOW_TOOL_PATH};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string> &args, const std::string &folder) {
    return Spawn(ToolWords(args), folder, -1);
}

ToolRun RunCommand(const std::vector<std::string> &words, const std::string &folder) {
    return Spawn(words, folder, -1);
}

ToolRun RunToolThrough(const std::vector<std::string> &launcher,
                       const std::vector<std::string> &args, const std::string &folder) {
    // The launcher's words stay in front because Spawn runs words[0]; the tool's path and
    // arguments follow as the command it is to start.
    std::vector<std::string> words = launcher;
    std::vector<std::string> tool = ToolWords(args);
    words.insert(words.end(), tool.begin(), tool.end());
    return Spawn(words, folder, -1);
}

ToolRun RunToolWithLimits(const std::vector<std::string> &args, const std::string &folder,
                          const ToolLimits &limits) {
    // The shell sets the limits on itself and then becomes the tool.
    std::string script;
    // Each limit that is set adds one command, so 4194304 KiB and 16 files give "ulimit -v 4194304
    // && ulimit -n 16 && exec ...". The && keeps the tool from running without a limit the shell
    // could not set.
    if (limits.addressSpaceKiB)
        script += "ulimit -v " + std::to_string(limits.addressSpaceKiB) + " && ";
    if (limits.openFiles) script += "ulimit -n " + std::to_string(limits.openFiles) + " && ";
    // With exec the tool replaces the shell, so the exit code or signal seen by Spawn is the
    // tool's own. The quoted "$@" keeps arguments that contain spaces whole.
    script += "exec \"$@\"";
    // The word after the script becomes $0. Without it the tool's path would land there and "$@"
    // would start at the tool's first argument.
    std::vector<std::string> words = {"/bin/sh", "-c", script, "sh"};
    std::vector<std::string> tool = ToolWords(args);
    words.insert(words.end(), tool.begin(), tool.end());
    return Spawn(words, folder, -1);
}

ToolRun RunToolInShell(const std::string &script, const std::string &folder) {
    return Spawn({"/bin/sh", "-c", script, "sh", INNERGLOW_TOOL_PATH}, folder, -1);
}

ToolRun RunToolOnTerminal(const std::vector<std::string> &args, const std::string &folder) {
    // O_NOCTTY, here and below, keeps the terminal from becoming the test process's controlling
    // terminal.
    int controller = posix_openpt(O_RDWR | O_NOCTTY);
    // The terminal side can be opened only after grantpt and unlockpt have succeeded on the
    // controller.
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return ToolRun();
    }
    int terminal = open(ptsname(controller), O_RDWR | O_NOCTTY);
    ToolRun run = Spawn(ToolWords(args), folder, terminal);
    // The child had its own copy. While this one stayed open, the read below would wait for more
    // output instead of failing once the terminal is drained.
    close(terminal);
    char buffer[4096];
    ssize_t got;
    // Once the tool has exited and the terminal side is closed, reading
    // drains what it wrote and then fails.
    while ((got = read(controller, buffer, sizeof buffer)) > 0) run.err.append(buffer, size_t(got));
    close(controller);
    return run;
}

// A final newline adds no empty line, but blank lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b", and empty text gives no lines.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {

// A palette pixel is one index, hence one channel. The default covers RGBA.
int ChannelsOf(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
    }
}

// One row as libpng takes it: a byte per sample below 8 bits (libpng packs
// them), big-endian pairs at 16 bits.
std::vector<png_byte> RowBytes(const PngFixture &fixture, int y) {
    size_t count = size_t(fixture.width) * ChannelsOf(fixture.colorType);
    // A 7 pixel wide RGBA row has 28 samples, so row 2 starts at sample 56. WriteFixture checks
    // the total before any row is taken.
    const uint16_t *samples = &fixture.samples[y * count];
    std::vector<png_byte> row;
    for (size_t i = 0; i < count; ++i) {
        // At 16 bits 0x1234 becomes 0x12, 0x34; at lower depths only the low byte is written.
        if (fixture.bitDepth == 16) row.push_back(png_byte(samples[i] >> 8));
        row.push_back(png_byte(samples[i] & 0xFF));
    }
    return row;
}

void SetTransparency(png_structp png, png_infop info, const PngFixture &fixture) {
    // The alpha list may be shorter than the palette; entries past its end are opaque.
    if (!fixture.paletteAlpha.empty())
        png_set_tRNS(png, info, fixture.paletteAlpha.data(), int(fixture.paletteAlpha.size()),
                     nullptr);
    if (fixture.hasKeyColor) {
        // libpng uses the gray member for gray images and the other three for RGB, so filling both
        // from keyColor[0] avoids a branch on the colour type.
        png_color_16 key{};
        key.gray = fixture.keyColor[0];
        key.red = fixture.keyColor[0];
        key.green = fixture.keyColor[1];
        key.blue = fixture.keyColor[2];
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
}

}  // namespace

void WriteFixture(const std::string &path, const PngFixture &fixture) {
    // A mismatch returns before the file is created, and RowBytes relies on this check to stay
    // inside samples. ASSERT macros need a void function, and they end only this helper, not the
    // calling test.
    ASSERT_EQ(fixture.samples.size(),
              size_t(fixture.width) * fixture.height * ChannelsOf(fixture.colorType));
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // rowPointers points into these buffers, so rows must live until png_write_image is done.
    std::vector<std::vector<png_byte>> rows;
    for (int y = 0; y < fixture.height; ++y) rows.push_back(RowBytes(fixture, y));
    std::vector<png_bytep> rowPointers;
    for (auto &row : rows) rowPointers.push_back(row.data());
    // An error inside libpng jumps back here with a nonzero value and takes the else branch; both
    // branches then reach the cleanup below.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colorType,
                     fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        std::vector<png_color> palette;
        // Only whole triples become entries: 7 bytes give 2 colours, and an empty palette gives
        // none.
        for (size_t i = 0; i + 2 < fixture.palette.size(); i += 3)
            palette.push_back({fixture.palette[i], fixture.palette[i + 1], fixture.palette[i + 2]});
        if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
        SetTransparency(png, info, fixture);
        png_write_info(png, info);
        // RowBytes gives each sample its own byte; without packing, libpng would take those bytes
        // as already packed pixels. At 1 bit, eight of them become one.
        if (fixture.bitDepth < 8) png_set_packing(png);
        png_write_image(png, rowPointers.data());
        png_write_end(png, nullptr);
    } else {
        ADD_FAILURE() << "libpng could not write " << path;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The depth stays at its default of 8, and rgba must hold width * height * 4 bytes or WriteFixture
// rejects the fixture.
PngFixture RgbaFixture(int width, int height, const std::vector<uint8_t> &rgba) {
    PngFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    fixture.samples.assign(rgba.begin(), rgba.end());
    return fixture;
}

void WriteHeaderOnly(const std::string &path, uint32_t width, uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    // Four type bytes and 13 data bytes, the span the CRC covers. The last three stay zero:
    // standard compression and filtering, no interlacing.
    unsigned char chunk[17] = {'I', 'H', 'D', 'R'};
    for (int i = 0; i < 4; ++i) {
        // Big-endian, as PNG stores numbers: 30001 is 0x7531 and becomes 0, 0, 0x75, 0x31.
        chunk[4 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        chunk[8 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    chunk[12] = 8;  // bit depth
    chunk[13] = 6;  // RGBA
    uLong crc = crc32(0, chunk, sizeof chunk);
    // The length counts the 13 data bytes, not the type. The explicit size 4 keeps the leading
    // zero bytes, at which a plain literal would end.
    bytes += std::string("\0\0\0\x0d", 4);
    bytes += std::string(reinterpret_cast<char *>(chunk), sizeof chunk);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(crc >> (24 - 8 * i));
    WriteBytes(path, bytes);
}

Picture ReadPicture(const std::string &path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return picture;
    }
    // This must look at the format before the next line replaces it with the one wanted.
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_LINEAR, 0u) << path << " is not an 8-bit PNG";
    // Asks libpng to convert gray, palette and RGB files to RGBA as well. PNG_IMAGE_SIZE depends
    // on this format, so the buffer is sized afterwards: 16 x 12 pixels take 768 bytes.
    image.format = PNG_FORMAT_RGBA;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        picture = Picture();
    }
    png_image_free(&image);
    return picture;
}

namespace {

// libpng's part, jumping back here on an error; the caller owns the file.
bool ReadSamples16From(FILE *file, Samples16 *result) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    // The file stores the high byte first; swapping lets a little-endian machine read each pair as
    // a uint16_t below.
    png_read_png(png, info, PNG_TRANSFORM_SWAP_ENDIAN, nullptr);
    EXPECT_EQ(png_get_bit_depth(png, info), 16) << "not a 16-bit PNG";
    result->width = int(png_get_image_width(png, info));
    result->height = int(png_get_image_height(png, info));
    result->channels = png_get_channels(png, info);
    // The rows belong to png, so they are copied out before it is destroyed.
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < result->height; ++y) {
        const auto *row = reinterpret_cast<const uint16_t *>(rows[y]);
        result->samples.insert(result->samples.end(), row, row + result->width * result->channels);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

Samples16 ReadSamples16(const std::string &path) {
    Samples16 result;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << path << ": cannot open";
        return result;
    }
    bool read = ReadSamples16From(file, &result);
    std::fclose(file);
    if (!read) {
        ADD_FAILURE() << path << ": unreadable PNG";
        // A fresh value, so that a partly filled result never reaches the test.
        return Samples16();
    }
    return result;
}

// A file that can't be opened reads as an empty string, without a failure of its own.
std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::string &bytes) {
    // Opening truncates, so an existing file's contents are replaced.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

void ToolTest::SetUp() {
    // An empty TMPDIR counts as unset.
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/innerglow_tool_XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer
    // ending in a zero byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    folder_ = buffer.data();
}

void ToolTest::TearDown() {
    // With an error code remove_all does not throw, so a failed cleanup doesn't fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> ToolTest::FolderEntries(const std::string &relative) const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder_ + "/" + relative))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare the result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

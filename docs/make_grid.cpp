// Lays equally sized PNG images out in a labelled grid over a solid
// background, for the pictures in docs/. Each image is laid over the
// background by its alpha, so transparent parts show the background.
// Labels use a small built-in bitmap font (digits, capitals, "= . / -").
//
// Usage: make_grid OUTPUT.png --columns N [--title TEXT]
//                  [--column-labels "A|B|..."] [--row-labels "A|B|..."] FILE...
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool/png_input.h"
#include "tool/png_write.h"

namespace {

// Builds one picture from a list of PNG files: a title, column labels, row labels and the tiles,
// over a plain background. ParseRequest turns the arguments into a GridRequest, LoadTiles reads
// the files and insists on one common size, and Assemble works out the layout and draws. Text goes
// through DrawText and SetPixel, which clip at the canvas, while DrawTile relies on Assemble
// having made the canvas large enough. The finished canvas is then handed to the PNG writer row by
// row.
constexpr int kGlyphScale = 2;
// Five columns of glyph and one blank, 12 pixels at scale 2.
constexpr int kGlyphAdvance = 6 * kGlyphScale;
constexpr int kLineHeight = 7 * kGlyphScale;
// Serves as the outer margin as well as the space between tiles and around labels.
constexpr int kGap = 8;
constexpr uint8_t kBackground[3] = {43, 43, 43};
constexpr uint8_t kInk[3] = {220, 220, 220};

// Seven rows from the top, each a string of five characters where '1' is ink. DrawText indexes all
// 7 by 5 of them without checking, so a shorter row would be read past its end.
struct Glyph {
    char character;
    const char *rows[7];
};

// Searched from the start for each character drawn, so the order is free and a new character needs
// only a row here. Letters are stored as capitals, since FindGlyph raises small ones first.
const Glyph kFont[] = {
    {'0', {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}},
    {'1', {"00100", "01100", "00100", "00100", "00100", "00100", "01110"}},
    {'2', {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}},
    {'3', {"11111", "00010", "00100", "00010", "00001", "10001", "01110"}},
    {'4', {"00010", "00110", "01010", "10010", "11111", "00010", "00010"}},
    {'5', {"11111", "10000", "11110", "00001", "00001", "10001", "01110"}},
    {'6', {"00110", "01000", "10000", "11110", "10001", "10001", "01110"}},
    {'7', {"11111", "00001", "00010", "00100", "01000", "01000", "01000"}},
    {'8', {"01110", "10001", "10001", "01110", "10001", "10001", "01110"}},
    {'9', {"01110", "10001", "10001", "01111", "00001", "00010", "01100"}},
    {'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'B', {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}},
    {'C', {"01110", "10001", "10000", "10000", "10000", "10001", "01110"}},
    {'D', {"11100", "10010", "10001", "10001", "10001", "10010", "11100"}},
    {'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {'F', {"11111", "10000", "10000", "11110", "10000", "10000", "10000"}},
    {'G', {"01110", "10001", "10000", "10111", "10001", "10001", "01111"}},
    {'H', {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'I', {"01110", "00100", "00100", "00100", "00100", "00100", "01110"}},
    {'K', {"10001", "10010", "10100", "11000", "10100", "10010", "10001"}},
    {'L', {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}},
    {'M', {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
    {'N', {"10001", "10001", "11001", "10101", "10011", "10001", "10001"}},
    {'O', {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'P', {"11110", "10001", "10001", "11110", "10000", "10000", "10000"}},
    {'R', {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}},
    {'S', {"01111", "10000", "10000", "01110", "00001", "00001", "11110"}},
    {'T', {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
    {'U', {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'V', {"10001", "10001", "10001", "10001", "10001", "01010", "00100"}},
    {'W', {"10001", "10001", "10001", "10101", "10101", "10101", "01010"}},
    {'X', {"10001", "10001", "01010", "00100", "01010", "10001", "10001"}},
    {'Y', {"10001", "10001", "01010", "00100", "00100", "00100", "00100"}},
    {'=', {"00000", "00000", "11111", "00000", "11111", "00000", "00000"}},
    {'.', {"00000", "00000", "00000", "00000", "00000", "01100", "01100"}},
    {'/', {"00001", "00010", "00010", "00100", "01000", "01000", "10000"}},
    {'-', {"00000", "00000", "00000", "11111", "00000", "00000", "00000"}},
};

const Glyph *FindGlyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph &glyph : kFont)
        if (glyph.character == c) return &glyph;
    return nullptr;  // drawn as a space
}

int TextWidth(const std::string &text) {
    // The blank column after the last glyph is not counted, so centred text sits true: two
    // characters are 2 * 12 - 2 = 22 wide. Empty text is handled apart, as the formula would give
    // -2.
    return text.empty() ? 0 : int(text.size()) * kGlyphAdvance - kGlyphScale;
}

void SetPixel(RgbaImage *canvas, int x, int y, const uint8_t color[3]) {
    // Points outside the canvas are dropped, so text too long for the picture is cut off at its
    // edge.
    if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height) return;
    uint8_t *p = &canvas->rgba[(size_t(y) * canvas->width + x) * 4];
    p[0] = color[0];
    p[1] = color[1];
    p[2] = color[2];
    p[3] = 255;
}

// The position comes from the character's index, so one without a glyph still takes up its 12
// pixels.
void DrawText(RgbaImage *canvas, int left, int top, const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph *glyph = FindGlyph(text[i]);
        if (!glyph) continue;
        int glyphLeft = left + int(i) * kGlyphAdvance;
        // Each inked cell becomes a square of kGlyphScale pixels a side: at scale 2, s runs 0 to 3
        // and gives the offsets (0,0), (1,0), (0,1) and (1,1).
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column)
                if (glyph->rows[row][column] == '1')
                    for (int s = 0; s < kGlyphScale * kGlyphScale; ++s)
                        SetPixel(canvas, glyphLeft + column * kGlyphScale + s % kGlyphScale,
                                 top + row * kGlyphScale + s / kGlyphScale, kInk);
    }
}

// Lays tile over the canvas at (left, top) by the tile's alpha.
void DrawTile(RgbaImage *canvas, int left, int top, const RgbaImage &tile) {
    for (int y = 0; y < tile.height; ++y) {
        for (int x = 0; x < tile.width; ++x) {
            const uint8_t *in = &tile.rgba[(size_t(y) * tile.width + x) * 4];
            // No bounds are checked here, so the whole tile must lie inside the canvas.
            uint8_t *out = &canvas->rgba[(size_t(top + y) * canvas->width + left + x) * 4];
            // Rounded to nearest by the added 127: a value of 200 at alpha 128 over background 43
            // is (25600 + 5461 + 127) / 255 = 122. The canvas's own alpha is left at the 255 that
            // SetPixel gave it.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((in[c] * in[3] + out[c] * (255 - in[3]) + 127) / 255);
        }
    }
}

std::vector<std::string> SplitLabels(const std::string &text) {
    std::vector<std::string> labels;
    size_t start = 0;
    // Runs once more when start equals the size, so a trailing bar yields a last empty label: "A|"
    // gives "A" and "". Empty labels between bars are kept too, which lets a column or row go
    // unlabelled without shifting the others.
    while (start <= text.size()) {
        size_t bar = text.find('|', start);
        if (bar == std::string::npos) bar = text.size();
        labels.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return labels;
}

struct GridRequest {
    std::string output;
    // Stays 0 unless --columns is given, and ParseRequest refuses 0.
    int columns = 0;
    std::string title;
    std::vector<std::string> columnLabels;
    std::vector<std::string> rowLabels;
    std::vector<std::string> files;
};

// The first argument is taken as the output whatever it looks like; options and files may then
// come in any order, and the files' order is the order of the tiles.
bool ParseRequest(int argc, char **argv, GridRequest *request) {
    if (argc < 2) return false;
    request->output = argv[1];
    for (int i = 2; i < argc; ++i) {
        // An option that comes last without its value matches none of the named cases and is
        // refused by the test for a leading '-'.
        bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--columns") == 0 && hasValue)
            request->columns = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--title") == 0 && hasValue)
            request->title = argv[++i];
        else if (std::strcmp(argv[i], "--column-labels") == 0 && hasValue)
            request->columnLabels = SplitLabels(argv[++i]);
        else if (std::strcmp(argv[i], "--row-labels") == 0 && hasValue)
            request->rowLabels = SplitLabels(argv[++i]);
        else if (argv[i][0] == '-')
            return false;
        else
            request->files.push_back(argv[i]);
    }
    // Also catches a --columns value that is not a number, which atoi turns into 0. Assemble
    // divides by the columns and reads the first tile, so it depends on both conditions.
    return request->columns > 0 && !request->files.empty();
}

bool LoadTiles(const std::vector<std::string> &files, std::vector<RgbaImage> *tiles) {
    for (const std::string &file : files) {
        RgbaImage tile;
        std::string reason;
        if (!ReadPngFile(file, &tile, &reason)) {
            std::fprintf(stderr, "make_grid: %s: %s\n", file.c_str(), reason.c_str());
            return false;
        }
        // The first image sets the size for all, because Assemble computes every position from
        // that one tile's width and height.
        if (!tiles->empty() &&
            (tile.width != tiles->front().width || tile.height != tiles->front().height)) {
            std::fprintf(stderr, "make_grid: %s: not the size of the first image\n", file.c_str());
            return false;
        }
        tiles->push_back(std::move(tile));
    }
    return true;
}

// Expects at least one tile, all of one size, and a positive number of columns.
RgbaImage Assemble(const GridRequest &request, const std::vector<RgbaImage> &tiles) {
    int columns = request.columns;
    // Rounds up so that a partly filled last row counts: 7 tiles in 3 columns make (7 + 2) / 3 = 3
    // rows.
    int rows = (int(tiles.size()) + columns - 1) / columns;
    int labelWidth = 0;
    for (const std::string &label : request.rowLabels)
        labelWidth = std::max(labelWidth, TextWidth(label));
    // Without row labels only the margin is left; a widest label of 22 gives 8 + 22 + 8 = 38.
    int left = kGap + (labelWidth ? labelWidth + kGap : 0);
    int titleHeight = request.title.empty() ? 0 : kLineHeight + kGap;
    int top = kGap + titleHeight + (request.columnLabels.empty() ? 0 : kLineHeight + kGap);
    int tileW = tiles.front().width, tileH = tiles.front().height;

    RgbaImage canvas;
    // Each column brings the gap on its right, so the last one is the right margin: two tiles 100
    // wide after a left of 38 make 38 + 2 * 108 = 254. The height works the same way.
    canvas.width = left + columns * (tileW + kGap);
    canvas.height = top + rows * (tileH + kGap);
    canvas.rgba.resize(size_t(canvas.width) * canvas.height * 4);
    // Has to come before any drawing: it gives every pixel the background and an alpha of 255, and
    // DrawTile blends with what is already there.
    for (size_t i = 0; i < canvas.rgba.size(); i += 4)
        SetPixel(&canvas, int(i / 4 % canvas.width), int(i / 4 / canvas.width), kBackground);

    DrawText(&canvas, kGap, kGap, request.title);
    // Labels beyond the number of columns are ignored. One wider than its tile gets a negative
    // centring offset and reaches out equally on both sides.
    for (size_t c = 0; c < request.columnLabels.size() && int(c) < columns; ++c)
        DrawText(&canvas,
                 left + int(c) * (tileW + kGap) + (tileW - TextWidth(request.columnLabels[c])) / 2,
                 kGap + titleHeight, request.columnLabels[c]);
    for (size_t r = 0; r < request.rowLabels.size() && int(r) < rows; ++r)
        DrawText(&canvas, kGap, top + int(r) * (tileH + kGap) + (tileH - kLineHeight) / 2,
                 request.rowLabels[r]);
    // Tiles fill row by row: with 3 columns, tile 4 goes to column 1 of row 1, counting from 0.
    // Drawn last, they cover any label that runs into their area.
    for (size_t i = 0; i < tiles.size(); ++i)
        DrawTile(&canvas, left + int(i) % columns * (tileW + kGap),
                 top + int(i) / columns * (tileH + kGap), tiles[i]);
    return canvas;
}

}  // namespace

int main(int argc, char **argv) {
    GridRequest request;
    if (!ParseRequest(argc, argv, &request)) {
        std::fprintf(stderr,
                     "usage: make_grid OUTPUT.png --columns N [--title TEXT]\n"
                     "                 [--column-labels \"A|B\"] [--row-labels \"A|B\"] FILE...\n");
        // Status 2 means the arguments were wrong; 1 means an image could not be read or the
        // result not written.
        return 2;
    }
    std::vector<RgbaImage> tiles;
    if (!LoadTiles(request.files, &tiles)) return 1;
    RgbaImage canvas = Assemble(request, tiles);
    // Drawn pictures: flat colour, which the small setting packs best.
    RgbaRows rows;
    rows.width = canvas.width;
    rows.height = canvas.height;
    // Only a pointer is handed over, so canvas must stay alive and unchanged until the write below
    // has returned.
    rows.context = &canvas;
    // Captures nothing and gets the image through context instead; it copies row y, four bytes a
    // pixel, into out.
    rows.produce = [](const void *context, int32_t y, uint8_t *out) {
        const auto &image = *static_cast<const RgbaImage *>(context);
        std::memcpy(out, image.rgba.data() + size_t(y) * image.width * 4, size_t(image.width) * 4);
    };
    PngWriteSettings settings;
    settings.compression = CompressionSmall;
    std::string reason;
    if (!WritePngRowsAtomically(request.output, rows, settings, &reason)) {
        std::fprintf(stderr, "make_grid: %s: %s\n", request.output.c_str(), reason.c_str());
        return 1;
    }
    return 0;
}

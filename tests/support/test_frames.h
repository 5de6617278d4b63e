// Frames the end-to-end tests feed to real hosts and to the tool.
#ifndef INNERGLOW_TESTS_SUPPORT_TEST_FRAMES_H
#define INNERGLOW_TESTS_SUPPORT_TEST_FRAMES_H

#include <cstdint>
#include <vector>

// A frame with real alpha: a soft-edged disc, fully transparent corners,
// colours that vary across it. Packed RGBA. A shift moves the disc that many
// pixels to the right and changes the blue channel, for frames that differ.
std::vector<uint8_t> ShapeFrame(int width, int height, int shift = 0);

// The same colours, opaque everywhere.
std::vector<uint8_t> OpaqueFrame(int width, int height);

#endif

// One frame through the effect: read the input, render, composite or keep
// the matte, write the output.
#ifndef INNERGLOW_TOOL_FRAME_RUNNER_H
#define INNERGLOW_TOOL_FRAME_RUNNER_H

#include <cstdint>
#include <string>

#include "minihost/minihost.h"
#include "session/glow_frame.h"
#include "tool/options.h"

struct FrameReport {
    bool ok = false;
    std::string failedPath;  // the file the failure is about (input or output)
    std::string reason;      // one line, without the file name
    int32_t originX = 0;     // the layer's place in the module's output
    int32_t originY = 0;
};

// The bytes a frame of this size will hold at its peak, by the tool's own
// count: the decoded image and its copies plus the host's and the module's
// buffers for the output FrameSetup reported. Known from the header alone.
uint64_t EstimateFrameBytes(const ToolOptions &options, uint32_t width, uint32_t height,
                            const GlowGeometry &output, uint64_t decodeBytes);

// Renders inputPath with the parameters already in the host's slots and
// writes outputPath. Nothing is written when any step fails.
FrameReport RunFrame(minihost::Host &host, const ToolOptions &options, const std::string &inputPath,
                     const std::string &outputPath);

#endif

// Writes a PNG through our encoder into the output the path names: a
// regular file is put in place whole with a rename, so readers of the target
// see either the old file or the whole new one; a device, a FIFO or standard
// output is written through (tool/output_file.h). A failed write is reported
// with the system's reason ("No space left on device").
#include "tool/png_write.h"

#include <cstring>

#include "tool/output_file.h"

namespace {

void CopyImageRow(const void *context, int32_t y, uint8_t *out) {
    const auto &image = *static_cast<const RgbaImage *>(context);
    std::memcpy(out, image.rgba.data() + size_t(y) * image.width * 4, size_t(image.width) * 4);
}

// Encodes the rows into the open output.
bool EncodeInto(OutputFile *output, const RgbaRows &rows, const PngWriteSettings &settings,
                std::string *reason) {
    PngEncodeSettings encode;
    encode.compression = settings.compression;
    encode.buffers = settings.buffers;
    PngSink sink;
    sink.write = WriteOutputBytes;
    sink.self = output;
    PngEncodeOutcome outcome = EncodePng(rows, encode, settings.runner, sink);
    if (outcome == PngEncodeOutcome::SinkRefused)
        *reason = std::string("cannot write: ") + std::strerror(output->writeErrno);
    else if (outcome == PngEncodeOutcome::OutOfMemory)
        *reason = "cannot write: out of memory";
    return outcome == PngEncodeOutcome::Done;
}

}  // namespace

bool WritePngRowsAtomically(const std::string &path, const RgbaRows &rows,
                            const PngWriteSettings &settings, std::string *reason) {
    if (rows.width <= 0 || rows.height <= 0) {
        *reason = "cannot write an empty image";
        return false;
    }
    OutputFile output;
    return OpenOutput(path, &output, reason) && EncodeInto(&output, rows, settings, reason) &&
           FinishOutput(&output, reason);
}

bool WritePngAtomically(const std::string &path, const RgbaImage &image, std::string *reason) {
    RgbaRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.produce = CopyImageRow;
    rows.context = &image;
    return WritePngRowsAtomically(path, rows, PngWriteSettings(), reason);
}

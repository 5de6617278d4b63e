// fuzz_png: the PNG decoder on any bytes, as the tool reads its inputs.
//
// Each input is opened as a file and read in the decoder's two phases, with
// the tool's two refusals between them (a side over the host's limit, a
// decode over a budget). The decoder must come back with an image or with a
// one-line reason, never crash, and never hold more memory than the size
// check allowed (plus libpng's own bounded working memory): the tool checks
// the header against its memory budget before it allocates, and that check
// is only worth something if the decoder's estimate is honest.
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "png/png_decode.h"
#include "tool/png_input.h"

namespace {

constexpr uint32_t kMaxSide = 30000;           // the host's limit per side
constexpr uint64_t kDecodeBudget = 16u << 20;  // small, so the fuzzer stays fast
// libpng's working memory besides the image: what the decoder lets it hold
// (a chunk of at most 8000000 bytes, its structs, zlib's window and a few
// rows), and the decoder's own count of each of its blocks.
constexpr uint64_t kLibpngWorkingBytes = 8u << 20;
constexpr int64_t kLibpngOverhead = 9 << 20;
constexpr int64_t kRowBufferBytesPerPixel = 32;

std::atomic<bool> gTracking{false};
std::atomic<int64_t> gLiveBytes{0};
std::atomic<int64_t> gPeakBytes{0};

void OnMalloc(const volatile void *, size_t size) {
    if (!gTracking.load(std::memory_order_relaxed)) return;
    const int64_t live =
        gLiveBytes.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = gPeakBytes.load();
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {}
}

void OnFree(const volatile void *pointer) {
    if (!gTracking.load(std::memory_order_relaxed) || pointer == nullptr) return;
    gLiveBytes.fetch_sub(
        static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void *>(pointer))));
}

struct HeaderSeen {
    bool called = false;
    bool accepted = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t decodeBytes = 0;
};

// The same two refusals the tool makes, with a budget scaled down.
bool CheckSize(HeaderSeen *seen, const PngHeader &header, uint64_t fileBytes, std::string *reason) {
    seen->called = true;
    seen->width = header.width;
    seen->height = header.height;
    seen->decodeBytes = PngDecodeBytes(header, fileBytes);
    seen->accepted =
        header.width <= kMaxSide && header.height <= kMaxSide && seen->decodeBytes <= kDecodeBudget;
    if (!seen->accepted) *reason = "too large";
    return seen->accepted;
}

uint8_t *ReserveInImage(void *self, size_t bytes) {
    auto *image = static_cast<RgbaImage *>(self);
    image->rgba.resize(bytes);
    return image->rgba.data();
}

// Opens the file, reads the header, checks its size and decodes.
bool ReadImage(const std::string &path, HeaderSeen *seen, RgbaImage *image, std::string *reason) {
    uint64_t fileBytes = 0;
    OwnedFile file = OpenPngInput(path, &fileBytes, reason);
    if (!file) return false;
    PngSource source = FileSource(file.get(), fileBytes);
    PngHeader header;
    if (!ReadPngHeader(source, &header, reason)) return false;
    if (!CheckSize(seen, header, fileBytes, reason)) return false;
    PngDecodeLimits limits;
    limits.compressedBytes = fileBytes + (kDecodeBudget - seen->decodeBytes);
    limits.workingBytes = kLibpngWorkingBytes;
    PixelDestination destination;
    destination.reserve = ReserveInImage;
    destination.self = image;
    if (!DecodePng(source, header, limits, destination, reason)) return false;
    image->width = int32_t(header.width);
    image->height = int32_t(header.height);
    image->rgba.resize(size_t(image->width) * image->height * 4);
    return true;
}

[[noreturn]] void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_png: %s\n", what);
    std::abort();
}

int MemoryFile() {
    static int fd = -1;
    if (fd < 0) {
        fd = memfd_create("fuzz_png", 0);
        if (fd < 0) Fail("memfd_create failed");
    }
    return fd;
}

std::string WriteInput(const uint8_t *data, size_t size) {
    const int fd = MemoryFile();
    if (ftruncate(fd, 0) != 0) Fail("ftruncate failed");
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) Fail("pwrite failed");
        done += static_cast<size_t>(wrote);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

void CheckImage(const HeaderSeen &seen, const RgbaImage &image) {
    if (!seen.called || !seen.accepted) Fail("an image came back without an accepted header");
    if (image.width <= 0 || image.height <= 0) Fail("an image with no pixels");
    if (static_cast<uint32_t>(image.width) != seen.width ||
        static_cast<uint32_t>(image.height) != seen.height) {
        Fail("the image's size differs from its header's");
    }
    if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
        Fail("the image's storage does not match its size");
    }
}

void CheckReason(const std::string &reason) {
    if (reason.empty()) Fail("a failure without a reason");
    if (reason.find('\n') != std::string::npos) Fail("a reason of more than one line");
}

void CheckPeak(const HeaderSeen &seen, int64_t peak) {
    int64_t allowed = kLibpngOverhead;
    if (seen.called) {
        allowed += kRowBufferBytesPerPixel * static_cast<int64_t>(seen.width);
        if (seen.accepted) {
            allowed += static_cast<int64_t>(seen.decodeBytes) +
                       static_cast<int64_t>(seen.height) * static_cast<int64_t>(sizeof(void *));
        }
    }
    if (peak > allowed) {
        std::fprintf(stderr, "fuzz_png: peak %lld bytes, allowed %lld (header %ux%u, %s)\n",
                     static_cast<long long>(peak), static_cast<long long>(allowed), seen.width,
                     seen.height, seen.accepted ? "accepted" : "refused");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = WriteInput(data, size);
    HeaderSeen seen;
    RgbaImage image;
    std::string reason;

    gLiveBytes = 0;
    gPeakBytes = 0;
    gTracking = true;
    const bool read = ReadImage(path, &seen, &image, &reason);
    gTracking = false;

    if (read) {
        CheckImage(seen, image);
    } else {
        CheckReason(reason);
    }
    CheckPeak(seen, gPeakBytes.load());
    return 0;
}

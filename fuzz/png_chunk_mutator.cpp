// The mutator of fuzz_png: a PNG keeps a CRC on every chunk and its pixels
// deflated, so a byte-level mutation almost never reaches past the first
// chunk check. After each mutation the chunk CRCs are made right again, and
// one mutation in four is applied to the inflated image data (all IDAT
// chunks joined) instead of the file, which is then deflated again, so the
// fuzzer explores the decoder's transforms rather than zlib's error paths.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkOverhead = 12;  // length, type, CRC
constexpr size_t kMaxInflatedBytes = 1 << 20;

uint32_t ReadBigEndian(const uint8_t *bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

void WriteBigEndian(uint32_t value, uint8_t *bytes) {
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

struct Chunk {
    size_t offset;  // of its length field
    size_t length;  // of its data
};

// The chunks that lie wholly inside the file, in order; stops at the first
// that does not.
std::vector<Chunk> ListChunks(const uint8_t *data, size_t size) {
    std::vector<Chunk> chunks;
    size_t offset = kSignatureBytes;
    while (offset + kChunkOverhead <= size) {
        const size_t length = ReadBigEndian(data + offset);
        if (length > size - offset - kChunkOverhead) break;
        chunks.push_back({offset, length});
        offset += length + kChunkOverhead;
    }
    return chunks;
}

void FixChunkCrcs(uint8_t *data, size_t size) {
    for (const Chunk &chunk : ListChunks(data, size)) {
        const uint8_t *typed = data + chunk.offset + 4;
        const uint32_t crc =
            static_cast<uint32_t>(crc32(0, typed, static_cast<uInt>(chunk.length + 4)));
        WriteBigEndian(crc, data + chunk.offset + 8 + chunk.length);
    }
}

bool IsImageData(const uint8_t *data, const Chunk &chunk) {
    return std::memcmp(data + chunk.offset + 4, "IDAT", 4) == 0;
}

bool Inflate(const std::vector<uint8_t> &deflated, std::vector<uint8_t> *inflated) {
    inflated->assign(kMaxInflatedBytes, 0);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef *>(deflated.data());
    stream.avail_in = static_cast<uInt>(deflated.size());
    stream.next_out = inflated->data();
    stream.avail_out = static_cast<uInt>(inflated->size());
    const int code = inflate(&stream, Z_FINISH);
    inflated->resize(stream.total_out);
    inflateEnd(&stream);
    return code == Z_STREAM_END || code == Z_BUF_ERROR || code == Z_OK;
}

// Replaces the file's IDAT chunks by one holding the mutated inflated data.
// Returns the new size, or 0 when the file has no image data to work on or
// the result would not fit.
size_t MutateImageData(uint8_t *data, size_t size, size_t maxSize) {
    const std::vector<Chunk> chunks = ListChunks(data, size);
    std::vector<uint8_t> deflated;
    size_t first = 0, end = 0;
    for (const Chunk &chunk : chunks) {
        if (!IsImageData(data, chunk)) continue;
        if (deflated.empty()) first = chunk.offset;
        deflated.insert(deflated.end(), data + chunk.offset + 8,
                        data + chunk.offset + 8 + chunk.length);
        end = chunk.offset + chunk.length + kChunkOverhead;
    }
    std::vector<uint8_t> inflated;
    if (deflated.empty() || !Inflate(deflated, &inflated)) return 0;

    const size_t room = inflated.size() + 64;
    inflated.resize(room);
    const size_t mutatedSize = LLVMFuzzerMutate(inflated.data(), room - 64, room);
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(mutatedSize)));
    uLongf packedSize = packed.size();
    if (compress2(packed.data(), &packedSize, inflated.data(), mutatedSize, 6) != Z_OK) return 0;

    const size_t tail = size - end;
    const size_t total = first + kChunkOverhead + packedSize + tail;
    if (total > maxSize) return 0;
    std::vector<uint8_t> rebuilt(data, data + first);
    rebuilt.resize(first + 8);
    WriteBigEndian(static_cast<uint32_t>(packedSize), rebuilt.data() + first);
    std::memcpy(rebuilt.data() + first + 4, "IDAT", 4);
    rebuilt.insert(rebuilt.end(), packed.begin(), packed.begin() + packedSize);
    rebuilt.resize(rebuilt.size() + 4);  // CRC, fixed below
    rebuilt.insert(rebuilt.end(), data + end, data + size);
    std::memcpy(data, rebuilt.data(), rebuilt.size());
    return rebuilt.size();
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    std::minstd_rand random(seed);
    size_t mutated = 0;
    if (random() % 4 == 0) mutated = MutateImageData(data, size, maxSize);
    if (mutated == 0) mutated = LLVMFuzzerMutate(data, size, maxSize);
    FixChunkCrcs(data, mutated);
    return mutated;
}

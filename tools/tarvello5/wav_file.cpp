/*
 * Reads WAV files into interleaved float samples, and writes float samples back as 16-bit PCM,
 * 24-bit PCM or 32-bit float WAV. parseWav walks the RIFF chunks with a bounds-checked
 * little-endian Reader and hands the fmt chunk to readFormat in a Reader of its own. It then
 * decodes the data chunk sample by sample with decodeSample. readFormat reduces an extensible
 * header to its plain format tag and admits only 16, 24 or 32-bit PCM or 32-bit float, so
 * decodeSample only switches on the bit depth. encodeWav sizes the whole file before writing any
 * headers and uses pcmSample for the integer formats.
 */
#include "tools/tarvello5/wav_file.h"

#include "tools/tarvello5/tool_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trvl::tool {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kMaxChannels = 256;

// The rest of the KSDATAFORMAT_SUBTYPE GUIDs after their leading format tag.
constexpr uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A cursor over a byte span. Every read first checks what remains and throws a failure naming the
// part being read, so truncated input never reads past the end.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t remaining() const { return size_ - pos_; }
    void need(size_t n, const char* what) const {
        if (n > remaining()) throw failure(std::string("WAV file is truncated in ") + what);
    }
    void skip(size_t n, const char* what) {
        need(n, what);
        pos_ += n;
    }
    uint16_t u16(const char* what) {
        need(2, what);
        const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t u32(const char* what) {
        need(4, what);
        const uint32_t v =
            static_cast<uint32_t>(data_[pos_]) | (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
            (static_cast<uint32_t>(data_[pos_ + 2]) << 16) | (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    // The cursor advances even on a mismatch; callers throw at once when the tag differs.
    bool tag(const char* fourcc) {
        need(4, "a chunk id");
        const bool same = std::memcmp(data_ + pos_, fourcc, 4) == 0;
        pos_ += 4;
        return same;
    }
    const uint8_t* here() const { return data_ + pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct Format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

// Takes the Reader by value: a copy limited to the chunk's own bytes, so reads here cannot run
// into the next chunk and do not move the caller's cursor.
Format readFormat(Reader chunk, uint32_t chunkSize) {
    if (chunkSize < 16) throw failure("WAV fmt chunk is shorter than 16 bytes");
    Format f;
    f.tag = chunk.u16("fmt");
    f.channels = chunk.u16("fmt");
    f.sampleRate = chunk.u32("fmt");
    chunk.u32("fmt"); // bytes per second: derived, not trusted
    f.blockAlign = chunk.u16("fmt");
    f.bits = chunk.u16("fmt");
    if (f.tag == kFormatExtensible) {
        if (chunkSize < 40) throw failure("WAV extensible fmt chunk is shorter than 40 bytes");
        const uint16_t extra = chunk.u16("fmt");
        if (extra < 22) throw failure("WAV extensible fmt chunk has too small an extension");
        const uint16_t validBits = chunk.u16("fmt");
        chunk.u32("fmt"); // channel mask
        // Only the leading two bytes of the subtype carry the format tag; the other 14 must equal
        // kSubtypeTail.
        const uint16_t subtype = chunk.u16("fmt");
        chunk.need(14, "fmt");
        if (std::memcmp(chunk.here(), kSubtypeTail, 14) != 0)
            throw failure("WAV extensible subtype is not PCM or float");
        // A valid-bits value of 0 is accepted as unspecified; any other value must fill the whole
        // container.
        if (validBits != 0 && validBits != f.bits)
            throw failure("WAV samples with " + std::to_string(validBits) + " valid bits in " +
                          std::to_string(f.bits) + "-bit containers are not supported");
        // From here on, the extensible format is checked and decoded exactly like the plain tag it
        // names.
        f.tag = subtype;
    }
    if (f.channels == 0 || f.channels > kMaxChannels)
        throw failure("WAV file has " + std::to_string(f.channels) + " channels");
    if (f.sampleRate == 0) throw failure("WAV file has a sample rate of 0");
    const bool pcm = f.tag == kFormatPcm && (f.bits == 16 || f.bits == 24 || f.bits == 32);
    const bool flt = f.tag == kFormatFloat && f.bits == 32;
    if (!pcm && !flt)
        throw failure("WAV sample format " + std::to_string(f.tag) + " with " + std::to_string(f.bits) +
                      " bits is not supported (16, 24, 32-bit PCM or 32-bit float)");
    // For example, stereo 24-bit needs a block alignment of 6. The check guarantees that frames
    // are channels times bits/8 bytes, which parseWav and decodeSample rely on.
    if (f.blockAlign != f.channels * (f.bits / 8))
        throw failure("WAV block alignment does not match the format");
    return f;
}

float decodeSample(const uint8_t* p, const Format& f) {
    switch (f.bits) {
    case 16: {
        const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        // Dividing by 32768 maps -32768..32767 onto -1 up to just under 1.
        return static_cast<float>(v) / 32768.0f;
    }
    case 24: {
        int32_t v =
            static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                 static_cast<uint32_t>(p[2]) << 24);
        // The three bytes were placed in the top of a 32-bit word, so an arithmetic shift back
        // down extends the sign. The bytes 00 00 80 give -8388608, which decodes to -1.0.
        v >>= 8;
        return static_cast<float>(static_cast<double>(v) / 8388608.0);
    }
    default: {
        const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        if (f.tag == kFormatFloat) {
            float v;
            std::memcpy(&v, &bits, 4);
            // Float samples are passed on bit for bit, with no clamping or check for NaN.
            return v;
        }
        return static_cast<float>(static_cast<double>(static_cast<int32_t>(bits)) / 2147483648.0);
    }
    }
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

} // namespace

// Only the 16-bit and 24-bit scales exist here; every format other than Pcm16 gets the 24-bit one.
// Non-finite samples become 0, and results are clamped to the signed range. In 16-bit, 1.0 gives
// 32768, clamped to 32767; -1.0 gives -32768; 0.5 gives 16384.
int32_t pcmSample(float sample, SampleFormat format) {
    const double scale = format == SampleFormat::Pcm16 ? 32768.0 : 8388608.0;
    const double x = std::isfinite(sample) ? std::rint(static_cast<double>(sample) * scale) : 0.0;
    return static_cast<int32_t>(std::clamp(x, -scale, scale - 1.0));
}

AudioData parseWav(const uint8_t* data, size_t size) {
    Reader file(data, size);
    if (!file.tag("RIFF")) throw failure("not a WAV file (no RIFF header)");
    // The RIFF size is read only to step past it.
    file.u32("the RIFF header"); // the RIFF size is often wrong; the chunks are walked instead
    if (!file.tag("WAVE")) throw failure("not a WAV file (RIFF type is not WAVE)");

    bool haveFormat = false;
    Format format;
    // Fewer than 8 bytes cannot hold another chunk header, so any such tail is ignored.
    while (file.remaining() >= 8) {
        char id[4];
        std::memcpy(id, file.here(), 4);
        file.skip(4, "a chunk header");
        const uint32_t chunkSize = file.u32("a chunk header");
        const bool isFormat = std::memcmp(id, "fmt ", 4) == 0;
        const bool isData = std::memcmp(id, "data", 4) == 0;
        if (isFormat) {
            file.need(chunkSize, "the fmt chunk");
            // A later fmt chunk replaces an earlier one. After parsing, this branch falls through,
            // and the fmt chunk is skipped like any other.
            format = readFormat(Reader(file.here(), chunkSize), chunkSize);
            haveFormat = true;
        } else if (isData) {
            if (!haveFormat) throw failure("WAV data chunk comes before the fmt chunk");
            // A streamed or cut-off file claims more than it holds: take what is there.
            const size_t available = std::min<size_t>(chunkSize, file.remaining());
            // A partial last frame is dropped: 1001 available bytes with a block alignment of 4
            // give 250 frames.
            const size_t frames = available / format.blockAlign;
            AudioData audio;
            audio.sampleRate = format.sampleRate;
            audio.channels = format.channels;
            audio.samples.resize(frames * format.channels);
            const uint8_t* p = file.here();
            const size_t bytes = format.bits / 8;
            for (size_t i = 0; i < audio.samples.size(); ++i)
                audio.samples[i] = decodeSample(p + i * bytes, format);
            return audio;
        }
        // RIFF chunks with an odd size are followed by one pad byte, which has to be skipped to
        // reach the next chunk header.
        const size_t padded = static_cast<size_t>(chunkSize) + (chunkSize & 1u);
        // A chunk that claims more than the file holds ends the walk, which then reports the
        // missing fmt or data chunk.
        if (padded > file.remaining()) break;
        file.skip(padded, "a chunk");
    }
    throw failure(haveFormat ? "WAV file has no data chunk" : "WAV file has no fmt chunk");
}

std::vector<uint8_t> encodeWav(const AudioData& audio, SampleFormat format) {
    const uint32_t bytes = format == SampleFormat::Pcm16 ? 2 : format == SampleFormat::Pcm24 ? 3 : 4;
    const bool isFloat = format == SampleFormat::Float32;
    const uint64_t dataBytes = static_cast<uint64_t>(audio.samples.size()) * bytes;
    // A float fmt chunk carries a two-byte extension size field of 0, hence 18 bytes. Float files
    // also get the 12-byte fact chunk holding the frame count.
    const uint32_t formatBytes = isFloat ? 18 : 16;
    const uint32_t factBytes = isFloat ? 12 : 0;
    // The RIFF size counts everything after its own 8-byte header: "WAVE", the fmt chunk with its
    // header, the fact chunk, the data header, the data and a pad byte. For stereo 16-bit with 100
    // frames, that is 4 + 24 + 0 + 8 + 400 = 436, making a 444-byte file.
    const uint64_t riffBytes = 4 + (8 + formatBytes) + factBytes + 8 + dataBytes + (dataBytes & 1);
    // The RIFF size field is 32 bits wide, so anything larger cannot be described.
    if (riffBytes > 0xFFFFFFFFull) throw failure("the output is too large for a WAV file (4 GiB)");

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(riffBytes) + 8);
    putTag(out, "RIFF");
    put32(out, static_cast<uint32_t>(riffBytes));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, formatBytes);
    put16(out, isFloat ? kFormatFloat : kFormatPcm);
    put16(out, audio.channels);
    put32(out, audio.sampleRate);
    put32(out, audio.sampleRate * audio.channels * bytes);
    put16(out, audio.channels * bytes);
    put16(out, bytes * 8);
    if (isFloat) {
        put16(out, 0); // no extension
        putTag(out, "fact");
        put32(out, 4);
        put32(out, static_cast<uint32_t>(audio.frames()));
    }
    putTag(out, "data");
    put32(out, static_cast<uint32_t>(dataBytes));
    for (const float sample : audio.samples) {
        switch (format) {
        case SampleFormat::Pcm16:
            put16(out, static_cast<uint32_t>(pcmSample(sample, format)));
            break;
        case SampleFormat::Pcm24: {
            // The low three bytes of the two's-complement value, least significant first.
            const uint32_t v = static_cast<uint32_t>(pcmSample(sample, format));
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
            out.push_back(static_cast<uint8_t>(v >> 16));
            break;
        }
        case SampleFormat::Float32: {
            uint32_t v;
            std::memcpy(&v, &sample, 4);
            put32(out, v);
            break;
        }
        }
    }
    // Only 24-bit data with an odd sample count has an odd length; the pad byte keeps the chunk
    // even-sized, matching the size counted in riffBytes.
    if (dataBytes & 1) out.push_back(0);
    return out;
}

} // namespace trvl::tool

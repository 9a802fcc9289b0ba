/*
 * Reads and writes audio files. With libsndfile built in, any input it opens is read, and output
 * goes to the container named by the file extension. WAV output always goes through the shared
 * `encodeWav` writer instead. When `TRVL_NO_SNDFILE` is defined, the whole input is read into
 * memory and parsed as WAV, and only WAV is written. `checkOutputFormat` turns a bad output path
 * or sample format into a usage error, so the tool can report it before doing any work. After
 * that, `writeAudioFile` throws only runtime failures.
 */
#include "tools/tarvello5/audio_file.h"

#include "tools/tarvello5/platform.h"
#include "tools/tarvello5/tool_error.h"
#include "tools/tarvello5/wav_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#ifndef TRVL_NO_SNDFILE
#include <sndfile.h>
#endif

namespace trvl::tool {

namespace {

// Returns the text after the last dot, in lower case. The result is empty when there is no dot or
// the dot belongs to a directory name. Example: "Mix.WAV" gives "wav"; "a/b.c/d" gives "" because
// the dot comes before the last slash.
std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The file's close is checked on its own because buffered data may only fail to reach disk at
// `fclose`. Calling `release()` hands the file over so the deleter does not close it a second
// time.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<std::FILE, FileCloser> file(openFile(path, "wb"));
    if (!file) throw failure("cannot create " + path);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        throw failure("cannot write " + path);
    if (std::fclose(file.release()) != 0) throw failure("cannot finish writing " + path);
}

#ifndef TRVL_NO_SNDFILE

struct Container {
    const char* extension;
    int format;
    bool takesFloat;
};

// Extensions are matched exactly after lowering, so both "aif" and "aiff" are listed. `takesFloat`
// is false for FLAC, which stores integer samples only.
constexpr Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, true},   {"w64", SF_FORMAT_W64, true}, {"aif", SF_FORMAT_AIFF, true},
    {"aiff", SF_FORMAT_AIFF, true}, {"caf", SF_FORMAT_CAF, true}, {"flac", SF_FORMAT_FLAC, false},
};

const Container* findContainer(const std::string& path) {
    const std::string ext = lowerExtension(path);
    for (const Container& c : kContainers)
        if (ext == c.extension) return &c;
    return nullptr;
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

#endif

} // namespace

#ifndef TRVL_NO_SNDFILE

// The zeroed `SF_INFO` lets libsndfile detect the format itself. The buffer is sized from the
// reported frame count, then shrunk to the frames actually read, so a short read keeps what
// arrived. `sf_strerror(nullptr)` reports the error from the failed open.
AudioData readAudioFile(const std::string& path) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) throw failure("cannot read " + path + ": " + sf_strerror(nullptr));
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0)
        throw failure(path + " has no usable audio format");
    AudioData audio;
    audio.sampleRate = static_cast<uint32_t>(info.samplerate);
    audio.channels = static_cast<uint32_t>(info.channels);
    audio.samples.resize(static_cast<size_t>(info.frames) * audio.channels);
    const sf_count_t got = sf_readf_float(file.get(), audio.samples.data(), info.frames);
    if (got < 0) throw failure("cannot read " + path + ": " + sf_strerror(file.get()));
    audio.samples.resize(static_cast<size_t>(got) * audio.channels);
    return audio;
}

// Example: "x.flac" with Float32 requested is a usage error, while "x.flac" with nothing requested
// gives Pcm24. "x.CAF" with nothing requested gives Float32, because the extension is lowered
// first.
SampleFormat checkOutputFormat(const std::string& path, std::optional<SampleFormat> requested) {
    const Container* container = findContainer(path);
    if (container == nullptr)
        throw usageError("cannot tell the output format from \"" + path +
                         "\": use .wav, .w64, .aif, .aiff, .caf or .flac");
    if (requested == SampleFormat::Float32 && !container->takesFloat)
        throw usageError(std::string(".") + container->extension +
                         " files take no float samples: use --bits 16 or 24");
    return requested.value_or(container->takesFloat ? SampleFormat::Float32 : SampleFormat::Pcm24);
}

void writeAudioFile(const std::string& path, const AudioData& audio, SampleFormat format) {
    const Container* container = findContainer(path);
    if (container == nullptr) throw usageError("unknown output format for " + path);
    // WAV goes through the writer the Windows build uses: the same audio gives the same file.
    if (container->format == SF_FORMAT_WAV) {
        writeBytes(path, encodeWav(audio, format));
        return;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.sampleRate);
    info.channels = static_cast<int>(audio.channels);
    // The libsndfile format code is the container's major type ORed with the sample subtype.
    info.format = container->format | (format == SampleFormat::Float32 ? SF_FORMAT_FLOAT
                                       : format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                                       : SF_FORMAT_PCM_16);
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) throw failure("cannot write " + path + ": " + sf_strerror(nullptr));
    const sf_count_t frames = static_cast<sf_count_t>(audio.frames());
    sf_count_t written = 0;
    if (format == SampleFormat::Float32) {
        written = sf_writef_float(file.get(), audio.samples.data(), frames);
    } else {
        // Rounded here rather than by libsndfile, which truncates: its integers take the top
        // bits of a full-scale int, so these pass through unchanged.
        const int shift = format == SampleFormat::Pcm16 ? 16 : 8;
        std::vector<int> pcm(audio.samples.size());
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int>(static_cast<uint32_t>(pcmSample(audio.samples[i], format)) << shift);
        written = sf_writef_int(file.get(), pcm.data(), frames);
    }
    // A short write counts as a failure. The close is checked separately, as in `writeBytes`.
    if (written != frames) throw failure("cannot write " + path + ": " + sf_strerror(file.get()));
    if (sf_close(file.release()) != 0) throw failure("cannot finish writing " + path);
}

const char* audioFormatsHelp() {
    return "IN may be any format libsndfile reads. OUT is written by its extension: .wav, .w64, .aif,\n"
           "  .aiff, .caf (32-bit float unless --bits says otherwise) or .flac (24-bit unless --bits 16).";
}

#else

AudioData readAudioFile(const std::string& path) {
    // The whole file is read in 64 KiB chunks before parsing. A parse error is rethrown with the
    // path in front of it.
    std::unique_ptr<std::FILE, FileCloser> file(openFile(path, "rb"));
    if (!file) throw failure("cannot open " + path);
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    if (std::ferror(file.get())) throw failure("cannot read " + path);
    try {
        return parseWav(bytes.data(), bytes.size());
    } catch (const ToolError& e) {
        throw failure(path + ": " + e.what());
    }
}

SampleFormat checkOutputFormat(const std::string& path, std::optional<SampleFormat> requested) {
    // The extension check is case-insensitive, so ".WAV" passes. Float is the default here because
    // WAV takes float samples.
    if (lowerExtension(path) != "wav")
        throw usageError("this build writes WAV files only: \"" + path + "\" does not end in .wav");
    return requested.value_or(SampleFormat::Float32);
}

void writeAudioFile(const std::string& path, const AudioData& audio, SampleFormat format) {
    writeBytes(path, encodeWav(audio, format));
}

const char* audioFormatsHelp() {
    return "IN and OUT are WAV files: 16, 24 or 32-bit PCM or 32-bit float in, 32-bit float out\n"
           "  unless --bits says otherwise.";
}

#endif

} // namespace trvl::tool

// Writes small seed corpora for the fuzz targets: fuzz_seeds <folder> creates
// <folder>/state_chunk, <folder>/preset_file, <folder>/settings_text and <folder>/plugin.
#include "core/presets/fxp.h"
#include "core/presets/state_chunk.h"

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Appends v least significant byte first; stateShort and legacyRecord are written in this order.
void u32le(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}
// Appends v most significant byte first; the CcnK headers and the sizeBe words are written in this
// order.
void u32be(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
// Appends the bytes of s with no terminator, then zero-pads up to field bytes: text(b, "One", 28)
// adds 3 letters and 25 zeros. An s longer than field is appended whole.
void text(Bytes& b, const std::string& s, size_t field = 0) {
    b.insert(b.end(), s.begin(), s.end());
    if (field > s.size()) b.resize(b.size() + field - s.size(), 0);
}

// Values cycle 0.0, 0.1 … 1.0 through i % 11, so neighbouring parameters differ and all of them
// stay within 0..1.
trvl::PresetRecord sample(const std::string& name) {
    trvl::PresetRecord r;
    r.name = name;
    for (size_t i = 0; i < r.values.size(); ++i) r.values[i] = static_cast<float>(i % 11) / 10.0f;
    return r;
}

// Seven big-endian words and a 28-byte name make the header 4 * 7 + 28 = 56 bytes long; count is
// written as given, whatever follows the header.
Bytes programHeader(const char* kind, uint32_t count, const std::string& name) {
    Bytes b;
    text(b, "CcnK");
    u32be(b, 0);
    text(b, kind);
    u32be(b, 1);
    text(b, "TRVF");
    u32be(b, 1);
    u32be(b, count);
    text(b, name, 28);
    return b;
}

// After the header come count big-endian float words 0, 0.25, 0.5 and so on; a count of 0 gives
// the bare 56-byte header.
Bytes valueProgram(const std::string& name, uint32_t count) {
    Bytes b = programHeader("FxCk", count, name);
    for (uint32_t i = 0; i < count; ++i) u32be(b, std::bit_cast<uint32_t>(0.25f * static_cast<float>(i)));
    return b;
}

// Seven words fill 28 bytes; resize then zero-fills the header up to 156 bytes before any program
// is appended.
Bytes bankHeader(const char* kind, uint32_t programs) {
    Bytes b;
    text(b, "CcnK");
    u32be(b, 0);
    text(b, kind);
    u32be(b, 1);
    text(b, "TRVF");
    u32be(b, 1);
    u32be(b, programs);
    b.resize(156, 0);
    return b;
}

// The name takes 64 bytes, or 64 two-byte units (128 bytes) when utf16 is set, followed by a size
// word, a zero word and 1117 float words cycling 0..4.
Bytes legacyRecord(bool utf16, const std::string& name) {
    Bytes b;
    if (utf16) {
        for (size_t i = 0; i < 64; ++i) {
            b.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
            b.push_back(i == 0 ? 0x04 : 0); // the first letter in the Cyrillic block
        }
    } else {
        text(b, name, 64);
    }
    // The size word equals the record's own length: 64 + 4 + 4 + 1117 * 4 = 4540, or 4604 with the
    // 128-byte name.
    u32le(b, utf16 ? 4604 : 4540);
    u32le(b, 0);
    for (size_t i = 0; i < 1117; ++i) u32le(b, std::bit_cast<uint32_t>(static_cast<float>(i % 5)));
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes sizeBe(uint32_t v) {
    Bytes b;
    u32be(b, v);
    return b;
}

// The stream's state after the write covers both a file that could not be opened and a failed
// write, so either case returns false.
bool writeSeed(const fs::path& folder, const std::string& name, const Bytes& bytes) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The first byte holds the key length, as the settings-text target reads it; every key used here
// is at most 7 bytes, below that target's limit of 16.
Bytes settingsSeed(const std::string& key, const std::string& settings) {
    Bytes b{static_cast<uint8_t>(key.size())};
    text(b, key);
    text(b, settings);
    return b;
}

} // namespace

// Exits with 2 on a wrong argument count and with 1 if any seed could not be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code ec;
    // Errors are ignored here; a folder that could not be made shows up later as a failed
    // writeSeed.
    for (const char* sub : {"state_chunk", "preset_file", "settings_text", "plugin"})
        fs::create_directories(root / sub, ec);

    const Bytes stateEmpty =
        trvl::writeStateChunk(sample("Empty Preset"), trvl::buildSettingsText(0, -1, ""));
    const Bytes stateEditor = trvl::writeStateChunk(sample("\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0"),
                                                    trvl::buildSettingsText(1, 12, R"({"a":{"b":[1,2]}})"));
    // Assembled word by word rather than through writeStateChunk, so its counts and lengths stay
    // exactly as written: 7, then 3 with "abc", then 2 with two words, then 9 with a 16-character
    // text.
    Bytes stateShort;
    text(stateShort, "TRVL");
    u32le(stateShort, 7);
    u32le(stateShort, 3);
    text(stateShort, "abc");
    u32le(stateShort, 2);
    u32le(stateShort, std::bit_cast<uint32_t>(0.5f));
    u32le(stateShort, 0x7FC00000u);
    u32le(stateShort, 9);
    text(stateShort, "{\"factory\":-3.5}");

    const Bytes fxp = trvl::writeFxp(sample("FLT Phone Crunch"));
    // The bank header announces 3 programs, followed by programs holding 4, 2 and 0 values.
    const Bytes fxbValues = concat(
        {bankHeader("FxBk", 3), valueProgram("One", 4), valueProgram("Two", 2), valueProgram("Three", 0)});
    // A program header with count 0, then the big-endian byte count 4540, which matches the single
    // 8-bit record that follows.
    const Bytes fpch =
        concat({programHeader("FPCh", 0, "Header"), sizeBe(4540), legacyRecord(false, "\xA8\xEB\xEA\xE0")});
    // The byte count 4540 + 4604 = 9144 covers both records, the 8-bit one and the UTF-16 one.
    const Bytes fbch = concat({bankHeader("FBCh", 0), sizeBe(4540 + 4604), legacyRecord(false, "Eight"),
                               legacyRecord(true, "Sixteen")});

    bool ok = true;
    const fs::path state = root / "state_chunk", files = root / "preset_file",
                   settings = root / "settings_text";
    // The state_chunk folder also gets the .fxp and .fxb images and preset_file gets stateShort,
    // so each target starts from the other format's bytes too.
    ok &= writeSeed(state, "empty_preset", stateEmpty);
    ok &= writeSeed(state, "editor_object", stateEditor);
    ok &= writeSeed(state, "short_values", stateShort);
    ok &= writeSeed(state, "fxp_image", fxp);
    ok &= writeSeed(state, "fxb_values", fxbValues);
    ok &= writeSeed(files, "program", fxp);
    ok &= writeSeed(files, "bank_values", fxbValues);
    ok &= writeSeed(files, "program_chunk", fpch);
    ok &= writeSeed(files, "bank_chunk", fbch);
    ok &= writeSeed(files, "state", stateShort);
    ok &= writeSeed(settings, "plain", settingsSeed("factory", R"({"bypass":0,"factory":-1})"));
    ok &= writeSeed(settings, "fractions", settingsSeed("bypass", R"({"bypass":0.7,"factory":12.9})"));
    ok &= writeSeed(settings, "editor", settingsSeed("editor", R"({"editor":{"a":{"b":1}},"z":2})"));
    ok &= writeSeed(settings, "space", settingsSeed("editor", R"({"editor": {"x":"}"}})"));
    ok &= writeSeed(settings, "numbers", settingsSeed("n", R"({"n":0x1p3,"m":-inf,"k":1e999})"));
    // Host call sequences are read from the end of the input as well as from the start, so
    // plain pseudo-random bytes of a few lengths make a fair start; one carries a whole state.
    uint32_t x = 2463534242u;
    for (size_t length : {64u, 700u, 4000u}) {
        Bytes b(length);
        for (uint8_t& v : b) {
            // One xorshift step with shifts 13, 17 and 5; the starting value is nonzero, and it
            // has to be, since a zero state stays zero forever.
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            v = static_cast<uint8_t>(x);
        }
        ok &= writeSeed(root / "plugin", "calls_" + std::to_string(length), b);
    }
    // A full state chunk followed by 64 bytes of 0x08.
    ok &= writeSeed(root / "plugin", "with_state", concat({stateEmpty, Bytes(64, 0x08)}));
    if (!ok) {
        std::fprintf(stderr, "fuzz_seeds: cannot write into %s\n", root.string().c_str());
        return 1;
    }
    return 0;
}

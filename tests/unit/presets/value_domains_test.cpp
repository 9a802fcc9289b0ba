// Values from saved states and preset files are brought into the domain of their id before
// anything else sees them: table ranges for host parameters, the pattern data's own ranges.
#include "core/params/param_table.h"
#include "core/params/value_domains.h"
#include "core/presets/factory_bank.h"
#include "core/presets/fxp.h"
#include "core/presets/state_chunk.h"
#include "tests/unit/presets/byte_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace trvl {
namespace {

using test::ByteImage;

// A value counts as inside only when it is finite and lies within the closed range [lo, hi]; a NaN
// fails every comparison and an infinity exceeds any finite bound, so both count as outside.
bool inDomain(int id, float v) {
    const ValueDomain d = valueDomain(id);
    return std::isfinite(v) && v >= d.lo && v <= d.hi;
}

// Index of the first value outside its domain, or -1.
int firstOutside(const PresetRecord& r) {
    // Ids are scanned upward from 0, so the lowest offending id is reported, which names a single
    // id in failure messages.
    for (int id = 0; id < kParamCount; ++id)
        if (!inDomain(id, r.values[size_t(id)])) return id;
    return -1;
}

// Spot checks ids across the table, from the effect knobs through the sequencer steps and both
// Graphic point lists to the spare ids, then cross-checks every host parameter row against the
// parameter table.
TEST(ValueDomains, EveryIdHasItsRange) {
    struct Case {
        int id;
        float lo, hi;
        const char* what;
    } cases[] = {
        {2, 0, 1, "Dry / Wet"},
        {3, 0, 0.9375f, "FX1 Type"},
        {9, 0, 1, "Master Volume"},
        {10, 0, 1.4f, "Routing"},
        {12, 0, 0.4375f, "LFO 1 Type"},
        {15, 0, 0.4375f, "LFO 2 Type"},
        {17, 0, 1, "Swing"},
        {116, 0, 1, "FX5 Volume"},
        {201, 0, 1, "first step of sequencer 1"},
        {564, 0, 1, "last step of sequencer 4"},
        {600, 0, 1, "point count of Graphic 1"},
        {601, 0, 1, "x of its first point"},
        {602, -1, 1, "y of its first point"},
        {855, 0, 1, "x of its last point"},
        {856, -1, 1, "y of its last point"},
        {857, 0, 1, "point count of Graphic 2"},
        {1113, -1, 1, "y of its last point"},
        {1114, 0, 1, "Graphic 1 Speed"},
        {0, 0, 1, "spare"},
        {129, 0, 1, "spare"},
        {265, 0, 1, "spare"},
        {1116, 0, 1, "spare"},
    };
    // Exact float equality is used, so each domain bound must equal its literal bit for bit;
    // bounds such as 0.9375f and 0.4375f are exactly representable.
    for (const Case& c : cases) {
        const ValueDomain d = valueDomain(c.id);
        EXPECT_EQ(d.lo, c.lo) << c.what;
        EXPECT_EQ(d.hi, c.hi) << c.what;
    }
    // Every host parameter takes exactly its declared range.
    for (const ParamInfo& p : paramTable().rows) {
        // Any host parameter whose domain drifts from the table's minimum or maximum fails here
        // under its own name.
        EXPECT_EQ(valueDomain(p.id).lo, p.minimum) << p.name;
        EXPECT_EQ(valueDomain(p.id).hi, p.maximum) << p.name;
    }
}

// Each case maps an input to its clamped output: values above hi become hi, values below lo become
// lo, values in range pass unchanged, and NaN becomes 0.0 even where lo is -1, as at id 602.
TEST(ValueDomains, ClampingKeepsValuesInsideAndLimitsTheRest) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int id;
        float in, out;
    } cases[] = {
        {9, 100.0f, 1.0f},          {116, 1.7e38f, 1.0f},    {2, -1e30f, 0.0f},
        {10, 5.0f, 1.4f},           {10, 1.39999998f, 1.4f}, {12, 0.5f, 0.4375f},
        {3, 0.95f, 0.9375f},        {602, -5.0f, -1.0f},     {602, -0.999969482f, -0.999969482f},
        {601, -0.1f, 0.0f},         {600, 2.0f, 1.0f},       {250, 0.7f, 0.7f},
        {250, 1.5f, 1.0f},          {0, -3.0f, 0.0f},        {9, std::nanf(""), 0.0f},
        {602, std::nanf(""), 0.0f}, {9, inf, 1.0f},          {9, 0.25f, 0.25f},
        {9, -0.0f, -0.0f},
    };
    // Bit patterns are compared instead of float values, because a float comparison treats -0.0
    // and 0.0 as equal; this way the -0.0 case at id 9 checks that an in-range negative zero keeps
    // its sign.
    for (const Case& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(clampToDomain(c.id, c.in)), std::bit_cast<uint32_t>(c.out))
            << "id " << c.id << " value " << c.in;
}

// Every factory preset must already lie within its domains, so clamping on load leaves its values
// unchanged.
TEST(ValueDomains, FactoryPresetsAlreadyLieInside) {
    // So loading a state saved from any factory preset gives back exactly its values.
    for (int row = 0; row < factoryCount(); ++row)
        EXPECT_EQ(firstOutside(factoryPreset(row)), -1) << factoryRow(row).name;
}

// Hostile values at a few ids, the rest from a real preset; what each must load as.
struct Hostile {
    int id;
    // stored is written into the record before saving; loaded is what each reader must return for
    // that id.
    float stored, loaded;
};
// The infinity at id 18 must load as 0.0, not as the top of its range.
const Hostile kHostile[] = {
    {9, 100.0f, 1.0f},   {116, 1.7e38f, 1.0f},
    {2, -1e30f, 0.0f},   {10, 9.0f, 1.4f},
    {12, 3.0f, 0.4375f}, {250, -7.0f, 0.0f},
    {602, 4.0f, 1.0f},   {1113, -1e30f, -1.0f},
    {1116, 1e30f, 1.0f}, {18, std::numeric_limits<float>::infinity(), 0.0f},
};

// Row 1 supplies realistic values for every id not listed in kHostile; only the name and the
// hostile ids are overwritten.
PresetRecord hostileRecord() {
    PresetRecord r = factoryPreset(1);
    r.name = "hostile";
    for (const Hostile& h : kHostile) r.values[size_t(h.id)] = h.stored;
    return r;
}

// Besides the hostile ids, every other value must come back exactly as factory preset 1 has it, so
// a reader that clamps values it should not touch also fails. ASSERT stops at the first such id.
void expectLoadedSafely(const PresetRecord& loaded, const char* what) {
    SCOPED_TRACE(what);
    const PresetRecord source = factoryPreset(1);
    for (const Hostile& h : kHostile) EXPECT_EQ(loaded.values[size_t(h.id)], h.loaded) << "id " << h.id;
    std::set<int> hostileIds;
    for (const Hostile& h : kHostile) hostileIds.insert(h.id);
    for (int id = 0; id < kParamCount; ++id) {
        if (hostileIds.count(id)) continue;
        ASSERT_EQ(loaded.values[size_t(id)], source.values[size_t(id)]) << id;
    }
}

// The same hostile record goes through the state chunk, a single program, a two-program bank and
// both legacy layouts, so no reader path can skip the clamp.
TEST(ValueDomains, EveryReaderClampsWhatItReads) {
    const PresetRecord r = hostileRecord();

    PresetRecord fromChunk;
    std::string settings;
    const std::vector<uint8_t> chunk = writeStateChunk(r, "{}");
    ASSERT_TRUE(readStateChunk(chunk.data(), chunk.size(), fromChunk, settings));
    expectLoadedSafely(fromChunk, "state chunk");

    const std::vector<uint8_t> fxp = writeFxp(r);
    std::vector<PresetRecord> got = readPresetFile(fxp.data(), fxp.size());
    ASSERT_EQ(got.size(), 1u);
    expectLoadedSafely(got[0], "FxCk program");

    // The bank header declares two programs and the program bytes are appended twice; only the
    // second is checked, which also shows the reader moves on past the first.
    ByteImage bank = test::bankHeader("FxBk", 2);
    bank.append(fxp).append(fxp);
    got = readPresetFile(bank.data(), bank.size());
    ASSERT_EQ(got.size(), 2u);
    expectLoadedSafely(got[1], "FxBk bank");

    ByteImage record;
    // The legacy record is built by hand: a 64-byte name field, two little-endian words, then
    // every value as a little-endian float. The FPCh and FBCh headers then give the same size word
    // in big-endian before it.
    record.field("legacy", 64).u32le(4540).u32le(0);
    for (float v : r.values) record.f32le(v);
    ByteImage fpch = test::programHeader("FPCh", 0, "x");
    fpch.u32be(4540).append(record.bytes);
    got = readPresetFile(fpch.data(), fpch.size());
    ASSERT_EQ(got.size(), 1u);
    expectLoadedSafely(got[0], "FPCh legacy record");

    // The bank header here declares a count of 0, yet exactly one record is expected back.
    ByteImage fbch = test::bankHeader("FBCh", 0);
    fbch.u32be(4540).append(record.bytes);
    got = readPresetFile(fbch.data(), fbch.size());
    ASSERT_EQ(got.size(), 1u);
    expectLoadedSafely(got[0], "FBCh legacy bank");
}

// The errors the file reader may give; anything else would be a new, unlisted failure.
bool isListedError(const std::string& e) {
    // The set is static, so it is built once and reused for every bit flip.
    static const std::set<std::string> listed = {
        "damaged Tarvello state", "not an .fxp / .fxb file", "this preset is for another plug-in",
        "the file is cut short",  "unknown chunk format",    "no programs in the bank",
        "unknown .fxp kind"};
    return listed.count(e) != 0;
}

// The preset with the most stored pairs: envelopes, sequencers and modulation all in use.
int richestRow() {
    // Row 0 is never chosen. Since the comparison is strict, a tie keeps the earlier row.
    int best = 1;
    for (int row = 1; row < factoryCount(); ++row)
        if (factoryRow(row).count > factoryRow(best).count) best = row;
    return best;
}

// Each bit of a real chunk is flipped, fed to both readers, then flipped back, so every trial
// differs from the original in exactly one bit.
TEST(HostileFiles, EveryBitFlipOfARealStateIsRefusedOrLoadsInDomain) {
    const PresetRecord preset = factoryPreset(richestRow());
    std::vector<uint8_t> chunk = writeStateChunk(preset, buildSettingsText(0.0f, richestRow(), ""));
    size_t refused = 0;
    for (size_t bit = 0; bit < chunk.size() * 8; ++bit) {
        chunk[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        PresetRecord r;
        std::string settings;
        // An accepted chunk must clamp everything it read; a refused chunk only adds to the count
        // checked at the end.
        if (readStateChunk(chunk.data(), chunk.size(), r, settings)) {
            ASSERT_EQ(firstOutside(r), -1) << "bit " << bit;
        } else {
            ++refused;
        }
        std::string error;
        // The chunk bytes are also offered to the preset file reader, which must either return
        // records within their domains or fail with one of the listed errors.
        const std::vector<PresetRecord> files = readPresetFile(chunk.data(), chunk.size(), &error);
        if (files.empty()) {
            ASSERT_TRUE(isListedError(error)) << "bit " << bit << ": " << error;
        }
        for (const PresetRecord& p : files) ASSERT_EQ(firstOutside(p), -1) << "bit " << bit;
        chunk[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
    EXPECT_GT(refused, 0u); // the magic, the version and the lengths are checked
}

// Unlike the chunk test, refusals here are counted from the file reader, which is the only reader
// given these bytes.
TEST(HostileFiles, EveryBitFlipOfARealFxpIsRefusedOrLoadsInDomain) {
    std::vector<uint8_t> fxp = writeFxp(factoryPreset(richestRow()));
    size_t refused = 0;
    for (size_t bit = 0; bit < fxp.size() * 8; ++bit) {
        fxp[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        std::string error;
        const std::vector<PresetRecord> files = readPresetFile(fxp.data(), fxp.size(), &error);
        if (files.empty()) {
            ASSERT_TRUE(isListedError(error)) << "bit " << bit << ": " << error;
            ++refused;
        }
        for (const PresetRecord& p : files) ASSERT_EQ(firstOutside(p), -1) << "bit " << bit;
        fxp[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
    EXPECT_GT(refused, 0u);
}

} // namespace
} // namespace trvl

// Damaged states and preset files through the state extension, as a host hands them over:
// every single-bit flip of a real saved state and of a real .fxp is either refused, leaving
// the instance as it was, or loads with every parameter inside its declared range and then
// renders finite audio.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace trvl::test;

namespace {

void setStartupPreset(const char* row) {
#ifdef _WIN32
    _putenv_s("TRVL_EDITOR_PRESET", row ? row : "");
#else
    if (row)
        setenv("TRVL_EDITOR_PRESET", row, 1);
    else
        unsetenv("TRVL_EDITOR_PRESET");
#endif
}

struct ReadStream {
    clap_istream_t clap{};
    const std::vector<uint8_t>* bytes = nullptr;
    size_t at = 0;

    explicit ReadStream(const std::vector<uint8_t>& b) : bytes(&b) {
        clap.ctx = this;
        clap.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<ReadStream*>(s->ctx);
            const size_t n = std::min<size_t>(size_t(size), self->bytes->size() - self->at);
            std::memcpy(buffer, self->bytes->data() + self->at, n);
            self->at += n;
            return int64_t(n);
        };
    }
};

struct WriteStream {
    clap_ostream_t clap{};
    std::vector<uint8_t> bytes;

    WriteStream() {
        clap.ctx = this;
        clap.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<WriteStream*>(s->ctx);
            const auto* p = static_cast<const uint8_t*>(buffer);
            self->bytes.insert(self->bytes.end(), p, p + size);
            return int64_t(size);
        };
    }
};

std::vector<uint8_t> saveState(const PluginHarness& h) {
    WriteStream out;
    EXPECT_TRUE(h.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(h.plugin(), &out.clap));
    return out.bytes;
}

uint32_t u32le(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// The program file of the state's preset, in the .fxp layout: the 56-byte "CcnK" header,
// then the values big-endian.
std::vector<uint8_t> fxpFromState(const std::vector<uint8_t>& state) {
    const uint32_t nameLength = u32le(state, 8);
    const uint32_t count = u32le(state, 12 + nameLength);
    std::vector<uint8_t> fxp;
    auto tag = [&](const char* t) { fxp.insert(fxp.end(), t, t + 4); };
    auto u32be = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) fxp.push_back(uint8_t(v >> s));
    };
    tag("CcnK");
    u32be(4516);
    tag("FxCk");
    u32be(1);
    tag("TRVF");
    u32be(1);
    u32be(count);
    std::string name(state.begin() + 12, state.begin() + 12 + std::min<uint32_t>(nameLength, 27));
    name.resize(28, '\0');
    fxp.insert(fxp.end(), name.begin(), name.end());
    for (uint32_t i = 0; i < count; ++i) u32be(u32le(state, 16 + nameLength + 4 * i));
    return fxp;
}

class HostileState : public ::testing::Test {
protected:
    void SetUp() override {
        // A factory preset with sequencers, envelopes and modulation in use.
        setStartupPreset("57");
        TestHost sourceHost;
        PluginHarness source(sourceHost);
        setStartupPreset(nullptr);
        state = saveState(source);
        ASSERT_GT(state.size(), 4500u);

        ASSERT_TRUE(victim.activate(48000.0, kFrames));
        for (size_t i = 0; i < kFrames; ++i) {
            music.push_back(0.5f * std::sin(0.02f * float(i)) + 0.2f * std::sin(0.31f * float(i)));
        }
        const auto* params = victim.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        for (uint32_t i = 0; i < params->count(victim.plugin()); ++i) {
            clap_param_info_t info{};
            ASSERT_TRUE(params->get_info(victim.plugin(), i, &info));
            infos.push_back(info);
        }
    }

    // The first parameter outside its declared range, or an empty text.
    std::string outOfRange() {
        const auto* params = victim.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        for (const clap_param_info_t& info : infos) {
            double v = 0.0;
            if (!params->get_value(victim.plugin(), info.id, &v))
                return std::string(info.name) + " has no value";
            if (!(v >= info.min_value && v <= info.max_value))
                return std::string(info.name) + " = " + std::to_string(v);
        }
        return {};
    }

    bool rendersFinite() {
        std::copy(music.begin(), music.end(), victim.inLeft.begin());
        std::copy(music.begin(), music.end(), victim.inRight.begin());
        if (victim.process(kFrames) != CLAP_PROCESS_CONTINUE) return false;
        for (size_t i = 0; i < kFrames; ++i)
            if (!std::isfinite(victim.outLeft[i]) || !std::isfinite(victim.outRight[i])) return false;
        return true;
    }

    // Flips every bit of the image in turn and hands it to the victim's state load.
    void flipEveryBit(std::vector<uint8_t> image, size_t& refused) {
        const auto* st = victim.ext<clap_plugin_state_t>(CLAP_EXT_STATE);
        for (size_t bit = 0; bit < image.size() * 8; ++bit) {
            image[bit / 8] ^= uint8_t(1u << (bit % 8));
            ReadStream in(image);
            const std::vector<uint8_t> before = saveState(victim);
            if (st->load(victim.plugin(), &in.clap)) {
                const std::string bad = outOfRange();
                ASSERT_EQ(bad, "") << "bit " << bit;
                ASSERT_TRUE(rendersFinite()) << "bit " << bit;
            } else {
                ++refused;
                ASSERT_EQ(saveState(victim), before) << "a refused load changed the instance, bit " << bit;
            }
            image[bit / 8] ^= uint8_t(1u << (bit % 8));
        }
    }

    static constexpr uint32_t kFrames = 256;
    std::vector<uint8_t> state;
    TestHost host;
    PluginHarness victim{host};
    std::vector<float> music;
    std::vector<clap_param_info_t> infos;
};

} // namespace

TEST_F(HostileState, EveryBitFlipOfASavedStateIsRefusedOrLoadsInRange) {
    size_t refused = 0;
    flipEveryBit(state, refused);
    EXPECT_GT(refused, 0u); // the magic, the version and the lengths are checked
}

TEST_F(HostileState, EveryBitFlipOfAProgramFileIsRefusedOrLoadsInRange) {
    const std::vector<uint8_t> fxp = fxpFromState(state);
    ASSERT_EQ(fxp.size(), 4524u);
    size_t refused = 0;
    flipEveryBit(fxp, refused);
    EXPECT_GT(refused, 0u);
}

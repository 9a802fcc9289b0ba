// Audio through the VST3 module: the same sound as the CLAP module, events at their offsets,
// the note switches, bypass, silence flags and block sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "modules/vst3/component.h"
#include "tests/support/test_support.h"
#include "tests/vst3/vst3_harness.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace trvl::test;

namespace {

// Sample rate of every instance here; fillInput also uses it to turn sample positions into
// seconds.
constexpr double kRate = 48000.0;
// The announced block size; BlocksOfAnySizeGiveTheSameOutput expects longer host blocks to be cut
// into pieces of this size.
constexpr int32 kBlock = 512;
constexpr double kTwoPi = 6.283185307179586;

// A null value removes the variable; on Windows, _putenv_s with an empty string does the removal.
void setEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// A test signal with a beat: two tones gated in eighth notes at 120 BPM.
void fillInput(std::vector<float>& left, std::vector<float>& right, int64_t start, int32 frames) {
    // Each sample comes from its absolute position start + i, so calls for consecutive blocks
    // continue one waveform, which lets split and whole runs be compared.
    left.resize(static_cast<size_t>(frames));
    right.resize(static_cast<size_t>(frames));
    for (int32 i = 0; i < frames; ++i) {
        const double t = static_cast<double>(start + i) / kRate;
        // An eighth note at 120 BPM lasts 0.25 s; its first 0.12 s is loud (0.5) and the rest
        // quiet (0.1), so t = 0.13 s gives a gain of 0.1.
        const double gate = std::fmod(t, 0.25) < 0.12 ? 0.5 : 0.1;
        left[static_cast<size_t>(i)] = static_cast<float>(gate * std::sin(kTwoPi * 110.0 * t));
        right[static_cast<size_t>(i)] = static_cast<float>(gate * std::sin(kTwoPi * 167.0 * t + 0.3));
    }
}

void selectProgram(Vst3Instance& v, int row) {
    // Rows 0 to 268 are spread evenly over the normalized range: row 2 is 2/268, about 0.00746,
    // and row 268 is 1.0.
    ASSERT_EQ(v.controller->setParamNormalized(trvl::vst3::kProgramParamId, row / 268.0), kResultOk);
}

void addPoint(Vst3Instance& v, ParamID id, int32 offset, double value) {
    int32 index = 0;
    // addParameterData returns the queue for id and writes its index; the test stops if no queue
    // comes back.
    IParamValueQueue* q = v.inChanges.addParameterData(id, index);
    ASSERT_NE(q, nullptr);
    int32 point = 0;
    q->addPoint(offset, value, point);
}

void addNote(Vst3Instance& v, bool on, int16 pitch, int32 offset) {
    // Zero-initialized, so fields not set below stay zero.
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = offset;
    if (on) {
        e.type = Event::kNoteOnEvent;
        // Channel 0, no tuning, velocity 0.8, length 0 and note id -1; the note off below uses
        // velocity 0 and note id -1.
        e.noteOn = {0, pitch, 0.0f, 0.8f, 0, -1};
    } else {
        e.type = Event::kNoteOffEvent;
        e.noteOff = {0, pitch, 0.0f, -1, 0.0f};
    }
    v.events.addEvent(e);
}

} // namespace

// The preset with the tempo-locked step patterns renders the same samples through both modules.
TEST(Vst3Process, SoundsLikeTheClapModuleWithTheSameTransport) {
    constexpr int kRow = 2; // "AMP 3-band Limiter": sequencers on three limiters
    Vst3Instance v(false, kRate, kBlock);
    selectProgram(v, kRow);
    ASSERT_TRUE(v.start());

    // The variable is set only around the CLAP instance's construction, so that instance starts on
    // row 2 like the VST3 one and later instances start normally.
    setEnv("TRVL_EDITOR_PRESET", "2");
    TestHost host;
    PluginHarness clap(host);
    setEnv("TRVL_EDITOR_PRESET", nullptr);
    ASSERT_TRUE(clap.activate(kRate, kBlock));

    double peak = 0.0, maxDiff = 0.0;
    // 120 blocks of 512 samples make 61440 samples, 1.28 s, about five eighth-note gates.
    for (int block = 0; block < 120; ++block) {
        const int64_t start = static_cast<int64_t>(block) * kBlock;
        // At two beats per second, block 10 starts at sample 5120, which is 0.1067 s or 0.2133
        // beats.
        const double beats = static_cast<double>(start) / kRate * 2.0; // 120 BPM
        ProcessContext context{};
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                        ProcessContext::kProjectTimeMusicValid | ProcessContext::kTimeSigValid |
                        ProcessContext::kBarPositionValid;
        context.sampleRate = kRate;
        context.projectTimeSamples = start;
        context.tempo = 120.0;
        context.projectTimeMusic = beats;
        // Start of the current 4/4 bar in beats; 5.3 beats gives 4.0.
        context.barPositionMusic = std::floor(beats / 4.0) * 4.0;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        fillInput(v.inLeft, v.inRight, start, kBlock);
        ASSERT_EQ(v.process(kBlock, &context), kResultOk);

        clap_event_transport_t t{};
        t.header = {sizeof t, 0, 0, CLAP_EVENT_TRANSPORT, 0};
        t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
        t.tempo = 120.0;
        // CLAP beat time is fixed point: beats times CLAP_BEATTIME_FACTOR, rounded to the nearest
        // integer.
        t.song_pos_beats = static_cast<clap_beattime>(std::llround(beats * CLAP_BEATTIME_FACTOR));
        fillInput(clap.inLeft, clap.inRight, start, kBlock);
        ASSERT_EQ(clap.process(kBlock, nullptr, nullptr, &t), CLAP_PROCESS_CONTINUE);
        for (int32 i = 0; i < kBlock; ++i) {
            // The peak check keeps two silent outputs from passing the comparison trivially.
            peak = std::max(peak, static_cast<double>(std::fabs(v.outLeft[static_cast<size_t>(i)])));
            maxDiff = std::max({maxDiff,
                                std::fabs(static_cast<double>(v.outLeft[static_cast<size_t>(i)]) -
                                          clap.outLeft[static_cast<size_t>(i)]),
                                std::fabs(static_cast<double>(v.outRight[static_cast<size_t>(i)]) -
                                          clap.outRight[static_cast<size_t>(i)])});
        }
    }
    EXPECT_GT(peak, 0.01);
    // Exact equality: the two modules must give bit-identical samples, not merely close ones.
    EXPECT_EQ(maxDiff, 0.0);
}

// The core applies a block's events in time order, whichever queue they came from.
TEST(Vst3Process, ParameterPointsAndNotesKeepTheirOrderInTime) {
    struct Case {
        int32 paramOffset, noteOffset;
        double expectedBypass; // FX1 Bypass after the block
    };
    // In each case the FX1 Bypass point and the key-60 note fall in one 256-sample block, and the
    // later one decides. Point at 5 and note at 10 leaves 0.0; note at 5 and point at 10 leaves
    // 1.0. Offsets 0 and 255 test the block edges.
    for (const Case c : {Case{5, 10, 0.0}, Case{10, 5, 1.0}, Case{0, 255, 0.0}, Case{255, 0, 1.0}}) {
        SCOPED_TRACE(c.paramOffset);
        Vst3Instance v(true, kRate, kBlock);
        addPoint(v, 123, c.paramOffset, 1.0); // FX1 Bypass on ...
        addNote(v, true, 60, c.noteOffset);   // ... and key 60 switches slot 1 on
        ASSERT_EQ(v.process(256), kResultOk);
        EXPECT_EQ(normalized(v, 123), c.expectedBypass);
    }
    // Several points of one parameter: the last one holds.
    Vst3Instance v(true, kRate, kBlock);
    // Points at 0, 100 and 200 on parameter 2; the one at 200, value 0.4, is last in time and must
    // hold after the block.
    int32 index = 0, point = 0;
    IParamValueQueue* q = v.inChanges.addParameterData(2, index);
    q->addPoint(0, 0.1, point);
    q->addPoint(100, 0.9, point);
    q->addPoint(200, 0.4, point);
    ASSERT_EQ(v.process(256), kResultOk);
    EXPECT_NEAR(normalized(v, 2), 0.4, 1e-6);
}

TEST(Vst3Process, NoteSwitchesReachTheHostAsOutputChanges) {
    Vst3Instance v(true, kRate, kBlock);
    // Finds id among the changes sent back to the host and yields its last point's value; false if
    // id has no queue or no points.
    auto reported = [&](ParamID id, double& value) {
        for (int32 i = 0; i < v.outChanges.getParameterCount(); ++i) {
            IParamValueQueue* q = v.outChanges.getParameterData(i);
            if (q->getParameterId() != id || q->getPointCount() < 1) continue;
            int32 offset = 0;
            q->getPoint(q->getPointCount() - 1, offset, value);
            return true;
        }
        return false;
    };
    double value = -1;
    addPoint(v, 124, 0, 1.0); // slot 2 off: holding key 61 switches it on
    addPoint(v, 125, 0, 1.0);
    // This block only applies the two settings, so the note in the next block meets slot 2
    // switched off.
    ASSERT_EQ(v.process(64), kResultOk);
    addNote(v, true, 61, 3);
    ASSERT_EQ(v.process(64), kResultOk);
    // Holding key 61 shows up as parameter 124 going to 0.0 in the output changes, and the
    // controller shows the same value.
    ASSERT_TRUE(reported(124, value));
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(normalized(v, 124), 0.0);

    // A second press of 61 while slot 2 is already on must report nothing.
    addNote(v, true, 61, 0); // no change, nothing reported
    ASSERT_EQ(v.process(64), kResultOk);
    EXPECT_FALSE(reported(124, value));

    // Releasing the key must report 124 going back to 1.0.
    addNote(v, false, 61, 7);
    ASSERT_EQ(v.process(64), kResultOk);
    ASSERT_TRUE(reported(124, value));
    EXPECT_EQ(value, 1.0);

    // Keys 59 and 66 must leave the output changes empty.
    addNote(v, true, 59, 0);
    addNote(v, true, 66, 0);
    ASSERT_EQ(v.process(64), kResultOk);
    EXPECT_EQ(v.outChanges.getParameterCount(), 0);

    // A disabled note bus switches nothing.
    ASSERT_EQ(v.component->activateBus(kEvent, kInput, 0, false), kResultOk);
    // With the note bus off, key 62 must leave parameter 125 at the 1.0 set earlier.
    addNote(v, true, 62, 0);
    ASSERT_EQ(v.process(64), kResultOk);
    EXPECT_EQ(normalized(v, 125), 1.0);
}

TEST(Vst3Process, HostBypassFadesToTheDryInput) {
    Vst3Instance v(false, kRate, kBlock);
    selectProgram(v, 2);
    ASSERT_TRUE(v.start());
    fillInput(v.inLeft, v.inRight, 0, kBlock);
    ASSERT_EQ(v.process(kBlock), kResultOk);
    // Parameter 5000 is the host bypass, switched on at offset 0 of the second block.
    addPoint(v, 5000, 0, 1.0);
    fillInput(v.inLeft, v.inRight, kBlock, kBlock);
    ASSERT_EQ(v.process(kBlock), kResultOk);
    EXPECT_EQ(normalized(v, 5000), 1.0);
    // Only the second half is checked: the fade must end within the first 256 samples, after which
    // output equals the dry input within 1e-6.
    for (size_t i = 256; i < static_cast<size_t>(kBlock); ++i) {
        ASSERT_NEAR(v.outLeft[i], v.inLeft[i], 1e-6) << i;
        ASSERT_NEAR(v.outRight[i], v.inRight[i], 1e-6) << i;
    }
}

// A channel flagged silent is read as zeros, whatever its buffer holds.
TEST(Vst3Process, SilenceFlagsOfTheInputAreHonoured) {
    // One instance gets non-zero buffers flagged silent, the other real zeros; both are set up the
    // same way.
    Vst3Instance flagged(false, kRate, kBlock), zeros(false, kRate, kBlock);
    selectProgram(flagged, 2);
    selectProgram(zeros, 2);
    ASSERT_TRUE(flagged.start() && zeros.start());
    for (int block = 0; block < 4; ++block) {
        flagged.inLeft.assign(kBlock, 0.7f);
        flagged.inRight.assign(kBlock, -0.3f);
        // Bits 0 and 1 flag both input channels silent.
        flagged.inSilence = 0x3;
        zeros.inLeft.assign(kBlock, 0.0f);
        zeros.inRight.assign(kBlock, 0.0f);
        ASSERT_EQ(flagged.process(kBlock), kResultOk);
        ASSERT_EQ(zeros.process(kBlock), kResultOk);
        // Four blocks are compared, so any state the effect carries from block to block must match
        // too.
        EXPECT_EQ(flagged.outLeft, zeros.outLeft);
        EXPECT_EQ(flagged.outRight, zeros.outRight);
    }
}

// A host block longer than announced is cut into announced sizes, as if sent that way.
TEST(Vst3Process, BlocksOfAnySizeGiveTheSameOutput) {
    Vst3Instance whole(false, kRate, kBlock), parts(false, kRate, kBlock);
    selectProgram(whole, 2);
    selectProgram(parts, 2);
    ASSERT_TRUE(whole.start() && parts.start());
    fillInput(whole.inLeft, whole.inRight, 0, 1500);
    ASSERT_EQ(whole.process(1500), kResultOk);
    std::vector<float> left;
    // 512 + 512 + 476 = 1500: the same samples sent in the pieces the module is expected to cut
    // the long block into.
    for (int32 n : {512, 512, 476}) {
        // The next piece starts where the collected output ends, so fillInput continues the same
        // signal.
        const auto start = static_cast<int64_t>(left.size());
        fillInput(parts.inLeft, parts.inRight, start, n);
        ASSERT_EQ(parts.process(n), kResultOk);
        left.insert(left.end(), parts.outLeft.begin(), parts.outLeft.end());
    }
    EXPECT_EQ(whole.outLeft, left);
    // Tiny and empty blocks are fine too.
    for (int32 n : {1, 2, 3, 0, 127, 129}) {
        // The input buffers keep at least one sample, even for the zero-frame block.
        fillInput(parts.inLeft, parts.inRight, 0, std::max(n, 1));
        EXPECT_EQ(parts.process(n), kResultOk) << n;
    }
}

TEST(Vst3Process, MonoBusesProcessOneChannel) {
    Vst3Instance v(false, kRate, kBlock);
    SpeakerArrangement in = SpeakerArr::kMono, out = SpeakerArr::kMono;
    // Both buses are set to one channel before start, and the module must accept this.
    ASSERT_EQ(v.processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
    selectProgram(v, 2);
    ASSERT_TRUE(v.start());
    v.channels = 1;
    double energy = 0;
    for (int block = 0; block < 8; ++block) {
        fillInput(v.inLeft, v.inRight, block * kBlock, kBlock);
        // Only the left buffer is read as the mono output.
        v.outRight.clear();
        ASSERT_EQ(v.process(kBlock), kResultOk);
        for (float s : v.outLeft) {
            ASSERT_TRUE(std::isfinite(s));
            // Every sample must be finite and the total energy above zero.
            energy += s * s;
        }
    }
    EXPECT_GT(energy, 0.0);
}

// Blocks without samples or buffers still carry parameter changes (hosts flush with them).
TEST(Vst3Process, EmptyBlocksStillApplyParameters) {
    Vst3Instance v(true, kRate, kBlock);
    addPoint(v, 2, 0, 0.3);
    // A zero-sample block must still apply the point added above.
    ASSERT_EQ(v.process(0), kResultOk);
    EXPECT_NEAR(normalized(v, 2), 0.3, 1e-6);

    // A hand-built block with no sample count and no buffers, carrying only parameter changes.
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = &v.inChanges;
    addPoint(v, 2, 0, 0.6);
    ASSERT_EQ(v.processor->process(data), kResultOk);
    EXPECT_NEAR(normalized(v, 2), 0.6, 1e-6);
    // The same empty block declared as 64-bit samples must be refused.
    data.symbolicSampleSize = kSample64;
    EXPECT_NE(v.processor->process(data), kResultOk);
}

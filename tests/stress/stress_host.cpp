// The stress host: drives the built module through clap_entry the way a demanding host does.
// Each phase activates the plug-in at another sample rate and starts a fresh audio thread that
// puts every effect type into every slot, sends random events at random offsets, blocks of 1 to
// 1024 frames, transport jumps, note switches, bypass changes and bursts of NaN, infinity and
// huge samples, with flush and reset calls in between. Meanwhile the main thread saves and
// loads states (good, damaged and hostile ones) and asks for parameter values and texts.
//
// Checked: every call answers as it must, the output is finite whenever the input was, every
// parameter stays within its range, text calls keep within their buffers. Run under the
// real-time guard (LD_PRELOAD=librt_guard.so), any allocation, lock, wait, sleep or system
// call inside start_processing, process, flush, reset or stop_processing on the audio thread
// fails the run.
//
//   stress_host [--phases N] [--blocks N] [--seed N] [--module PATH] [--require-guard]
//   stress_host --guard-selftest      (under the guard: planted violations must be caught)
#include "tests/stress/host_io.h"
#include "tests/stress/rt_guard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace trvl::stress {
namespace {

// Largest block the host sends. It is passed to activate as the maximum frame count and sizes
// every audio buffer, so no block can exceed what the plug-in was told.
constexpr uint32_t kMaxFrames = 1024;
constexpr int kSlots = 6;
// Number of effect types each slot cycles through. A type t is sent as the normalized value t/32,
// so the 31 types span 0 to 30/32.
constexpr int kTypes = 31;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Options {
    // With eight sample rates chosen by phase modulo 8, the 36 default phases give the first four
    // rates five phases each and the last four rates four each.
    int phases = 36;
    // Blocks per phase, each 1 to 1024 frames long; the block loop ends early once any failure is
    // recorded.
    int blocks = 300;
    // Seeds the main thread's generator directly and, mixed with the phase number, each phase's
    // audio generator.
    uint32_t seed = 1;
    bool requireGuard = false;
    bool selfTest = false;
    bool quietMain = false; // no main-thread calls while processing: runs repeat exactly
    std::string module;
};

// ---- the guard, when it was preloaded ----

struct GuardApi {
    trvl_rt_guard_enter_fn enter = nullptr;
    trvl_rt_guard_leave_fn leave = nullptr;
    trvl_rt_guard_violations_fn violations = nullptr;
    trvl_rt_guard_catches_syscalls_fn catchesSyscalls = nullptr;
    // The syscall query is not required here: callers test that pointer separately before calling
    // it.
    bool present() const { return enter && leave && violations; }
};

// Looks the entry points up among the globally visible symbols, where a preloaded library's
// exports appear. Without the library, or on Windows, every pointer stays null and the guard
// counts as absent.
GuardApi findGuard() {
    GuardApi g;
#ifndef _WIN32
    g.enter = reinterpret_cast<trvl_rt_guard_enter_fn>(dlsym(RTLD_DEFAULT, "trvl_rt_guard_enter"));
    g.leave = reinterpret_cast<trvl_rt_guard_leave_fn>(dlsym(RTLD_DEFAULT, "trvl_rt_guard_leave"));
    g.violations =
        reinterpret_cast<trvl_rt_guard_violations_fn>(dlsym(RTLD_DEFAULT, "trvl_rt_guard_violations"));
    g.catchesSyscalls = reinterpret_cast<trvl_rt_guard_catches_syscalls_fn>(
        dlsym(RTLD_DEFAULT, "trvl_rt_guard_catches_syscalls"));
#endif
    return g;
}

// Filled once in main before run or the self-test starts, and only read after that.
GuardApi guard;

// A scoped guarded section: entered on construction and left on destruction, so each plug-in call
// is bracketed exactly by its block. With no guard loaded both ends do nothing. Copying is deleted
// so one section cannot be left twice.
struct Guarded {
    explicit Guarded(const char* where) {
        if (guard.enter) guard.enter(where);
    }
    ~Guarded() {
        if (guard.leave) guard.leave();
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
};

// ---- failures ----

std::atomic<bool> gFailed{false};
std::mutex gFailMutex;

// Called from both threads. Only the first failure is printed; later ones find the flag already
// set. The flag also ends the audio block loop, the main thread's loop and the phase loop at their
// next check.
void fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(gFailMutex);
    if (!gFailed.exchange(true)) std::fprintf(stderr, "stress: FAILED: %s\n", what.c_str());
}

// ---- random helpers ----

using Rng = std::mt19937;

// For n of zero it returns 0 without drawing, so the generator does not advance. Otherwise it
// takes the remainder of one 32-bit draw: n of 10 gives 0 to 9.
uint32_t below(Rng& rng, uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0; }
double unit(Rng& rng) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }
bool chance(Rng& rng, double p) { return unit(rng) < p; }

// Ten equally likely values: NaN, both infinities, huge finite values, values outside 0..1 and one
// too small for a normal float.
double hostileValue(Rng& rng) {
    const double values[] = {kNaN, kInf, -kInf, 1e30, -1e30, -1.0, 2.0, 1e-40, 5.0, 1.7e38};
    return values[below(rng, sizeof values / sizeof values[0])];
}

// ---- the instance and what the host knows about it ----

struct Plugin {
    const clap_plugin_t* p = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    std::vector<clap_param_info_t> infos; // the 138 parameters, bypass last
};

// The first parameter outside its declared range, or an empty text.
std::string outOfRange(const Plugin& plugin) {
    for (const clap_param_info_t& info : plugin.infos) {
        double v = 0.0;
        // A parameter that gives no value at all is reported too.
        if (!plugin.params->get_value(plugin.p, info.id, &v)) return std::string(info.name) + ": no value";
        // The check is written as a negated pair so that a NaN, which fails every comparison, also
        // counts as out of range.
        if (!(v >= info.min_value && v <= info.max_value))
            return std::string(info.name) + " = " + std::to_string(v);
    }
    return {};
}

// The slots' types (with "off" for a bypassed slot) and the routing, for failure reports.
std::string slotSummary(const Plugin& plugin) {
    std::string text = "types";
    for (int s = 1; s <= kSlots; ++s) {
        double type = 0.0, bypass = 0.0;
        // Slot s keeps its type at id 2+s and its bypass at id 122+s, so slots 1..6 read ids 3..8
        // and 123..128. Return values are ignored, and a failed read leaves 0.
        plugin.params->get_value(plugin.p, static_cast<clap_id>(2 + s), &type);
        plugin.params->get_value(plugin.p, static_cast<clap_id>(122 + s), &bypass);
        char part[32];
        // Undoes the t/32 scaling: a stored 0.25 prints as type 8. A bypass above one half appends
        // " (off)".
        std::snprintf(part, sizeof part, " %ld%s", std::lrint(type * 32.0), bypass > 0.5 ? " (off)" : "");
        text += part;
    }
    double routing = 0.0;
    plugin.params->get_value(plugin.p, 10, &routing);
    char part[32];
    // Rounds to one of six routing steps: 0.4 gives 5*0.4+0.5 = 2.5, truncated to routing 2.
    std::snprintf(part, sizeof part, ", routing %d", static_cast<int>(5.0 * routing + 0.5));
    return text + part;
}

// Whatever bytes were written are returned even when save reports false; the failure is recorded,
// but the caller still gets the partial stream.
std::vector<uint8_t> saveState(const Plugin& plugin) {
    WriteStream out;
    if (!plugin.state->save(plugin.p, &out.clap)) fail("state save returned false");
    return out.bytes;
}

// ---- the audio thread ----

struct AudioStats {
    long blocks = 0, frames = 0, events = 0, flushes = 0, resets = 0, hostileBlocks = 0;
};

// Sends each slot through every type: at switch c slot s gets type (c + 5s) mod 31.
void addTypeSwitch(InputEvents& in, long cycle, uint32_t time) {
    for (int s = 1; s <= kSlots; ++s) {
        // Worked example: at cycle 3, slot 1 gets type 3 and slot 2 gets (3+5) mod 31 = 8, sent as
        // 8/32 = 0.25. The cycle rises by one per switch, so each slot meets all 31 types every 31
        // switches, and the slots stay five types apart.
        const long type = (cycle + 5 * (s - 1)) % kTypes;
        in.add(paramEvent(time, static_cast<clap_id>(2 + s), static_cast<double>(type) / 32.0));
        // Each switch also clears the slot's bypass, so the new type is heard.
        in.add(paramEvent(time, static_cast<clap_id>(122 + s), 0.0)); // FXs Bypass off
    }
}

// One random event at `time`.
void addRandomEvent(InputEvents& in, Rng& rng, const Plugin& plugin, uint32_t time) {
    // Twenty equally likely kinds: 0 to 9 are parameters (half of all events), 10 is a foreign id,
    // 11 to 13 are notes, 14 and 15 raw MIDI, 16 host bypass, and 17 to 19 malformed events.
    const uint32_t kind = below(rng, 20);
    if (kind < 10) { // a parameter: in range, at an end, or hostile
        const clap_param_info_t& info = plugin.infos[below(rng, static_cast<uint32_t>(plugin.infos.size()))];
        // By default the value is a fraction of the parameter's maximum. Kind 0 replaces it with a
        // hostile value, kind 1 with one of the two ends.
        double v = unit(rng) * info.max_value;
        if (kind == 0) v = hostileValue(rng);
        if (kind == 1) v = below(rng, 2) ? info.max_value : info.min_value;
        in.add(paramEvent(time, info.id, v));
    } else if (kind == 10) { // ids that are not parameters
        const clap_id ids[] = {0, 1, 129, 250, 600, 1116, 1117, 4999, 5001, 0xFFFFFFFFu};
        in.add(paramEvent(time, ids[below(rng, 10)], unit(rng)));
    } else if (kind < 14) { // the slot keys and their neighbours
        // Keys 55 to 70, with note on or off chosen by a coin flip and a random velocity.
        const auto key = static_cast<int16_t>(55 + below(rng, 16));
        in.add(noteEvent(time, below(rng, 2) ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, key, unit(rng)));
    } else if (kind < 16) {
        // The status byte is note on or note off on one of 16 channels, for example 0x90 | 3 =
        // 0x93. The key is 55 to 70 and the velocity 0 to 127.
        const uint8_t status = static_cast<uint8_t>((below(rng, 2) ? 0x90 : 0x80) | below(rng, 16));
        in.add(midiEvent(time, status, static_cast<uint8_t>(55 + below(rng, 16)),
                         static_cast<uint8_t>(below(rng, 128))));
    } else if (kind == 16) { // host bypass
        // Id 5000 is sent with any value in 0..1.
        in.add(paramEvent(time, 5000, unit(rng)));
    } else { // events the plug-in must ignore: other types, other spaces, short sizes
        clap_event_param_value_t ev = paramEvent(time, plugin.infos[0].id, hostileValue(rng));
        // The type is replaced with a random number below 16, still in the core space.
        if (kind == 17) ev.header.type = static_cast<uint16_t>(below(rng, 16));
        // A nonzero space id from 1 to 100 moves the event out of the core space.
        if (kind == 18) ev.header.space_id = static_cast<uint16_t>(1 + below(rng, 100));
        if (kind == 19) {
            // The header claims a size from the bare header up to seven bytes more, and only that
            // many bytes are pushed. The plug-in therefore sees a record shorter than a parameter
            // event.
            ev.header.size = sizeof(clap_event_header_t) + below(rng, 8);
            in.add(&ev, ev.header.size);
            return;
        }
        in.add(ev);
    }
}

// Fills the input with music, or now and then with a hostile burst. True when hostile.
bool fillInput(std::vector<float>& l, std::vector<float>& r, uint32_t n, Rng& rng, long& clock) {
    // The clock runs on across blocks, so the tones continue smoothly from block to block. Only
    // the left channel gets a little noise.
    for (uint32_t i = 0; i < n; ++i, ++clock) {
        const double t = static_cast<double>(clock);
        l[i] = static_cast<float>(0.3 * std::sin(0.013 * t) + 0.2 * std::sin(0.0021 * t) +
                                  0.05 * (unit(rng) - 0.5));
        r[i] = static_cast<float>(0.3 * std::sin(0.017 * t) + 0.1 * std::sin(0.0009 * t));
    }
    // 94% of blocks stay clean. Of those, 3% are overwritten with the square pattern and still
    // count as clean, so their output must stay finite.
    if (!chance(rng, 0.06)) {
        if (chance(rng, 0.03)) { // loud but clean: full-scale square and denormals
            // Runs of 16 samples alternate between 1.0 and values of plus or minus 1e-39, which
            // lie below float's smallest normal number.
            for (uint32_t i = 0; i < n; ++i) l[i] = r[i] = (i / 16) % 2 ? 1.0f : (i % 2 ? -1e-39f : 1e-39f);
        }
        return false;
    }
    // Non-finite samples, and finite ones at +120 dBFS that a broken plug-in upstream might send.
    const float burst[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 1e6f, -1e6f};
    // One burst value is used for the whole block.
    const float x = burst[below(rng, 5)];
    // The burst covers frames from to to-1 and never goes past n. With n of 10 and from 7, to is
    // 8, 9 or 10. Inside it the left channel is hit two times in three and the right one time in
    // two.
    const uint32_t from = below(rng, n), to = from + 1 + below(rng, n - from);
    for (uint32_t i = from; i < to; ++i) {
        if (below(rng, 3)) l[i] = x;
        if (below(rng, 2)) r[i] = x;
    }
    return true;
}

struct TransportState {
    double beats = 0.0;
    double tempo = 120.0;
    bool playing = true;
};

// The state changes happen before deciding whether to send a transport at all. Jumps and tempo
// changes therefore still take effect on blocks sent without one, though the position does not
// advance on those blocks.
const clap_event_transport_t* nextTransport(clap_event_transport_t& t, TransportState& s, Rng& rng,
                                            uint32_t frames, double rate) {
    if (chance(rng, 0.02)) s.beats = unit(rng) * 2000.0 - 100.0;        // a jump, possibly into pre-roll
    if (chance(rng, 0.01)) s.beats = chance(rng, 0.5) ? 9.2e9 : -9.2e9; // near the fixed-point limits
    if (chance(rng, 0.02)) s.playing = !s.playing;
    if (chance(rng, 0.02)) {
        const double tempi[] = {120.0, 90.0, 174.0, 5.0, 0.0, -60.0, 1e6, kNaN, kInf, 10.5};
        s.tempo = tempi[below(rng, 10)];
    }
    if (chance(rng, 0.03)) return nullptr;
    // The record is rebuilt from zero each block. It lives in the caller, so the returned pointer
    // stays valid through process.
    t = {};
    t.header = {sizeof t, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
              (s.playing ? CLAP_TRANSPORT_IS_PLAYING : 0);
    // In 5% of blocks random flag bits replace the truthful ones.
    if (chance(rng, 0.05)) t.flags = below(rng, 256);
    t.tempo = s.tempo;
    // Beat time is fixed point with 2^31 units per beat: 1.5 beats becomes 3221225472.
    t.song_pos_beats = static_cast<clap_beattime>(s.beats * 2147483648.0);
    // Only a playing transport with a finite tempo between 0 and 1000 moves. 480 frames at 120
    // beats a minute and 48000 Hz add 480*120/60/48000 = 0.02 beats.
    if (s.playing && std::isfinite(s.tempo) && s.tempo > 0.0 && s.tempo < 1000.0)
        s.beats += frames * s.tempo / 60.0 / rate;
    return &t;
}

bool allFinite(const float* x, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

// Runs on a fresh thread for one activation: start_processing, then the blocks, then
// stop_processing. Each plug-in call sits inside a guarded section, while buffers, event lists and
// failure reports are built outside them. typeCycle carries over between phases, so the type
// switches keep rotating.
void runAudioPhase(const Plugin& plugin, Host& host, const Options& opt, int phase, double rate,
                   long& typeCycle, AudioStats& stats) {
    host.audioThread = std::this_thread::get_id();
    // This generator depends only on the seed and the phase, never on the main thread's draws, so
    // the audio thread's random choices repeat for a given seed.
    Rng rng(opt.seed * 7919u + static_cast<uint32_t>(phase));
    std::vector<float> inL(kMaxFrames), inR(kMaxFrames), outL(kMaxFrames), outR(kMaxFrames);
    // Too large for every thread's stack; made before anything is guarded.
    const auto inHolder = std::make_unique<InputEvents>();
    const auto outHolder = std::make_unique<OutputEvents>();
    InputEvents& in = *inHolder;
    OutputEvents& out = *outHolder;
    std::vector<std::pair<uint32_t, uint32_t>> times; // (time, order) of this block's random events
    TransportState transport;
    clap_event_transport_t transportRecord{};
    long clock = 0;
    bool previousHostile = false;

    bool started;
    {
        Guarded g("start_processing");
        started = plugin.p->start_processing(plugin.p);
    }
    // A refused start sets the failure flag, so no blocks run, but stop_processing is still
    // called.
    if (!started) fail("start_processing returned false");

    for (int block = 0; block < opt.blocks && !gFailed; ++block) {
        const uint32_t pick = below(rng, 10);
        // One block in ten is a single frame and one in ten the full 1024; the rest are uniform
        // over 1 to 1024.
        const uint32_t frames = pick == 0 ? 1 : (pick == 1 ? kMaxFrames : 1 + below(rng, kMaxFrames));
        const bool hostile = fillInput(inL, inR, frames, rng, clock);

        in.clear();
        out.clear();
        // Usually zero to seven events; in 2% of blocks, 200 to 499.
        uint32_t count = below(rng, 8);
        if (chance(rng, 0.02)) count = 200 + below(rng, 300); // an automation storm
        times.clear();
        for (uint32_t i = 0; i < count; ++i) times.push_back({below(rng, frames), i});
        // Sorting by (time, draw order) gives nondecreasing times, as the input event list
        // requires.
        std::sort(times.begin(), times.end());
        bool switched = false;
        for (const auto& at : times) {
            // Every twelfth block, starting at block 0, carries a type switch at time 0. Putting
            // it before the first random event keeps the list in time order.
            if (!switched && block % 12 == 0) {
                addTypeSwitch(in, typeCycle++, 0);
                switched = true;
            }
            addRandomEvent(in, rng, plugin, at.first);
        }
        // A switch block with no random events still gets its switch.
        if (!switched && block % 12 == 0) addTypeSwitch(in, typeCycle++, 0);
        stats.events += in.size();

        // Buffer layouts a host may give: separate, in place, a mono output, no input at all.
        const uint32_t layout = below(rng, 20);
        float* inCh[2] = {inL.data(), inR.data()};
        float* outCh[2] = {outL.data(), outR.data()};
        // For in place, the input is first copied to the output buffers, and then both channel
        // lists point at the same memory.
        if (layout == 1) {
            std::copy(inL.begin(), inL.begin() + frames, outL.begin());
            std::copy(inR.begin(), inR.begin() + frames, outR.begin());
            inCh[0] = outCh[0];
            inCh[1] = outCh[1];
        }
        clap_audio_buffer_t inBuffer{inCh, nullptr, 2, 0, 0};
        clap_audio_buffer_t outBuffer{outCh, nullptr, layout == 2 ? 1u : 2u, 0, 0};
        clap_process_t p{};
        // -1 tells the plug-in that no steady time is available.
        p.steady_time = -1;
        p.frames_count = frames;
        p.transport = nextTransport(transportRecord, transport, rng, frames, rate);
        p.audio_inputs = layout == 3 ? nullptr : &inBuffer;
        p.audio_inputs_count = layout == 3 ? 0 : 1;
        p.audio_outputs = &outBuffer;
        p.audio_outputs_count = 1;
        p.in_events = in.get();
        p.out_events = out.get();

        clap_process_status status;
        {
            Guarded g("process");
            status = plugin.p->process(plugin.p, &p);
        }
        // Any status other than CONTINUE counts as a failure.
        if (status != CLAP_PROCESS_CONTINUE) fail("process returned " + std::to_string(status));
        if (!out.wellFormed()) fail("process pushed a malformed or unsorted output event");
        // With a mono output the plug-in was given only one channel, so only the left buffer is
        // checked.
        const bool finite = allFinite(outL.data(), frames) && (layout == 2 || allFinite(outR.data(), frames));
        // Non-finite output is allowed only when the block's own input was hostile. The report
        // notes a hostile previous block because state from it can carry over.
        if (!hostile && !finite)
            fail("non-finite output from finite input: phase " + std::to_string(phase) + ", block " +
                 std::to_string(block) + ", " + std::to_string(frames) + " frames at " +
                 std::to_string(rate) + " Hz" +
                 (previousHostile ? ", right after a block with non-finite or huge input" : "") + "; " +
                 slotSummary(plugin));
        previousHostile = hostile;
        stats.hostileBlocks += hostile;
        stats.blocks++;
        stats.frames += frames;

        // 3% of blocks are followed by a flush with zero to five events at time 0, and 1% by a
        // reset, both on the audio thread while processing. The flush events are built before its
        // guarded section opens.
        if (chance(rng, 0.03)) {
            in.clear();
            out.clear();
            for (uint32_t i = below(rng, 6); i > 0; --i) addRandomEvent(in, rng, plugin, 0);
            Guarded g("flush");
            plugin.params->flush(plugin.p, in.get(), out.get());
            stats.flushes++;
        }
        if (chance(rng, 0.01)) {
            Guarded g("reset");
            plugin.p->reset(plugin.p);
            stats.resets++;
        }
    }
    {
        Guarded g("stop_processing");
        plugin.p->stop_processing(plugin.p);
    }
    host.audioThread = std::thread::id();
}

// ---- the main thread ----

struct MainStats {
    long saves = 0, loadsAccepted = 0, loadsRefused = 0, textCalls = 0;
};

// Reads four bytes as a little-endian 32-bit value. at+3 must lie inside b, which callers ensure
// by requiring 16 bytes before reading at offset 8.
uint32_t u32le(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A state, a damaged state, a program file or plain garbage, for the state extension's load.
std::vector<uint8_t> loadCandidate(const std::vector<uint8_t>& good, Rng& rng) {
    std::vector<uint8_t> b = good;
    // Seven equally likely cases: 0 leaves the good state unchanged, 1 and 2 flip bits, 3
    // truncates, 4 writes hostile values, 5 builds the program-file form, 6 gives random bytes.
    switch (below(rng, 7)) {
    case 0:
        break;
    case 1:
    case 2:
        // One to eight flips, each of one random bit in a random byte. An empty state is left
        // alone.
        for (uint32_t i = 1 + below(rng, 8); i > 0 && !b.empty(); --i)
            b[below(rng, b.size())] ^= 1u << below(rng, 8);
        break;
    case 3:
        // The new length is anything from 0 to the full size.
        b.resize(below(rng, static_cast<uint32_t>(b.size()) + 1));
        break;
    case 4: { // every value hostile
        if (b.size() < 16) break;
        // The 32-bit value at offset 8 is taken as the length of a block after the 16-byte header,
        // and the four-byte values are taken to start right after it.
        const uint32_t name = u32le(b, 8);
        // Overwrites at most 1117 values, stopping at the end of the data without writing a
        // partial value.
        for (size_t at = 16 + name; at + 4 <= b.size() && at < 16 + name + 4 * 1117; at += 4) {
            const float v = static_cast<float>(hostileValue(rng));
            std::memcpy(&b[at], &v, 4);
        }
        break;
    }
    case 5: { // the same values as a program file, maybe damaged
        if (b.size() < 16) break;
        const uint32_t name = u32le(b, 8);
        std::vector<uint8_t> fxp = {'C', 'c', 'n', 'K', 0,   0,   0x11, 0xA4, 'F', 'x', 'C', 'k', 0,    0,
                                    0,   1,   'T', 'R', 'V', 'F', 0,    0,    0,   1,   0,   0,   0x04, 0x5D};
        // The 28 header bytes above are padded with zeros to 56 before any value is appended.
        fxp.resize(56, 0);
        // Each 4-byte value is copied with its byte order reversed, up to 1117 values.
        for (size_t at = 16 + name; at + 4 <= b.size() && fxp.size() < 56 + 4 * 1117; at += 4)
            for (int k = 3; k >= 0; --k) fxp.push_back(b[at + static_cast<size_t>(k)]);
        if (chance(rng, 0.5) && !fxp.empty()) fxp[below(rng, fxp.size())] ^= 1u << below(rng, 8);
        b = fxp;
        break;
    }
    default:
        // 0 to 5999 random bytes. Half of those with at least four bytes get the TRVL start, so
        // they pass a check of the first bytes.
        b.resize(below(rng, 6000));
        for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
        if (b.size() >= 4 && chance(rng, 0.5)) std::memcpy(b.data(), "TRVL", 4);
        break;
    }
    return b;
}

// Forty calls of get_value, value_to_text or text_to_value, each equally likely, on a random
// parameter. One time in ten the id is instead a random number below 6000.
void textCalls(const Plugin& plugin, Rng& rng, MainStats& stats) {
    const char* texts[] = {"0.5", "nan", "-inf", "1e999", "", "abc", "0x1p-3", "  0.25 dB", "-0", "75%", "9"};
    for (int i = 0; i < 40; ++i, ++stats.textCalls) {
        const clap_param_info_t& info = plugin.infos[below(rng, static_cast<uint32_t>(plugin.infos.size()))];
        const clap_id id = chance(rng, 0.1) ? below(rng, 6000) : info.id;
        // A random id that happens to equal the drawn parameter's id is checked like a real one.
        // Other ids only have to be handled without a crash.
        const bool known = id == info.id;
        double v = 0.0;
        switch (below(rng, 3)) {
        case 0:
            if (plugin.params->get_value(plugin.p, id, &v) && known &&
                !(v >= info.min_value && v <= info.max_value))
                fail(std::string("get_value out of range: ") + info.name);
            break;
        case 1: {
            char buffer[80];
            // 0x5A fills all 80 bytes as a canary. The capacity passed is 0 to 63, so bytes from
            // the capacity up to 79 must still hold it afterwards.
            std::memset(buffer, 0x5A, sizeof buffer);
            const uint32_t capacity = below(rng, 64);
            const double value = chance(rng, 0.2) ? hostileValue(rng) : unit(rng) * info.max_value;
            // A true return requires a terminating zero within the given capacity. With capacity 0
            // no text can fit, so returning true there also fails.
            if (plugin.params->value_to_text(plugin.p, id, value, buffer, capacity) &&
                (capacity == 0 || std::memchr(buffer, 0, capacity) == nullptr))
                fail(std::string("value_to_text left its text unterminated: ") + info.name);
            for (uint32_t k = capacity; k < sizeof buffer; ++k)
                if (buffer[k] != 0x5A) fail(std::string("value_to_text wrote past its buffer: ") + info.name);
            break;
        }
        default:
            if (plugin.params->text_to_value(plugin.p, id, texts[below(rng, 11)], &v) && known &&
                !(v >= info.min_value && v <= info.max_value))
                fail(std::string("text_to_value out of range: ") + info.name);
            break;
        }
    }
    clap_param_info_t info{};
    // The index, 0 to 149, may lie past the last parameter. The result is not checked; the call
    // only has to return.
    plugin.params->get_info(plugin.p, below(rng, 150), &info);
}

// Runs on the main thread alongside the audio thread until the phase's audio ends or anything
// fails, so saves, loads and parameter queries overlap processing.
void mainThreadWork(const Plugin& plugin, Rng& rng, std::vector<uint8_t>& good, MainStats& stats,
                    const std::atomic<bool>& audioDone) {
    while (!audioDone && !gFailed) {
        // 20% of rounds save, 20% load and 60% make text calls, and each round ends with a 1 ms
        // sleep.
        const uint32_t op = below(rng, 10);
        if (op < 2) {
            std::vector<uint8_t> saved = saveState(plugin);
            stats.saves++;
            if (saved.size() < 4 || std::memcmp(saved.data(), "TRVL", 4) != 0)
                fail("a saved state does not start with TRVL");
            // Half of the saved states become the base for later load candidates, so damaged
            // copies follow the plug-in's current state.
            if (chance(rng, 0.5)) good = std::move(saved);
        } else if (op < 4) {
            const std::vector<uint8_t> candidate = loadCandidate(good, rng);
            ReadStream stream(candidate);
            // A refused load is only counted. An accepted one must leave every parameter in range.
            if (plugin.state->load(plugin.p, &stream.clap)) {
                stats.loadsAccepted++;
                const std::string bad = outOfRange(plugin);
                if (!bad.empty()) fail("after a state load: " + bad);
            } else {
                stats.loadsRefused++;
            }
        } else {
            textCalls(plugin, rng, stats);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- the whole run ----

int run(const Options& opt) {
    Module module(opt.module.empty() ? defaultModulePath() : opt.module);
    const clap_plugin_factory_t* factory = module.factory();
    Host host;
    Plugin plugin;
    // Creates the first descriptor the factory lists.
    plugin.p = factory->create_plugin(factory, &host.host, factory->get_plugin_descriptor(factory, 0)->id);
    if (!plugin.p || !plugin.p->init(plugin.p)) {
        std::fprintf(stderr, "stress: cannot create the plug-in\n");
        return 1;
    }
    plugin.params =
        static_cast<const clap_plugin_params_t*>(plugin.p->get_extension(plugin.p, CLAP_EXT_PARAMS));
    plugin.state = static_cast<const clap_plugin_state_t*>(plugin.p->get_extension(plugin.p, CLAP_EXT_STATE));
    // Parameters whose get_info fails are left out of infos, so later random picks only use
    // parameters that answered.
    for (uint32_t i = 0; i < plugin.params->count(plugin.p); ++i) {
        clap_param_info_t info{};
        if (plugin.params->get_info(plugin.p, i, &info)) plugin.infos.push_back(info);
    }

    const double rates[] = {44100, 48000, 96000, 22050, 192000, 88200, 11025, 32000};
    Rng mainRng(opt.seed);
    // The first base for load candidates, saved before any activation.
    std::vector<uint8_t> good = saveState(plugin);
    AudioStats audio;
    MainStats mainStats;
    long typeCycle = 0;
    for (int phase = 0; phase < opt.phases && !gFailed; ++phase) {
        // Phase p runs at rate p mod 8: phase 9 runs at 48000 Hz.
        const double rate = rates[static_cast<size_t>(phase) % (sizeof rates / sizeof rates[0])];
        // Minimum 1 and maximum 1024 frames, matching the block sizes the audio thread sends.
        if (!plugin.p->activate(plugin.p, rate, 1, kMaxFrames)) {
            fail("activate refused " + std::to_string(rate) + " Hz");
            break;
        }
        std::atomic<bool> audioDone{false};
        // A new thread each phase: its first block is the first thing it ever runs.
        std::thread audioThread([&] {
            // Captures by reference. typeCycle and audio are touched only by this thread until
            // join, after which the main thread reads them.
            runAudioPhase(plugin, host, opt, phase, rate, typeCycle, audio);
            audioDone = true;
        });
        // With quietMain the main thread just waits at join, so nothing touches the plug-in while
        // the audio thread runs.
        if (!opt.quietMain) mainThreadWork(plugin, mainRng, good, mainStats, audioDone);
        audioThread.join();
        // Deactivation comes only after the audio thread has returned from stop_processing.
        plugin.p->deactivate(plugin.p);

        // Inactive: the host flushes parameters on the main thread.
        const auto in = std::make_unique<InputEvents>();
        const auto out = std::make_unique<OutputEvents>();
        for (int i = 0; i < 5; ++i) addRandomEvent(*in, mainRng, plugin, 0);
        plugin.params->flush(plugin.p, in->get(), out->get());
        const std::string bad = outOfRange(plugin);
        if (!bad.empty()) fail("after a flush: " + bad);
    }
    plugin.p->destroy(plugin.p);

    std::printf(
        "stress: %d phases, %ld blocks, %ld frames, %ld events (%ld blocks with NaN, infinite or huge "
        "input), %ld flushes, %ld resets on the audio thread\n",
        opt.phases, audio.blocks, audio.frames, audio.events, audio.hostileBlocks, audio.flushes,
        audio.resets);
    std::printf("stress: main thread: %ld state saves, %ld loads accepted, %ld refused, %ld parameter calls; "
                "plug-in log messages: %ld\n",
                mainStats.saves, mainStats.loadsAccepted, mainStats.loadsRefused, mainStats.textCalls,
                host.logs.load());
    if (guard.present()) {
        const long v = guard.violations();
        std::printf("stress: real-time guard: %ld violations (system calls caught %s)\n", v,
                    guard.catchesSyscalls && guard.catchesSyscalls() ? "at the kernel boundary"
                                                                     : "at the C library only");
        if (v != 0) fail("the audio thread allocated, locked, waited, slept or made a system call");
    } else {
        std::printf("stress: no real-time guard loaded\n");
    }
    // Any message the plug-in logged fails the run, even when everything else passed.
    if (host.logs.load() != 0) fail("the plug-in logged");
    return gFailed ? 1 : 0;
}

#ifndef _WIN32
// Issues the system call directly through the syscall instruction, so no C library entry point is
// involved and only catching at the kernel boundary can see it. The instruction overwrites rcx and
// r11, hence the clobbers.
long rawGetppid() {
    long result;
    asm volatile("syscall" : "=a"(result) : "a"(110L) : "rcx", "r11", "memory");
    return result;
}
#endif

// Plants one violation of each kind inside a guarded section; each must be counted.
int selfTest() {
    struct Planted {
        const char* what;
        void (*act)();
    };
    const Planted planted[] = {
        {"malloc",
         [] {
             // Calling through volatile function pointers keeps the malloc and free pair from
             // being optimized away as unused.
             void* (*volatile alloc)(size_t) = std::malloc;
             void (*volatile release)(void*) = std::free;
             release(alloc(24));
         }},
        {"a mutex",
         [] {
             static std::mutex m;
             std::lock_guard<std::mutex> lock(m);
         }},
        {"a sleep", [] { std::this_thread::sleep_for(std::chrono::microseconds(10)); }},
        {"a file",
         [] {
             if (FILE* f = std::fopen("/dev/null", "rb")) std::fclose(f);
         }},
#ifndef _WIN32
        {"a raw system call", [] { rawGetppid(); }},
#endif
    };
    int caught = 0, total = 0;
    for (const Planted& p : planted) {
#ifndef _WIN32
        // A guard that watches only the C library cannot see the raw call. That case is skipped
        // and left out of the total rather than reported as missed.
        if (std::strcmp(p.what, "a raw system call") == 0 &&
            !(guard.catchesSyscalls && guard.catchesSyscalls())) {
            std::printf("guard self-test: %s: not checked, the kernel has no syscall user dispatch\n",
                        p.what);
            continue;
        }
#endif
        ++total;
        const long before = guard.violations();
        {
            Guarded g("the self-test");
            p.act();
        }
        // A case counts as caught when the shared violation counter rose across its section.
        const bool seen = guard.violations() > before;
        caught += seen;
        std::printf("guard self-test: %s %s\n", p.what, seen ? "caught" : "NOT CAUGHT");
    }
    // And nothing outside a guarded section.
    const long before = guard.violations();
    std::free(std::malloc(24));
    const bool quiet = guard.violations() == before;
    std::printf("guard self-test: %d of %d planted violations caught%s\n", caught, total,
                quiet ? "" : ", but a call outside the guard was counted");
    // Passes only when every checked case was caught and the control stayed quiet.
    return caught == total && quiet ? 0 : 1;
}

} // namespace
} // namespace trvl::stress

int main(int argc, char** argv) {
    using namespace trvl::stress;
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value; a missing value ends the program with
        // status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "stress: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--phases") {
            // A count that does not parse gives 0 and is raised to 1, as is any negative count.
            opt.phases = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--blocks") {
            opt.blocks = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--seed") {
            opt.seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        } else if (a == "--module") {
            opt.module = value();
        } else if (a == "--quiet-main") {
            opt.quietMain = true;
        } else if (a == "--require-guard") {
            opt.requireGuard = true;
        } else if (a == "--guard-selftest") {
            opt.selfTest = true;
        } else {
            std::fprintf(stderr, "usage: stress_host [--phases N] [--blocks N] [--seed N] [--module PATH] "
                                 "[--quiet-main] [--require-guard] | --guard-selftest\n");
            return 2;
        }
    }
    // Looked up before any module is loaded or thread started, so every Guarded section sees the
    // final pointers.
    guard = findGuard();
    // Without --require-guard a normal run goes on unguarded and only reports that no guard was
    // loaded.
    if ((opt.requireGuard || opt.selfTest) && !guard.present()) {
        std::fprintf(stderr, "stress: the real-time guard is not loaded (LD_PRELOAD=.../librt_guard.so)\n");
        return 1;
    }
    // Any standard exception escaping the run or the self-test is printed and gives status 1.
    try {
        return opt.selfTest ? selfTest() : run(opt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stress: %s\n", e.what());
        return 1;
    }
}

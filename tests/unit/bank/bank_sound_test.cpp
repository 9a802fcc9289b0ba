// Every factory preset rendered through the engine over a drum loop, a sustained chord, a
// sine and the host tool's default input, at 120 beats per minute with the transport playing:
// the output must be finite, level-matched to its input, free of a burst at start-up, audibly
// changed, and show the character its category promises.
#include "core/engine/audio_engine.h"
#include "core/presets/factory_bank.h"
#include "tools/tarvello5/default_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace trvl;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;
constexpr double kTempo = 120.0;
constexpr int kBeat = 24000; // samples per beat at 120 BPM and 48 kHz
constexpr int kBar = 4 * kBeat;
constexpr int kFrame = kBeat / 32; // envelope frame: a 1/128 note

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// Deterministic noise for the test signals.
struct Lcg {
    uint32_t s = 12345;
    float next() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f * 2.0f - 1.0f;
    }
};

void normalise(Stereo& x, float peak) {
    float m = 0.0f;
    for (size_t i = 0; i < x.size(); ++i) m = std::max({m, std::fabs(x.l[i]), std::fabs(x.r[i])});
    for (size_t i = 0; i < x.size(); ++i) {
        x.l[i] *= peak / m;
        x.r[i] *= peak / m;
    }
}

// A one-bar pattern of kick, snare and hats, repeated `bars` times. Not periodic within the bar,
// so a slice played at the wrong place of the bar changes the envelope.
Stereo drumLoop(int bars) {
    Stereo x(static_cast<size_t>(bars * kBar));
    Lcg rnd;
    const int step = kBeat / 4;
    const int kicks[] = {0, 7, 10};
    const int snares[] = {4, 12};
    for (int b = 0; b < bars; ++b) {
        for (int k : kicks) {
            double phase = 0.0;
            for (int i = 0; i < kBeat / 2; ++i) {
                const double t = i / kRate;
                phase += 2.0 * kPi * (45.0 + 110.0 * std::exp(-t * 30.0)) / kRate;
                const float v = static_cast<float>(std::sin(phase) * std::exp(-t * 9.0));
                const size_t at = static_cast<size_t>(b * kBar + k * step + i);
                x.l[at] += v;
                x.r[at] += v;
            }
        }
        for (int k : snares)
            for (int i = 0; i < kBeat / 3; ++i) {
                const double t = i / kRate;
                const float body =
                    static_cast<float>(0.4 * std::sin(2.0 * kPi * 190.0 * t) * std::exp(-t * 25.0));
                const float n = rnd.next() * static_cast<float>(0.6 * std::exp(-t * 18.0));
                const size_t at = static_cast<size_t>(b * kBar + k * step + i);
                x.l[at] += body + n;
                x.r[at] += body + 0.8f * n;
            }
        for (int k = 0; k < 16; k += 2) {
            const double decay = k == 14 ? 12.0 : 60.0;
            const double accent = (k % 4 == 2) ? 0.35 : 0.2;
            float prev = 0.0f;
            for (int i = 0; i < step * 2 - 1; ++i) {
                const float n = rnd.next();
                const float v = static_cast<float>((n - prev) * accent * std::exp(-i / kRate * decay));
                prev = n;
                const size_t at = static_cast<size_t>(b * kBar + k * step + i);
                x.l[at] += 0.9f * v;
                x.r[at] += v;
            }
        }
    }
    normalise(x, 0.5f);
    return x;
}

// A held A minor seventh of band-limited saws, followed by silence.
Stereo chord(int frames, int silence) {
    Stereo x(static_cast<size_t>(frames + silence));
    const double notes[] = {110.0, 220.0, 261.63, 329.63, 392.0};
    for (double f : notes)
        for (int h = 1; f * h < 12000.0; ++h) {
            const double w = 2.0 * kPi * f * h / kRate;
            const double a = 1.0 / h;
            for (int i = 0; i < frames; ++i) {
                const float v = static_cast<float>(a * std::sin(w * i + h));
                x.l[static_cast<size_t>(i)] += v;
                x.r[static_cast<size_t>(i)] += v;
            }
        }
    // Short fades keep the edges from being clicks.
    for (int i = 0; i < 480; ++i) {
        const float g = i / 480.0f;
        x.l[static_cast<size_t>(i)] *= g;
        x.r[static_cast<size_t>(i)] *= g;
        x.l[static_cast<size_t>(frames - 1 - i)] *= g;
        x.r[static_cast<size_t>(frames - 1 - i)] *= g;
    }
    normalise(x, 0.5f);
    return x;
}

Stereo sine(int frames, double hz) {
    Stereo x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const float v = static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * i / kRate));
        x.l[static_cast<size_t>(i)] = v;
        x.r[static_cast<size_t>(i)] = v;
    }
    return x;
}

// Four bars of drums and chords peaking at -6 dBFS: what `tarvello5 render` plays without a file.
Stereo defaultInput() {
    const tool::AudioData a = tool::synthesizeDefaultInput(kTempo, static_cast<uint32_t>(kRate));
    Stereo x(a.frames());
    for (size_t i = 0; i < x.size(); ++i) {
        x.l[i] = a.samples[2 * i];
        x.r[i] = a.samples[2 * i + 1];
    }
    return x;
}

void renderOnThisThread(const PresetRecord& preset, const Stereo& in, Stereo& out) {
    ParamValues values;
    values.copyFrom(preset.values.data());
    AudioEngine engine(&values);
    engine.activate(kRate);
    constexpr uint32_t kBlock = 512;
    TransportInfo t;
    t.hasTempo = true;
    t.tempo = kTempo;
    t.hasBeatsTimeline = true;
    t.playing = true;
    for (size_t at = 0; at < in.size(); at += kBlock) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, in.size() - at));
        t.songPosition = static_cast<double>(at) / kBeat;
        engine.processBlock(in.l.data() + at, in.r.data() + at, out.l.data() + at, out.r.data() + at, n, t);
    }
}

// Each render runs on a thread of its own, so the noise sources and random LFOs start from the
// generator's seed whatever ran before: a preset measures the same alone, in the whole bank, or
// in every second row.
Stereo render(const PresetRecord& preset, const Stereo& in) {
    Stereo out(in.size());
    std::thread([&] { renderOnThisThread(preset, in, out); }).join();
    return out;
}

// --- measures ------------------------------------------------------------------------------------

bool allFinite(const Stereo& x) {
    for (size_t i = 0; i < x.size(); ++i)
        if (!std::isfinite(x.l[i]) || !std::isfinite(x.r[i])) return false;
    return true;
}

float peak(const Stereo& x, size_t from, size_t to) {
    float m = 0.0f;
    for (size_t i = from; i < to; ++i) m = std::max({m, std::fabs(x.l[i]), std::fabs(x.r[i])});
    return m;
}

double rms(const Stereo& x, size_t from, size_t to) {
    double e = 0.0;
    for (size_t i = from; i < to; ++i) e += double(x.l[i]) * x.l[i] + double(x.r[i]) * x.r[i];
    return std::sqrt(e / std::max<double>(1.0, 2.0 * double(to - from)));
}

double dB(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// Loudness as a listener judges a preset: the 90th percentile of 400 ms RMS windows (100 ms
// apart), so gated and rhythmic presets are judged by their sounding parts, not their gaps.
double loudnessDb(const Stereo& x) {
    const size_t window = static_cast<size_t>(0.4 * kRate), hop = static_cast<size_t>(0.1 * kRate);
    std::vector<double> levels;
    for (size_t at = 0; at + window <= x.size(); at += hop) levels.push_back(rms(x, at, at + window));
    if (levels.empty()) return -240.0;
    std::sort(levels.begin(), levels.end());
    return dB(levels[levels.size() * 9 / 10]);
}

// Share of the output that is not a scaled copy of the input: 1 - correlation².
double changeFromInput(const Stereo& in, const Stereo& out, size_t from, size_t to) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t i = from; i < to; ++i) {
        xy += double(in.l[i]) * out.l[i] + double(in.r[i]) * out.r[i];
        xx += double(in.l[i]) * in.l[i] + double(in.r[i]) * in.r[i];
        yy += double(out.l[i]) * out.l[i] + double(out.r[i]) * out.r[i];
    }
    if (yy <= 0.0 || xx <= 0.0) return 1.0;
    return 1.0 - xy * xy / (xx * yy);
}

std::vector<double> envelope(const std::vector<float>& a, const std::vector<float>& b, size_t from,
                             size_t to) {
    std::vector<double> e;
    for (size_t f = from; f + kFrame <= to; f += kFrame) {
        double s = 0.0;
        for (size_t i = f; i < f + kFrame; ++i) s += double(a[i]) * a[i] + double(b[i]) * b[i];
        e.push_back(std::sqrt(s / (2.0 * kFrame)));
    }
    return e;
}

double correlation(const std::vector<double>& a, size_t ia, const std::vector<double>& b, size_t ib,
                   size_t n) {
    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[ia + i];
        mb += b[ib + i];
    }
    ma /= double(n);
    mb /= double(n);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double x = a[ia + i] - ma, y = b[ib + i] - mb;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    if (aa <= 1e-30 || bb <= 1e-30) return 0.0;
    return ab / std::sqrt(aa * bb);
}

// Best correlation of the envelope with itself one beat, two beats or a bar later.
double gridPeriodicity(const std::vector<double>& e) {
    double best = -1.0;
    for (size_t lag : {size_t(32), size_t(64), size_t(128)})
        if (e.size() > lag + 32) best = std::max(best, correlation(e, 0, e, lag, e.size() - lag));
    return best;
}

double modulationDepth(const std::vector<double>& e) {
    const double mean = std::accumulate(e.begin(), e.end(), 0.0) / double(e.size());
    double v = 0.0;
    for (double x : e) v += (x - mean) * (x - mean);
    return mean > 1e-9 ? std::sqrt(v / double(e.size())) / mean : 0.0;
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * kPi / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> z = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * z;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                z *= w;
            }
        }
    }
}

constexpr size_t kFft = 4096;

// Power spectrum (bins 0..kFft/2) of the mid signal of one Hann-windowed frame.
std::vector<double> spectrum(const Stereo& x, size_t at) {
    std::vector<std::complex<double>> a(kFft);
    for (size_t i = 0; i < kFft; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(kFft));
        a[i] = w * 0.5 * (double(x.l[at + i]) + double(x.r[at + i]));
    }
    fft(a);
    std::vector<double> p(kFft / 2 + 1);
    for (size_t k = 0; k < p.size(); ++k) p[k] = std::norm(a[k]);
    return p;
}

double binHz(size_t k) { return double(k) * kRate / double(kFft); }

struct SpectralFrames {
    std::vector<double> centroid, hfShare, dominant, offFundamental;
};

SpectralFrames spectralFrames(const Stereo& x, size_t from, size_t to, double fundamental) {
    SpectralFrames s;
    for (size_t at = from; at + kFft <= to; at += kFft / 2) {
        const std::vector<double> p = spectrum(x, at);
        double total = 0.0, weighted = 0.0, hf = 0.0, off = 0.0;
        size_t top = 1;
        for (size_t k = 1; k < p.size(); ++k) {
            total += p[k];
            weighted += p[k] * binHz(k);
            if (binHz(k) > 4000.0) hf += p[k];
            if (std::fabs(binHz(k) - fundamental) > 25.0) off += p[k];
            if (p[k] > p[top]) top = k;
        }
        if (total < 1e-12) continue;
        s.centroid.push_back(weighted / total);
        s.hfShare.push_back(hf / total);
        s.dominant.push_back(binHz(top));
        s.offFundamental.push_back(off / total);
    }
    return s;
}

double mean(const std::vector<double>& v) {
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

double spread(const std::vector<double>& v) {
    if (v.empty()) return 0.0;
    const double m = mean(v);
    double s = 0.0;
    for (double x : v) s += (x - m) * (x - m);
    return std::sqrt(s / double(v.size()));
}

// Balance per envelope frame, -1 (left) .. +1 (right), where the frame is not silent.
std::vector<double> balance(const Stereo& x, size_t from, size_t to) {
    std::vector<double> b;
    const std::vector<float> none(x.size(), 0.0f);
    const std::vector<double> el = envelope(x.l, none, from, to), er = envelope(x.r, none, from, to);
    for (size_t i = 0; i < el.size(); ++i)
        if (el[i] + er[i] > 1e-4) b.push_back((er[i] - el[i]) / (er[i] + el[i]));
    return b;
}

double range(std::vector<double> v) {
    if (v.size() < 4) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() * 95 / 100] - v[v.size() * 5 / 100];
}

// --- the test --------------------------------------------------------------------------------------

// A few seconds per preset: the default input's four bars, one bar of drums (three for the
// slicing categories, whose bar-to-bar repetition is measured), two bars of chord with a short
// silence after it, and for some categories two beats of sine.
struct Signals {
    Stereo song = defaultInput();
    int chordFrames = 2 * kBar;
    int tail = kBeat / 2;
    Stereo drums = drumLoop(1);
    Stereo drumBars = drumLoop(3);
    Stereo held = chord(chordFrames, tail);
    Stereo tone = sine(2 * kBeat + kFft, 440.0);
};

const Signals& signals() {
    static const Signals s;
    return s;
}

// The level rules, over the default input from activation on.
struct SongLevels {
    double loudnessDb = 0;    // against the dry input's loudness
    double peakDbfs = 0;      // after the first 200 ms
    double startExcessDb = 0; // first 200 ms against the louder of its later peak and the input's start
};

constexpr size_t kStartUp = static_cast<size_t>(0.2 * kRate);

SongLevels measureSong(const PresetRecord& preset) {
    const Stereo& in = signals().song;
    const Stereo out = render(preset, in);
    SongLevels s;
    s.loudnessDb = loudnessDb(out) - loudnessDb(in);
    const double later = peak(out, kStartUp, out.size());
    s.peakDbfs = allFinite(out) ? dB(later) : 999.0;
    s.startExcessDb = dB(peak(out, 0, kStartUp) / std::max<double>(later, peak(in, 0, kStartUp)));
    return s;
}

// Shared by each preset's test and the bank's level test, so each preset renders once.
const SongLevels& songLevels(int row) {
    static std::vector<std::optional<SongLevels>> cache(static_cast<size_t>(factoryCount()));
    std::optional<SongLevels>& c = cache[static_cast<size_t>(row)];
    if (!c) c = measureSong(factoryPreset(row));
    return *c;
}

struct Report {
    std::string name, category;
    bool finite = true;
    double drumPeakDbfs = 0, chordPeakDbfs = 0, inputPeakDbfs = 0, drumChange = 0, chordChange = 0;
    double chordDepth = 0, chordPeriodic = 0, drumPeriodic = 0, drumEnvelopeMatch = 0;
    double tailDb = -200, centroidShift = 0, centroidMove = 0, balanceRange = 0, hfRatio = 1;
    double pitchMoved = 0, offFundamental = 0, chordRmsDb = 0;
    SongLevels song;
};

Report measure(int row) {
    const Signals& s = signals();
    const PresetRecord preset = factoryPreset(row);
    Report r;
    r.name = preset.name;
    r.category = categoryOf(preset.name);
    r.song = songLevels(row);

    const bool slicing = r.category == "GLTCH" || r.category == "REMIX";
    const Stereo& drums = slicing ? s.drumBars : s.drums;
    const Stereo drumsOut = render(preset, drums);
    const Stereo chordOut = render(preset, s.held);
    r.finite = allFinite(drumsOut) && allFinite(chordOut);

    // Peaks after the first 200 ms, as on the default input; the start-up has a rule of its own.
    const size_t settle = kBeat / 2;
    const size_t drumEnd = drums.size();
    const size_t chordEnd = static_cast<size_t>(s.chordFrames);
    r.drumPeakDbfs = dB(peak(drumsOut, kStartUp, drumEnd));
    r.chordPeakDbfs = dB(peak(chordOut, kStartUp, chordEnd));
    r.inputPeakDbfs = dB(peak(drums, 0, drumEnd)); // the chord is normalised to the same peak
    r.chordRmsDb = dB(rms(chordOut, settle, chordEnd) / rms(s.held, settle, chordEnd));
    r.drumChange = changeFromInput(drums, drumsOut, settle, drumEnd);
    r.chordChange = changeFromInput(s.held, chordOut, settle, chordEnd);

    // Envelopes from the second beat on, after the first glides have settled.
    const std::vector<double> chordEnv = envelope(chordOut.l, chordOut.r, kBeat, chordEnd);
    r.chordDepth = modulationDepth(chordEnv);
    r.chordPeriodic = gridPeriodicity(chordEnv);
    if (slicing) {
        // The last bar against the bar before it, and against the input.
        const size_t lastBar = drumEnd - kBar;
        const std::vector<double> drumEnv = envelope(drumsOut.l, drumsOut.r, lastBar - kBar, drumEnd);
        const std::vector<double> inEnv = envelope(drums.l, drums.r, lastBar - kBar, drumEnd);
        const size_t barFrames = kBar / kFrame;
        r.drumPeriodic = correlation(drumEnv, 0, drumEnv, barFrames, barFrames);
        r.drumEnvelopeMatch = correlation(drumEnv, barFrames, inEnv, barFrames, barFrames);
    }

    r.tailDb = dB(rms(chordOut, chordEnd + kBeat / 10, chordEnd + s.tail) / rms(s.held, settle, chordEnd));

    const SpectralFrames inSpec = spectralFrames(s.held, kBeat, chordEnd, 0.0);
    const SpectralFrames outSpec = spectralFrames(chordOut, kBeat, chordEnd, 0.0);
    const double inCentroid = mean(inSpec.centroid);
    r.centroidShift = std::fabs(mean(outSpec.centroid) - inCentroid) / inCentroid;
    r.centroidMove = spread(outSpec.centroid) / inCentroid;
    r.hfRatio = mean(outSpec.hfShare) / std::max(1e-12, mean(inSpec.hfShare));
    r.balanceRange = range(balance(chordOut, kBeat, chordEnd));

    if (r.category == "PITCH" || r.category == "DIST" || r.category == "SYN" || r.category == "LOFI" ||
        r.category == "VINYL") {
        const Stereo toneOut = render(preset, s.tone);
        r.finite = r.finite && allFinite(toneOut);
        const SpectralFrames t = spectralFrames(toneOut, kBeat / 8, toneOut.size(), 440.0);
        size_t moved = 0;
        for (double f : t.dominant)
            if (std::fabs(f - 440.0) > 0.03 * 440.0) ++moved;
        r.pitchMoved = t.dominant.empty() ? 0.0 : double(moved) / double(t.dominant.size());
        r.offFundamental = mean(t.offFundamental);
    }
    return r;
}

// Names that promise near-silence are allowed to be much quieter than their input.
bool mayBeQuiet(const std::string& name) { return name.find("Silence") != std::string::npos; }

std::vector<std::string> failures(const Report& r) {
    std::vector<std::string> f;
    char buf[200];
    auto fail = [&](const char* fmt, double a, double b = 0.0) {
        std::snprintf(buf, sizeof buf, fmt, a, b);
        f.emplace_back(buf);
    };
    if (!r.finite) f.emplace_back("output not finite");
    if (r.song.startExcessDb > 3.0)
        fail("first 200 ms peak %+.1f dB above both its later peak and the input's start (limit +3 dB)",
             r.song.startExcessDb);
    if (r.song.peakDbfs > -1.0)
        fail("default input peaks at %+.1f dBFS after 200 ms (limit -1 dBFS)", r.song.peakDbfs);
    // Every input peaks at -6 dBFS; no output may come closer than 1 dB to full scale.
    for (double p : {r.drumPeakDbfs, r.chordPeakDbfs}) {
        if (p > -1.0) fail("peak %+.1f dBFS after 200 ms (limit -1 dBFS)", p);
        if (p - r.inputPeakDbfs < -18.0 && !mayBeQuiet(r.name))
            fail("peak %+.1f dB below the input's (near silent)", p - r.inputPeakDbfs);
    }
    if (r.drumChange < 0.02)
        fail("drum loop output is a scaled copy of the input (residual %.4f)", r.drumChange);
    if (r.chordChange < 0.02)
        fail("chord output is a scaled copy of the input (residual %.4f)", r.chordChange);

    const std::string& c = r.category;
    if (c == "AMP" || c == "SEQ") {
        if (r.chordDepth < 0.15) fail("chord envelope hardly moves (depth %.3f)", r.chordDepth);
        if (r.chordPeriodic < 0.5)
            fail("chord envelope not periodic on the beat grid (%.2f)", r.chordPeriodic);
    }
    if (c == "GLTCH" || c == "REMIX") {
        if (r.drumPeriodic < 0.5) fail("drum envelope does not repeat bar by bar (%.2f)", r.drumPeriodic);
        if (r.drumEnvelopeMatch > 0.9) fail("drum envelope not rearranged (match %.2f)", r.drumEnvelopeMatch);
    }
    if (c == "ECHO" && r.tailDb < -30.0) fail("no echo after the input stops (tail %.1f dB)", r.tailDb);
    if (c == "FLT" && r.centroidShift < 0.1 && r.centroidMove < 0.05)
        fail("spectral centroid neither moves (%.3f) nor differs (%.3f)", r.centroidMove, r.centroidShift);
    if (c == "PAN" && r.balanceRange < 0.2)
        fail("left/right balance does not move (range %.3f)", r.balanceRange);
    if (c == "PITCH" && r.pitchMoved < 0.25)
        fail("dominant frequency of a sine stays put (%.2f moved)", r.pitchMoved);
    // Degradation shows as energy a pure tone did not have (noise, aliases, quantisation steps) or
    // as a chord whose share above 4 kHz has halved or doubled.
    if (c == "LOFI" && r.hfRatio < 2.0 && r.hfRatio > 0.5 && r.offFundamental < 0.02)
        fail("neither added noise (%.4f of a sine) nor changed bandwidth (high share x%.2f)",
             r.offFundamental, r.hfRatio);
    if (c == "DIST" && r.offFundamental < 0.02) fail("a sine gains no harmonics (%.4f)", r.offFundamental);
    // A moving record changes the playback speed, so the pitch of a held tone bends.
    if (c == "VINYL" && r.pitchMoved < 0.2) fail("a sine's pitch never bends (%.2f moved)", r.pitchMoved);
    if (c == "SYN" && r.offFundamental < 0.2)
        fail("nothing generated beside a sine input (%.3f)", r.offFundamental);
    return f;
}

class FactoryPresetSound : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(FactoryPresetSound, KeepsLevelChangesTheSoundAndShowsItsCategory) {
    const Report r = measure(GetParam());
    // For tuning the designs: TRVL_BANK_REPORT=FILE appends one tab-separated line of these measures.
    if (const char* path = std::getenv("TRVL_BANK_REPORT")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(
                f,
                "%d\t%s\t%.2f\t%.2f\t%.4f\t%.4f\t%.3f\t%.2f\t%.2f\t%.2f\t%.1f\t%.3f\t%.3f\t%.3f\t%.2f\t%.2f\t"
                "%.4f\t%.1f\t%.2f\t%.2f\t%.2f\n",
                GetParam(), r.name.c_str(), r.drumPeakDbfs, r.chordPeakDbfs, r.drumChange, r.chordChange,
                r.chordDepth, r.chordPeriodic, r.drumPeriodic, r.drumEnvelopeMatch, r.tailDb, r.centroidShift,
                r.centroidMove, r.balanceRange, r.hfRatio, r.pitchMoved, r.offFundamental, r.chordRmsDb,
                r.song.loudnessDb, r.song.peakDbfs, r.song.startExcessDb);
            std::fclose(f);
        }
    }
    const std::vector<std::string> f = failures(r);
    std::string all;
    for (const std::string& s : f) all += "\n  " + s;
    EXPECT_TRUE(f.empty()) << r.name << ":" << all;
}

namespace {

std::vector<int> soundRows() {
    std::vector<int> rows;
    // Under the sanitizers every second preset keeps the run short; the plain build checks them all.
    for (int row = 1; row < factoryCount(); row += kSanitized ? 2 : 1) rows.push_back(row);
    return rows;
}

std::string rowName(const ::testing::TestParamInfo<int>& info) {
    std::string name = std::to_string(info.param) + "_";
    for (const char* p = factoryRow(info.param).name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Bank, FactoryPresetSound, ::testing::ValuesIn(soundRows()), rowName);

// A producer stepping through the bank should not have to reach for the volume: at least 95 %
// of the designs sound within 4 dB of the dry input.
TEST(FactoryBankLevels, AlmostEveryPresetIsWithinFourDbOfTheDryInput) {
    const std::vector<int> rows = soundRows();
    std::string outside;
    size_t within = 0;
    for (int row : rows) {
        const double d = songLevels(row).loudnessDb;
        if (std::fabs(d) <= 4.0) {
            ++within;
        } else {
            char line[120];
            std::snprintf(line, sizeof line, "\n  %d %s: %+.1f dB", row, factoryRow(row).name, d);
            outside += line;
        }
    }
    EXPECT_GE(double(within), 0.95 * double(rows.size()))
        << within << " of " << rows.size() << " within 4 dB; outside:" << outside;
}

/*
 * Synthesizes the default render input: a stereo mix of kick, snare, hat and chord-pad voices
 * built in double-precision buffers. The mix is scaled so its peak meets kDefaultInputPeakDb and
 * then interleaved into float samples. Each voice adds into the shared Stereo buffers from a start
 * frame and is cut off at their end. A single fixed-seed Noise generator is shared by the snares
 * and hats in call order, so the same tempo, rate and bar count always produce the same samples.
 */
#include "tools/tarvello5/default_input.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trvl::tool {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// xorshift32: the noise must be the same on every run and every platform.
class Noise {
public:
    // Three xorshifts update the state. Dividing by 2^31 and subtracting 1 then maps the 32-bit
    // state onto roughly -1 to 1.
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    // The seed must be nonzero, since xorshift started from zero stays at zero.
    uint32_t state_ = 0x2545F491u;
};

struct Stereo {
    std::vector<double> left, right;
    double rate;

    // Frames at or past the buffer end are dropped, so a voice starting near the end is cut short
    // instead of overrunning.
    void add(size_t frame, double value, double gainLeft, double gainRight) {
        if (frame >= left.size()) return;
        left[frame] += value * gainLeft;
        right[frame] += value * gainRight;
    }
};

// A 0.45 s hit whose pitch falls from 158 Hz at the start toward 48 Hz. The phase is accumulated
// per sample so the changing frequency stays continuous. A linear 4 ms click falling from 0.4 to
// zero marks the attack.
void kick(Stereo& out, size_t start) {
    const size_t length = static_cast<size_t>(0.45 * out.rate);
    double phase = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / out.rate;
        const double frequency = 48.0 + 110.0 * std::exp(-t * 28.0);
        phase += kTwoPi * frequency / out.rate;
        const double click = t < 0.004 ? 0.4 * (1.0 - t / 0.004) : 0.0;
        const double value = (std::sin(phase) * std::exp(-t * 7.0) + click) * 0.9;
        out.add(start + i, value, 1.0, 1.0);
    }
}

// A 0.25 s hit of tilted noise plus a decaying 185 Hz tone, leaning right through the 0.95 left
// gain.
void snare(Stereo& out, size_t start, Noise& noise) {
    const size_t length = static_cast<size_t>(0.25 * out.rate);
    double previous = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / out.rate;
        const double white = noise.next();
        const double bright = white - 0.6 * previous; // tilt the noise upwards
        previous = white;
        const double body = std::sin(kTwoPi * 185.0 * t) * std::exp(-t * 30.0);
        const double value = 0.45 * bright * std::exp(-t * 18.0) + 0.35 * body;
        out.add(start + i, value, 0.95, 1.0);
    }
}

// A 60 ms hit of differenced noise with a fast decay. level scales it, and the 0.7 left gain leans
// it right.
void hat(Stereo& out, size_t start, Noise& noise, double level) {
    const size_t length = static_cast<size_t>(0.06 * out.rate);
    double previous = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / out.rate;
        const double white = noise.next();
        const double high = white - previous; // first difference: only the top end
        previous = white;
        out.add(start + i, 0.5 * level * high * std::exp(-t * 70.0), 0.7, 1.0);
    }
}

double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// One chord per bar, a soft band-limited saw per note, detuned a little between the sides.
void pad(Stereo& out, size_t start, size_t length, const int (&notes)[3]) {
    // Attack and release are ramps of 80 ms and 120 ms, counted from the segment's start and end.
    // The envelope is the smallest of 1 and the two ramps.
    const double attack = 0.08 * out.rate;
    const double release = 0.12 * out.rate;
    for (const int note : notes) {
        const double base = midiToHz(note);
        for (int side = 0; side < 2; ++side) {
            // Each side is detuned by 4 cents, the left down and the right up.
            const double frequency = base * std::pow(2.0, (side == 0 ? -4.0 : 4.0) / 1200.0);
            // Harmonics are kept below 0.45 times the rate and clamped to between 1 and 8. For
            // example, note 57 is 220 Hz, and at 48000 Hz 0.45 * 48000 / 220 is about 98, so all 8
            // are used.
            const int harmonics = std::max(1, std::min(8, static_cast<int>(0.45 * out.rate / frequency)));
            for (size_t i = 0; i < length; ++i) {
                const double n = static_cast<double>(i);
                const double envelope =
                    std::min({1.0, n / attack, (static_cast<double>(length) - n) / release});
                const double t = n / out.rate;
                double value = 0.0;
                for (int k = 1; k <= harmonics; ++k) value += std::sin(kTwoPi * frequency * k * t) / k;
                const double sample = 0.06 * envelope * value;
                // Side 0 writes only the left channel and side 1 only the right.
                out.add(start + i, sample, side == 0 ? 1.0 : 0.0, side == 0 ? 0.0 : 1.0);
            }
        }
    }
}

} // namespace

AudioData synthesizeDefaultInput(double tempo, uint32_t sampleRate, int bars) {
    const double rate = static_cast<double>(sampleRate);
    // At 120 BPM and 48000 Hz a beat is 24000 frames, so four bars of four beats come to 384000
    // frames.
    const double beatFrames = rate * 60.0 / tempo;
    const size_t frames = static_cast<size_t>(std::llround(beatFrames * 4.0 * bars));
    Stereo mix{std::vector<double>(frames, 0.0), std::vector<double>(frames, 0.0), rate};
    Noise noise;
    // Beat positions are rounded to frames. Taking the pad length as at(first + 4) - at(first)
    // makes consecutive bars meet exactly despite the rounding.
    auto at = [&](double beat) { return static_cast<size_t>(std::llround(beat * beatFrames)); };

    // Am, F, C, G
    static const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    // Each bar has kicks on beats 1 and 3, plus one half a beat after beat 3 in odd bars. Snares
    // fall on beats 2 and 4, and eight hats run through the bar with the on-beat ones louder.
    for (int bar = 0; bar < bars; ++bar) {
        const double first = 4.0 * bar;
        pad(mix, at(first), at(first + 4.0) - at(first), chords[bar % 4]);
        kick(mix, at(first));
        kick(mix, at(first + 2.0));
        if (bar % 2 == 1) kick(mix, at(first + 2.5));
        snare(mix, at(first + 1.0), noise);
        snare(mix, at(first + 3.0), noise);
        for (int eighth = 0; eighth < 8; ++eighth)
            hat(mix, at(first + 0.5 * eighth), noise, eighth % 2 ? 0.6 : 1.0);
    }

    double peak = 0.0;
    for (size_t i = 0; i < frames; ++i)
        peak = std::max({peak, std::abs(mix.left[i]), std::abs(mix.right[i])});
    // A kDefaultInputPeakDb of -6 sets the target peak at 10^(-0.3), about 0.501. A silent mix,
    // such as one with zero bars, gets gain 0 instead of a division by zero.
    const double gain = peak > 0.0 ? std::pow(10.0, kDefaultInputPeakDb / 20.0) / peak : 0.0;

    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels = 2;
    // Samples are interleaved as left then right for each frame.
    audio.samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        audio.samples[2 * i] = static_cast<float>(mix.left[i] * gain);
        audio.samples[2 * i + 1] = static_cast<float>(mix.right[i] * gain);
    }
    return audio;
}

} // namespace trvl::tool

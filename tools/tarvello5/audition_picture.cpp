/*
 * Draws an indexed-colour picture of audio: a log-frequency spectrogram at the top, a one-pixel
 * separator row, then a waveform strip. Each image column covers an equal share of the frames. The
 * spectrogram takes one 2048-point Hann-windowed FFT, centred on the column, of the mean of
 * channels 0 and 1. The waveform takes the minimum, maximum and RMS over both channels. The
 * palette's first 192 entries are a level gradient, and the entries after them are fixed colours
 * addressed by the index constants. Mono audio is read as channel 0 twice.
 */
#include "tools/tarvello5/audition_picture.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace trvl::tool {

namespace {

// The FFT size must be a power of two for `fft`. At 48 kHz each bin spans 48000/2048 = 23.4375 Hz.
constexpr uint32_t kFftSize = 2048;
constexpr double kLowestHz = 30.0;
constexpr double kHighestHz = 20000.0;
constexpr double kFloorDb = -96.0;

// These indices must match the order in which `makePalette` appends its fixed colours, starting
// right after the 192 gradient entries.
constexpr uint8_t kSpectrumColours = 192;
constexpr uint8_t kWaveBackground = 192;
constexpr uint8_t kCentreLine = 193;
constexpr uint8_t kEnvelope = 194;
constexpr uint8_t kRms = 195;
constexpr uint8_t kSeparator = 196;
constexpr uint8_t kClip = 197;
constexpr uint8_t kGridMark = 198;

// Each gradient entry is interpolated linearly between the two stops around its position t. The
// loop picks the last stop at or below t, capped at the second-to-last stop. Example: i=48 gives
// t≈0.2513, so s=1 and f≈0.005, which is almost exactly (60, 15, 110).
std::vector<std::array<uint8_t, 3>> makePalette() {
    // Black through violet, red and orange to pale yellow: loud reads as bright.
    static const double stops[][4] = {{0.00, 0, 0, 4},
                                      {0.25, 60, 15, 110},
                                      {0.50, 170, 45, 100},
                                      {0.75, 245, 125, 20},
                                      {1.00, 252, 250, 170}};
    std::vector<std::array<uint8_t, 3>> palette;
    for (int i = 0; i < kSpectrumColours; ++i) {
        const double t = i / static_cast<double>(kSpectrumColours - 1);
        size_t s = 0;
        while (s + 2 < std::size(stops) && t > stops[s + 1][0]) ++s;
        const double f = (t - stops[s][0]) / (stops[s + 1][0] - stops[s][0]);
        std::array<uint8_t, 3> rgb{};
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint8_t>(
                std::lround(stops[s][c + 1] + f * (stops[s + 1][c + 1] - stops[s][c + 1])));
        palette.push_back(rgb);
    }
    palette.push_back({22, 24, 28});    // waveform background
    palette.push_back({58, 63, 71});    // centre line
    palette.push_back({95, 168, 211});  // envelope
    palette.push_back({207, 232, 247}); // RMS
    palette.push_back({0, 0, 0});       // separator
    palette.push_back({255, 64, 64});   // clip
    palette.push_back({120, 120, 130}); // frequency marks
    return palette;
}

// An iterative radix-2 transform, done in place: a bit-reversal permutation first, then
// butterflies over doubling lengths. It is forward (negative exponent) and unnormalised. The size
// must be a power of two.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// The channel is clamped to the last one, so mono input returns channel 0 for channel 1. This
// needs channels > 0, which `drawAuditionPicture` ensures.
float sampleAt(const AudioData& audio, size_t frame, uint32_t channel) {
    return audio.samples[frame * audio.channels + std::min(channel, audio.channels - 1)];
}

// Finite or silent: a NaN must not turn a whole column into garbage.
double clean(double x) { return std::isfinite(x) ? x : 0.0; }

void drawSpectrogram(IndexedImage& image, const AudioData& audio) {
    const size_t frames = audio.frames();
    const double rate = audio.sampleRate;
    // The top of the frequency axis is capped at Nyquist. Example: 44.1 kHz keeps 20 kHz, while 32
    // kHz gives 16 kHz.
    const double top = std::min(kHighestHz, 0.5 * rate);
    const uint32_t h = kSpectrogramHeight;

    // Bin range of each row, from its lower to its upper edge on the log axis.
    std::vector<std::pair<size_t, size_t>> rowBins(h);
    const double binHz = rate / kFftSize;
    for (uint32_t y = 0; y < h; ++y) {
        // Row 0 is the highest band. The rows split the range from 30 Hz to `top` into equal log
        // steps. Example at 48 kHz: the bottom row's lower edge of 30 Hz falls in bin round(1.28)
        // = 1.
        const double lowEdge = kLowestHz * std::pow(top / kLowestHz, (h - 1 - y) / static_cast<double>(h));
        const double highEdge = kLowestHz * std::pow(top / kLowestHz, (h - y) / static_cast<double>(h));
        size_t first = static_cast<size_t>(std::lround(lowEdge / binHz));
        size_t last = static_cast<size_t>(std::lround(highEdge / binHz));
        first = std::min<size_t>(first, kFftSize / 2);
        // `last` is never below `first`, so every row reads at least one bin. Low rows may share a
        // bin, and high rows spanning several bins take their peak.
        last = std::clamp<size_t>(last, first, kFftSize / 2);
        rowBins[y] = {first, last};
    }

    std::vector<double> window(kFftSize);
    for (uint32_t i = 0; i < kFftSize; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFftSize);
    // A full-scale sine then reads 0 dB: Hann's coherent gain is one half.
    const double scale = 4.0 / kFftSize;

    std::vector<std::complex<double>> buffer(kFftSize);
    std::vector<double> level(kFftSize / 2 + 1);
    for (uint32_t x = 0; x < image.width; ++x) {
        const double centre = (x + 0.5) * static_cast<double>(frames) / image.width;
        // The window is centred on the column's middle frame. Frames before 0 or past the end read
        // as silence.
        const long start = std::lround(centre) - static_cast<long>(kFftSize / 2);
        for (uint32_t i = 0; i < kFftSize; ++i) {
            const long f = start + static_cast<long>(i);
            double mid = 0.0;
            if (f >= 0 && static_cast<size_t>(f) < frames)
                mid = 0.5 * (clean(sampleAt(audio, static_cast<size_t>(f), 0)) +
                             clean(sampleAt(audio, static_cast<size_t>(f), 1)));
            buffer[i] = {mid * window[i], 0.0};
        }
        fft(buffer);
        for (size_t k = 0; k < level.size(); ++k) level[k] = std::abs(buffer[k]) * scale;
        for (uint32_t y = 0; y < h; ++y) {
            double peak = 0.0;
            for (size_t k = rowBins[y].first; k <= rowBins[y].second; ++k) peak = std::max(peak, level[k]);
            const double db = peak > 0.0 ? 20.0 * std::log10(peak) : kFloorDb;
            // The level maps linearly onto the gradient from -96 dB to 0 dB. Example: -48 dB gives
            // t = 0.5 and index lround(95.5) = 96. Silence (a peak of 0) gives index 0.
            const double t = std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0);
            image.set(x, y, static_cast<uint8_t>(std::lround(t * (kSpectrumColours - 1))));
        }
    }
    // The marks are dotted every fourth pixel at 100 Hz, 1 kHz and 10 kHz. Any mark at or above
    // `top` is skipped.
    for (const double hz : {100.0, 1000.0, 10000.0}) {
        if (hz >= top) continue;
        const double position = std::log(hz / kLowestHz) / std::log(top / kLowestHz);
        const uint32_t y = static_cast<uint32_t>(std::lround((1.0 - position) * h));
        for (uint32_t x = 0; x < image.width; x += 4) image.set(x, std::min(y, h - 1), kGridMark);
    }
}

void drawWaveform(IndexedImage& image, const AudioData& audio, uint32_t top) {
    const size_t frames = audio.frames();
    const uint32_t h = kWaveformHeight;
    const double half = (h - 1) / 2.0;
    // Maps +1 to the strip's top row and -1 to its bottom row. Values beyond full scale are
    // clamped first.
    auto rowOf = [&](double value) {
        const double v = std::clamp(value, -1.0, 1.0);
        return top + static_cast<uint32_t>(std::lround(half - v * half));
    };
    for (uint32_t x = 0; x < image.width; ++x) {
        for (uint32_t y = top; y < top + h; ++y) image.set(x, y, kWaveBackground);
        image.set(x, rowOf(0.0), kCentreLine);
        const size_t begin = x * frames / image.width;
        // Each column covers at least one frame. When there are fewer frames than columns,
        // neighbouring columns repeat the same frame.
        const size_t end = std::max(begin + 1, (x + 1) * frames / image.width);
        // `low` and `high` start at 0, so the envelope always reaches the centre line.
        double low = 0.0, high = 0.0, energy = 0.0;
        size_t count = 0;
        for (size_t f = begin; f < end && f < frames; ++f) {
            for (uint32_t c = 0; c < 2; ++c) {
                const double s = clean(sampleAt(audio, f, c));
                low = std::min(low, s);
                high = std::max(high, s);
                energy += s * s;
            }
            count += 2;
        }
        if (count == 0) continue;
        const double rms = std::sqrt(energy / static_cast<double>(count));
        for (uint32_t y = rowOf(high); y <= rowOf(low); ++y) image.set(x, y, kEnvelope);
        for (uint32_t y = rowOf(rms); y <= rowOf(-rms); ++y) image.set(x, y, kRms);
        // Samples at or beyond full scale mark the strip's top or bottom pixel in the clip colour.
        if (high >= 1.0) image.set(x, top, kClip);
        if (low <= -1.0) image.set(x, top + h - 1, kClip);
    }
}

} // namespace

// The picture height is the spectrogram plus one separator row plus the waveform. Empty audio
// returns the picture with its palette set and no drawing done.
IndexedImage drawAuditionPicture(const AudioData& audio) {
    IndexedImage image(kPictureWidth, kSpectrogramHeight + 1 + kWaveformHeight);
    image.palette = makePalette();
    if (audio.frames() == 0 || audio.channels == 0) return image;
    drawSpectrogram(image, audio);
    for (uint32_t x = 0; x < image.width; ++x) image.set(x, kSpectrogramHeight, kSeparator);
    drawWaveform(image, audio, kSpectrogramHeight + 1);
    return image;
}

} // namespace trvl::tool

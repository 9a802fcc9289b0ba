/*
 * Implements the presets command: with no argument or "list" it prints the factory bank, and with
 * audition it renders factory presets over a synthesized drum loop. audition writes the repeated
 * dry loop first. Then, for each chosen row, it builds a fresh host and plug-in, applies the
 * preset, renders, measures levels and writes a WAV and a PNG. The collected AuditionEntry records
 * feed indexHtml, which groups them by category into index.html. Renders with non-finite samples
 * are written as silence and fail the command only after the page is written.
 */
#include "core/presets/factory_bank.h"
#include "core/presets/factory_names.h"
#include "tools/tarvello5/audio_file.h"
#include "tools/tarvello5/audition_picture.h"
#include "tools/tarvello5/block_runner.h"
#include "tools/tarvello5/clap_host.h"
#include "tools/tarvello5/clap_module.h"
#include "tools/tarvello5/commands.h"
#include "tools/tarvello5/default_input.h"
#include "tools/tarvello5/hosted_plugin.h"
#include "tools/tarvello5/options.h"
#include "tools/tarvello5/platform.h"
#include "tools/tarvello5/png_writer.h"
#include "tools/tarvello5/preset_source.h"
#include "tools/tarvello5/tool_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace trvl::tool {

const char* const kPresetsHelp = R"(usage: tarvello5 presets
       tarvello5 presets audition DIR [options]

Without arguments, lists the factory presets as "ROW CATEGORY NAME"; --preset takes the
row or the name.

audition renders every factory preset over the built-in drum loop into DIR (created when
missing): "NNN NAME.wav" (16-bit) and "NNN NAME.png" (spectrogram above waveform) per
preset, input.wav and input.png for the dry loop, and index.html showing them all grouped
by category with players.

options:
  --seconds S    length of each render (default: the loop, 4 bars); the loop repeats
  --only A-B     only rows A to B (or --only A for one row)
  --tempo BPM    song tempo (default 120)
  --rate HZ      sample rate (default 48000)
  --module PATH  the CLAP module (default: Tarvello5.clap beside this program)
)";

namespace {

// Parsed audition options. By default every factory row is rendered, and an unset seconds means
// the length of one loop.
struct AuditionOptions {
    std::string directory;
    std::optional<double> seconds;
    int first = 0;
    int last = kFactoryCount - 1;
    double tempo = 120.0;
    uint32_t rate = 48000;
    std::string modulePath;
};

// One rendered row as the index page shows it: levels measured from the raw render, plus a problem
// text that also marks its figure.
struct AuditionEntry {
    int row = 0;
    std::string name;
    std::string category;
    std::string fileStem;
    double peak = 0.0;
    double rms = 0.0;
    std::string problem; // empty when the render went well
};

// Names without a category get "-", so the list column and the page headings are never blank.
std::string categoryText(const std::string& name) {
    const std::string category = categoryOf(name);
    return category.empty() ? "-" : category;
}

// Accepts a single row or "A-B", with both ends checked against the bank. For example, "5" selects
// rows 5..5 and "3-7" selects rows 3 to 7, while "7-3" is refused.
void parseRowRange(const std::string& text, AuditionOptions& o) {
    const std::string last = std::to_string(kFactoryCount - 1);
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        o.first = o.last = static_cast<int>(parseCount(text, "--only", 0, kFactoryCount - 1));
        return;
    }
    o.first = static_cast<int>(parseCount(text.substr(0, dash), "--only first row", 0, kFactoryCount - 1));
    o.last = static_cast<int>(parseCount(text.substr(dash + 1), "--only last row", 0, kFactoryCount - 1));
    if (o.first > o.last) throw usageError("--only " + text + ": the first row comes after the last");
}

// Letters, digits and a few harmless marks survive; anything else, which some file system
// or a URL would trip over, becomes "_".
std::string sanitizeFileName(const std::string& name) {
    std::string out;
    // Works byte by byte, so each byte of a non-ASCII character becomes its own "_"; for example,
    // "Hall/Room" becomes "Hall_Room".
    for (const char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == ' ' || c == '-' || c == '_' || c == '(' || c == ')' || c == ',' || c == '+';
        out += keep ? c : '_';
    }
    // Windows drops trailing spaces and dots from names.
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out;
}

// Percent-encodes every byte except letters, digits and - _ . ~ using uppercase hex; for example,
// "001 Hall" becomes "001%20Hall". The cast to unsigned char keeps bytes above 127 within 0 to 255
// for the hex lookup.
std::string urlEncoded(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Escapes &, <, > and the double quote; single quotes pass through, and every attribute built in
// this file uses double quotes.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Zero-pads the row to three digits, so row 7 gives "007" and the file names sort in row order.
std::string rowText(int row) {
    char text[8];
    std::snprintf(text, sizeof(text), "%03d", row);
    return text;
}

// Peak and RMS are taken over the interleaved samples of both channels together. Non-finite
// samples are counted and left out of the peak and the energy, but they still count in the
// divisor. For example, {0.5, -0.5} gives peak 0.5 and RMS 0.5, while {0.5, NaN} gives RMS about
// 0.354.
void measure(const AudioData& audio, double& peak, double& rms, size_t& nonFinite) {
    peak = 0.0;
    nonFinite = 0;
    double energy = 0.0;
    for (const float sample : audio.samples) {
        if (!std::isfinite(sample)) {
            ++nonFinite;
            continue;
        }
        peak = std::max(peak, static_cast<double>(std::abs(sample)));
        energy += static_cast<double>(sample) * sample;
    }
    rms = audio.samples.empty() ? 0.0 : std::sqrt(energy / static_cast<double>(audio.samples.size()));
}

// The render as written to disk: non-finite samples become silence so the file still plays.
void writeRenderFiles(const std::string& directory, const std::string& stem, AudioData audio) {
    // The audio arrives by value, so zeroing samples here leaves the caller's render, which was
    // already measured, unchanged.
    for (float& sample : audio.samples)
        if (!std::isfinite(sample)) sample = 0.0f;
    writeAudioFile(joinPath(directory, stem + ".wav"), audio, SampleFormat::Pcm16);
    writePngFile(joinPath(directory, stem + ".png"), drawAuditionPicture(audio));
}

// Links both files through the URL-encoded stem and shows escaped caption text. The image height
// is the spectrogram height plus one row plus the waveform height. Setting problem selects the
// figure class whose detail text the stylesheet colours red.
std::string figureHtml(const std::string& stem, const std::string& caption, const std::string& detail,
                       bool problem = false) {
    const std::string url = urlEncoded(stem);
    std::string html = std::string(problem ? "<figure class=\"problem\">" : "<figure>") + "\n<figcaption>" +
                       htmlEscaped(caption) + " <span>" + htmlEscaped(detail) + "</span></figcaption>\n";
    html += "<img src=\"" + url + ".png\" width=\"" + std::to_string(kPictureWidth) + "\" height=\"" +
            std::to_string(kSpectrogramHeight + 1 + kWaveformHeight) +
            "\" alt=\"spectrogram and waveform of " + htmlEscaped(caption) + "\" loading=\"lazy\">\n";
    html += "<audio controls preload=\"none\" src=\"" + url + ".wav\"></audio>\n</figure>\n";
    return html;
}

std::string levelText(double peak, double rms) {
    return "peak " + decibelText(peak) + " dBFS, RMS " + decibelText(rms) + " dBFS";
}

std::string indexHtml(const AuditionOptions& o, double seconds, const std::vector<AuditionEntry>& entries,
                      double inputPeak, double inputRms) {
    char settings[160];
    // The settings line reads, for example, "4 s at 120 BPM, 48000 Hz".
    std::snprintf(settings, sizeof(settings), "%.3g s at %.6g BPM, %u Hz", seconds, o.tempo, o.rate);
    std::string html = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tarvello5 factory presets</title>
<style>
body { background: #101216; color: #d8dde4; font: 14px/1.4 system-ui, sans-serif; margin: 24px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 28px 0 8px; border-bottom: 1px solid #2a2f37; padding-bottom: 4px; }
h2 small { color: #8a93a0; font-weight: normal; }
nav a { color: #8cc4e8; margin-right: 10px; }
.grid { display: flex; flex-wrap: wrap; gap: 16px; }
figure { margin: 0; background: #181b21; padding: 8px; border-radius: 4px; width: 640px; }
figcaption { font-weight: 600; margin-bottom: 6px; }
figcaption span { color: #8a93a0; font-weight: normal; margin-left: 6px; }
figure.problem figcaption span { color: #ff6b6b; }
img { display: block; width: 640px; height: auto; }
audio { width: 100%; margin-top: 6px; }
p.note { color: #8a93a0; }
</style>
</head>
<body>
<h1>Tarvello5 factory presets</h1>
)";
    html += "<p class=\"note\">Each preset plays the built-in drum loop for " + htmlEscaped(settings) +
            ". Pictures: spectrogram from 30 Hz to 20 kHz over -96 to 0 dB (marks at 100 Hz, 1 kHz and 10 "
            "kHz) above the waveform (min/max and RMS of both channels; red marks reach full scale).</p>\n";

    // Entries arrive in row order, so a category is added once per consecutive run of rows that
    // share it; the same runs become the sections below.
    std::vector<std::string> categories;
    for (const AuditionEntry& e : entries)
        if (categories.empty() || categories.back() != e.category) categories.push_back(e.category);
    html += "<nav><a href=\"#input\">Input</a>";
    for (const std::string& c : categories)
        html += "<a href=\"#" + urlEncoded(c) + "\">" + htmlEscaped(c) + "</a>";
    html += "</nav>\n";

    html += "<h2 id=\"input\">Input <small>(dry)</small></h2>\n<div class=\"grid\">\n";
    html += figureHtml("input", "Dry input", levelText(inputPeak, inputRms));
    html += "</div>\n";

    // Each pass finds the end of the current category run, writes its heading with the count and
    // then its figures, and leaves i at the start of the next run.
    for (size_t i = 0; i < entries.size();) {
        size_t end = i;
        while (end < entries.size() && entries[end].category == entries[i].category) ++end;
        html += "<h2 id=\"" + urlEncoded(entries[i].category) + "\">" + htmlEscaped(entries[i].category) +
                " <small>(" + std::to_string(end - i) + ")</small></h2>\n<div class=\"grid\">\n";
        for (; i < end; ++i) {
            const AuditionEntry& e = entries[i];
            const std::string detail = levelText(e.peak, e.rms) + (e.problem.empty() ? "" : "; " + e.problem);
            html += figureHtml(e.fileStem, rowText(e.row) + " " + e.name, detail, !e.problem.empty());
        }
        html += "</div>\n";
    }
    html += "</body>\n</html>\n";
    return html;
}

int listPresets() {
    size_t width = 0;
    // The category column is padded to the longest category, so the names line up.
    for (const char* name : kFactoryNames) width = std::max(width, categoryText(name).size());
    for (int row = 0; row < kFactoryCount; ++row)
        std::printf("%03d %-*s %s\n", row, static_cast<int>(width), categoryText(kFactoryNames[row]).c_str(),
                    kFactoryNames[row]);
    return kExitOk;
}

int audition(const std::vector<std::string>& arguments) {
    ArgList args(arguments);
    AuditionOptions o;
    while (!args.done()) {
        if (args.flag("--help") || args.flag("-h")) {
            std::fputs(kPresetsHelp, stdout);
            return kExitOk;
        }
        if (args.option("--seconds")) {
            o.seconds = parseNumber(args.value(), "--seconds", 0.01, 3600.0);
        } else if (args.option("--only")) {
            parseRowRange(args.value(), o);
        } else if (args.option("--tempo")) {
            o.tempo = parseNumber(args.value(), "--tempo", 1.0, 999.0);
        } else if (args.option("--rate")) {
            o.rate = parseCount(args.value(), "--rate", 8000, 768000);
        } else if (args.option("--module")) {
            o.modulePath = args.value();
        } else if (args.atUnknownOption()) {
            throw usageError("presets audition: unknown option " + args.peek());
        } else if (o.directory.empty()) {
            o.directory = args.takePositional();
        } else {
            throw usageError("presets audition: unexpected argument " + args.peek());
        }
    }
    if (o.directory.empty())
        throw usageError("presets audition: DIR is missing (see tarvello5 presets --help)");

    const AudioData input = synthesizeDefaultInput(o.tempo, o.rate);
    // An explicit length is rounded to whole frames, so 2.5 s at 48000 Hz gives 120000 frames;
    // without one, the render is exactly one loop long.
    const size_t frames = o.seconds ? static_cast<size_t>(std::llround(*o.seconds * o.rate)) : input.frames();
    const double seconds = static_cast<double>(frames) / o.rate;
    const auto module = ClapModule::load(modulePathOrDefault(o.modulePath));
    makeDirectories(o.directory);

    AudioData dry;
    {
        // The loop as the presets hear it, repeated to the render length.
        dry.sampleRate = input.sampleRate;
        dry.channels = 2;
        dry.samples.resize(frames * 2);
        // Frame f takes loop frame f modulo the loop length, so longer renders repeat the loop. A
        // mono loop feeds both channels through min(c, channels - 1).
        for (size_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < 2; ++c)
                dry.samples[2 * f + c] =
                    input.samples[(f % input.frames()) * input.channels + std::min(c, input.channels - 1)];
    }
    double inputPeak = 0.0, inputRms = 0.0;
    size_t ignored = 0;
    // Only the dry loop's levels are kept for the page; its count of non-finite samples is
    // discarded.
    measure(dry, inputPeak, inputRms, ignored);
    writeRenderFiles(o.directory, "input", dry);

    RunSettings settings;
    settings.sampleRate = o.rate;
    settings.tempo = o.tempo;
    settings.maxBlock = 512;
    std::vector<AuditionEntry> entries;
    size_t problems = 0;
    // Every row gets a fresh HostRecord and plug-in, so no plug-in or host state carries from one
    // preset to the next.
    for (int row = o.first; row <= o.last; ++row) {
        AuditionEntry e;
        e.row = row;
        e.name = kFactoryNames[row];
        e.category = categoryText(e.name);
        e.fileStem = sanitizeFileName(rowText(row) + " " + e.name);

        PreparedPreset preset;
        preset.factoryRow = row;
        preset.source = "factory row " + std::to_string(row);
        HostRecord host;
        // The preset is applied in two stages: applyBeforeInit runs before the plug-in exists, and
        // applyAfterInit runs on the built one. renderThrough then feeds the loop input for the
        // chosen frame count.
        applyBeforeInit(preset);
        AudioData output;
        {
            // The enclosing scope destroys the runner and the plug-in before the render is
            // measured and written.
            HostedPlugin plugin(*module, host);
            applyAfterInit(plugin, preset);
            BlockRunner runner(plugin, settings);
            output = renderThrough(runner, input, frames);
        }
        size_t nonFinite = 0;
        measure(output, e.peak, e.rms, nonFinite);
        // A render with non-finite samples is still written and listed; its count goes into the
        // problem text, and the tally fails the run at the end.
        if (nonFinite > 0) {
            e.problem = std::to_string(nonFinite) + " non-finite samples (written as silence)";
            ++problems;
        }
        writeRenderFiles(o.directory, e.fileStem, output);
        std::printf("%s  %s%s%s\n", e.fileStem.c_str(), levelText(e.peak, e.rms).c_str(),
                    e.problem.empty() ? "" : "  ", e.problem.c_str());
        // Flushed after each row so progress shows while later presets are still rendering.
        std::fflush(stdout);
        entries.push_back(std::move(e));
    }

    const std::string indexPath = joinPath(o.directory, "index.html");
    const std::string html = indexHtml(o, seconds, entries, inputPeak, inputRms);
    // The index is written before any failure is raised, so the page exists even when some renders
    // had problems.
    writeFileBytes(indexPath, std::vector<uint8_t>(html.begin(), html.end()));
    std::printf("%zu presets, %.3g s each -> %s\n", entries.size(), seconds, indexPath.c_str());
    if (problems > 0)
        throw failure(std::to_string(problems) + " preset" + (problems == 1 ? "" : "s") +
                      " produced non-finite samples");
    return kExitOk;
}

} // namespace

int runPresets(const std::vector<std::string>& arguments) {
    // No argument or a lone "list" prints the bank; "list" followed by more arguments falls
    // through to the unknown-argument error.
    if (arguments.empty()) return listPresets();
    const std::string& first = arguments[0];
    if (first == "--help" || first == "-h") {
        std::fputs(kPresetsHelp, stdout);
        return kExitOk;
    }
    if (first == "list" && arguments.size() == 1) return listPresets();
    // The remaining arguments are passed to audition without the action word itself.
    if (first == "audition")
        return audition(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    throw usageError("presets: unknown argument \"" + first + "\" (see tarvello5 presets --help)");
}

} // namespace trvl::tool

#pragma once
// Reading and measuring the WAV file that the audio output's file writer produces in the output
// tests: channel energy, where sound is heard, and the frequency of a tone.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Mavowing::Engine::Testing {

// Points OpenAL at a configuration of its own, read at the library's first call, so that every
// device opened by the test program writes 44.1 kHz 16-bit stereo into `wav`. Returns the
// configuration file written into `dir`. The library's driver list in the environment outranks any
// configuration file, so it is set to the file writer as well: a machine that picks a sound server
// through the environment still runs these tests on the writer.
inline std::filesystem::path ConfigureWaveWriter(const std::filesystem::path& dir, const std::filesystem::path& wav) {
    const std::filesystem::path conf = dir / "alsoft.conf";
    std::ofstream out(conf);
    out << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
           "hrtf = false\n[wave]\nfile = "
        << wav.string() << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    return conf;
}

struct Wav {
    int rate = 0;                 // frames per second
    int channels = 0;             // interleaved channels
    std::vector<int16_t> samples; // interleaved 16-bit PCM
    std::string error;            // why reading failed, "" when it worked

    int64_t Frames() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
    double Seconds() const { return rate > 0 ? double(Frames()) / rate : 0; }
    float At(int64_t frame, int channel) const { return samples[size_t(frame * channels + channel)] / 32768.0f; }
};

inline uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// Reads a 16-bit PCM WAV file chunk by chunk. A data chunk whose size was never filled in (0) or
// runs past the end of the file is taken to the end of the file.
inline Wav ReadWav(const std::string& path) {
    Wav wav;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) {
        wav.error = "not a WAV file (" + std::to_string(bytes.size()) + " bytes): " + path;
        return wav;
    }
    int bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + at;
        size_t size = Le32(chunk + 4);
        const size_t body = at + 8;
        if (!std::memcmp(chunk, "fmt ", 4) && body + 16 <= bytes.size()) {
            wav.channels = Le16(chunk + 10);
            wav.rate = int(Le32(chunk + 12));
            bits = Le16(chunk + 22);
        } else if (!std::memcmp(chunk, "data", 4)) {
            if (size == 0 || body + size > bytes.size()) size = bytes.size() - body;
            size -= size % 2;
            wav.samples.resize(size / 2);
            for (size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = int16_t(Le16(bytes.data() + body + i * 2));
            break;
        }
        at = body + size + (size & 1);
    }
    if (bits != 16 || wav.channels < 1 || wav.rate <= 0) wav.error = "unexpected format: " + std::to_string(bits) + " bits";
    if (wav.channels > 0) wav.samples.resize(wav.samples.size() - wav.samples.size() % size_t(wav.channels));
    return wav;
}

// Sum of squared samples of one channel over frames [from, to).
inline double Energy(const Wav& wav, int channel, int64_t from = 0, int64_t to = -1) {
    if (to < 0 || to > wav.Frames()) to = wav.Frames();
    double e = 0;
    for (int64_t f = from; f < to; ++f) e += double(wav.At(f, channel)) * wav.At(f, channel);
    return e;
}

struct Segment {
    double start = 0, end = 0; // seconds into the file
    double Length() const { return end - start; }
};

// Stretches of the file in which any channel sounds: 5 ms blocks whose RMS passes `threshold`
// (of full scale), with gaps shorter than `bridge` seconds closed.
inline std::vector<Segment> Sounding(const Wav& wav, double threshold = 0.01, double bridge = 0.02) {
    std::vector<Segment> out;
    const int64_t block = wav.rate / 200;
    if (block <= 0) return out;
    for (int64_t b = 0; b + block <= wav.Frames(); b += block) {
        double e = 0;
        for (int c = 0; c < wav.channels; ++c) e = std::max(e, Energy(wav, c, b, b + block));
        if (std::sqrt(e / double(block)) < threshold) continue;
        const double start = double(b) / wav.rate, end = double(b + block) / wav.rate;
        if (!out.empty() && start - out.back().end < bridge) out.back().end = end;
        else out.push_back({start, end});
    }
    return out;
}

inline double SoundingSeconds(const Wav& wav) {
    double total = 0;
    for (const Segment& s : Sounding(wav)) total += s.Length();
    return total;
}

// Frequency of the tone in one channel within a stretch, from the times of its rising zero
// crossings (interpolated between samples), ignoring `trim` seconds at either edge.
inline double ToneFrequency(const Wav& wav, int channel, Segment in, double trim = 0.01) {
    const int64_t from = int64_t((in.start + trim) * wav.rate), to = int64_t((in.end - trim) * wav.rate);
    double first = -1, last = -1;
    int crossings = 0;
    for (int64_t f = std::max<int64_t>(from, 1); f < std::min(to, wav.Frames()); ++f) {
        const float a = wav.At(f - 1, channel), b = wav.At(f, channel);
        if (!(a < 0 && b >= 0)) continue;
        const double t = double(f - 1) + a / (a - b);
        if (first < 0) first = t;
        last = t;
        ++crossings;
    }
    if (crossings < 2) return 0;
    return (crossings - 1) / ((last - first) / wav.rate);
}

} // namespace Mavowing::Engine::Testing

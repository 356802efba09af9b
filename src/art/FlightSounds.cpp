// The effect clips, the levelling of every clip, and their registration by name.
//
// Each effect is a few layers of the synthesis toolkit shaped to sound like what it names: a wet
// squeeze for the paint pump, a paper flick for a hit, a glassy chime for mixed pigment, a splat
// with droplets, a crumple of paper, a fluttering fall, a whoosh, a bright three-note reward and a
// two-tone warning bell.

#include "art/FlightSounds.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "engine/assets/Assets.h"
#include "engine/audio/synth/Synth.h"

namespace Mavowing::Flight {

namespace Synth = Engine::Synth;

namespace FlightSounds {

namespace {

constexpr int Rate = EffectRate;

double Rms(const Synth::SoundBuffer& s) {
    if (s.samples.empty()) return 0;
    double e = 0;
    for (float x : s.samples) e += double(x) * x;
    return std::sqrt(e / double(s.samples.size()));
}

// Cuts the silent tail (below -50 dB of the peak) and closes with a short fade.
void Trim(Synth::SoundBuffer& s) {
    const float peak = Synth::Peak(s);
    if (peak <= 0) return;
    size_t end = s.samples.size();
    while (end > 0 && std::fabs(s.samples[end - 1]) < peak * 0.003f) --end;
    s.samples.resize(std::max<size_t>(end, 1));
    Synth::FadeOut(s, 0.006);
}

// Layers `f(t)` over `seconds` into `s` (mono), starting `at` seconds in.
template <class F> void Layer(Synth::SoundBuffer& s, double at, double seconds, F&& f) {
    const int64_t start = Synth::FramesIn(at, Rate);
    const int64_t count = Synth::FramesIn(seconds, Rate);
    if (int64_t(s.samples.size()) < start + count) s.samples.resize(size_t(start + count), 0.0f);
    const double dt = 1.0 / Rate;
    for (int64_t i = 0; i < count; ++i) s.samples[size_t(start + i)] += float(f(i * dt));
}

// Moves a band-pass filter to a new centre without losing its state (no click).
void Retune(Synth::Biquad& band, double centre, double q) {
    Synth::Biquad next = Synth::Biquad::BandPass(centre, q, Rate);
    next.s1 = band.s1;
    next.s2 = band.s2;
    band = next;
}

double Bell(double f, double t, double decay) {
    // Inharmonic partials of a small bell, each fading at its own rate.
    return std::exp(-t / decay) * Synth::SineCycles(f * t) +
           0.5 * std::exp(-t / (decay * 0.6)) * Synth::SineCycles(2.76 * f * t) +
           0.25 * std::exp(-t / (decay * 0.35)) * Synth::SineCycles(5.4 * f * t) +
           0.12 * std::exp(-t / (decay * 0.2)) * Synth::SineCycles(8.93 * f * t);
}

Synth::SoundBuffer PaintPump() {
    // A squeeze of the paint sleeve: a low thump, a puff of air and a rising liquid blip.
    Synth::SoundBuffer s = Synth::SoundBuffer::Mono(Rate, 0.0);
    double phase = 0;
    Layer(s, 0, 0.16, [&](double t) {
        phase += (70.0 + 120.0 * std::exp(-t * 35.0)) / Rate;
        return 0.9 * std::exp(-t * 24.0) * Synth::SineCycles(phase);
    });
    Synth::Noise noise(11);
    Synth::Biquad puff = Synth::Biquad::BandPass(900, 1.1, Rate);
    Layer(s, 0.005, 0.14, [&](double t) { return 1.4 * std::min(1.0, t / 0.006) * std::exp(-t * 30.0) * puff.Process(noise.White()); });
    double blip = 0;
    Layer(s, 0.03, 0.07, [&](double t) {
        blip += (520.0 + 9000.0 * t) / Rate;
        return 0.45 * std::sin(Synth::Pi * t / 0.07) * Synth::SineCycles(blip);
    });
    return s;
}

Synth::SoundBuffer PaperTap() {
    // Paint striking paper: a crisp flick of high noise over a dull papery body and a tiny plip.
    Synth::SoundBuffer s = Synth::SoundBuffer::Mono(Rate, 0.0);
    Synth::Noise noise(23);
    Synth::Biquad crisp = Synth::Biquad::BandPass(3400, 1.3, Rate);
    Synth::Biquad body = Synth::Biquad::BandPass(520, 1.6, Rate);
    Layer(s, 0, 0.09, [&](double t) {
        const float n = noise.White();
        return 1.6 * std::exp(-t * 90.0) * crisp.Process(n) + 1.8 * std::exp(-t * 45.0) * body.Process(n);
    });
    double plip = 0;
    Layer(s, 0.008, 0.05, [&](double t) {
        plip += (900.0 + 12000.0 * t) / Rate;
        return 0.35 * std::exp(-t * 60.0) * Synth::SineCycles(plip);
    });
    return s;
}

Synth::SoundBuffer PigmentMix() {
    // Two inks meeting: a glassy major-third chime over a soft wet swirl.
    Synth::SoundBuffer s = Synth::SoundBuffer::Mono(Rate, 0.0);
    Layer(s, 0, 0.55, [](double t) { return 0.5 * Bell(1046.5, t, 0.22); });
    Layer(s, 0.06, 0.5, [](double t) { return 0.45 * Bell(1318.5, t, 0.2); });
    Synth::Noise noise(37);
    Synth::Biquad swirl = Synth::Biquad::BandPass(1200, 2.0, Rate);
    Layer(s, 0, 0.35, [&](double t) {
        const double wobble = 1.0 + 0.5 * Synth::SineCycles(14.0 * t);
        return 0.9 * wobble * std::exp(-t * 9.0) * swirl.Process(noise.White());
    });
    return s;
}

Synth::SoundBuffer IncomingSplat() {
    // A blob of paint hitting the glider: a dull wet slap and a scatter of droplets.
    Synth::SoundBuffer s = Synth::SoundBuffer::Mono(Rate, 0.0);
    Synth::Noise noise(41);
    Synth::Biquad slap = Synth::Biquad::LowPass(1500, 1.2, Rate);
    Layer(s, 0, 0.22, [&](double t) {
        return 2.0 * std::min(1.0, t / 0.002) * std::exp(-t * 20.0) * slap.Process(noise.White());
    });
    double thump = 0;
    Layer(s, 0, 0.12, [&](double t) {
        thump += (90.0 + 160.0 * std::exp(-t * 40.0)) / Rate;
        return 0.6 * std::exp(-t * 30.0) * Synth::SineCycles(thump);
    });
    Synth::Noise dice(43);
    for (int k = 0; k < 6; ++k) {
        const double at = 0.04 + 0.03 * k + 0.02 * (dice.White() + 1.0);
        const double f = 700.0 + 500.0 * (dice.White() + 1.0);
        double p = 0;
        Layer(s, at, 0.04, [&](double t) {
            p += f * (1.0 + 6.0 * t) / Rate;
            return 0.3 * std::exp(-t * 80.0) * Synth::SineCycles(p);
        });
    }
    return s;
}

Synth::SoundBuffer WingCrunch() {
    // Paper crumpling: a knock, then a dense run of dry crackles thinning out.
    Synth::SoundBuffer s = Synth::SoundBuffer::Mono(Rate, 0.0);
    double knock = 0;
    Layer(s, 0, 0.1, [&](double t) {
        knock += (110.0 + 90.0 * std::exp(-t * 50.0)) / Rate;
        return 0.8 * std::exp(-t * 35.0) * Synth::SineCycles(knock);
    });
    Synth::Noise noise(53), dice(59);
    double at = 0;
    for (int k = 0; k < 46 && at < 0.42; ++k) {
        const double centre = 1500.0 + 2500.0 * (dice.White() + 1.0);
        const double level = (0.9 + 0.6 * dice.White()) * (1.0 - at / 0.5);
        Synth::Biquad crackle = Synth::Biquad::BandPass(centre, 1.5, Rate);
        Layer(s, at, 0.03, [&](double t) { return 2.2 * level * std::exp(-t * 160.0) * crackle.Process(noise.White()); });
        at += 0.004 + 0.006 * (dice.White() + 1.0) * (1.0 + at * 4.0);
    }
    Synth::Biquad rustle = Synth::Biquad::BandPass(2200, 0.7, Rate);
    Layer(s, 0, 0.45, [&](double t) { return 0.35 * (1.0 - t / 0.45) * rustle.Process(noise.White()); });
    return s;
}

Synth::SoundBuffer PaperFall() {
    // A glider shot down: a falling whistle through fluttering paper.
    Synth::SoundBuffer s = Synth::SoundBuffer::Mono(Rate, 0.0);
    Synth::Noise noise(61);
    const double length = 1.2;
    double phase = 0;
    Synth::Biquad band = Synth::Biquad::BandPass(1800, 3.0, Rate);
    int count = 0;
    Layer(s, 0, length, [&](double t) {
        const double u = t / length;
        const double centre = 1800.0 * std::pow(300.0 / 1800.0, u);
        if (count++ % 32 == 0) Retune(band, centre, 3.0);
        const double flutter = 0.55 + 0.45 * Synth::SineCycles(13.0 * t - 0.25 * u);
        const double env = std::min(1.0, t / 0.03) * (1.0 - u * 0.6);
        phase += (1250.0 * std::pow(0.32, u)) / Rate;
        return env * (1.6 * flutter * band.Process(noise.White()) + 0.32 * Synth::SineCycles(phase));
    });
    return s;
}

Synth::SoundBuffer PaperRush() {
    // A trick: a whoosh of air swelling and fading, its colour sweeping up and back.
    Synth::SoundBuffer s = Synth::SoundBuffer::Mono(Rate, 0.0);
    Synth::Noise noise(67);
    const double length = 0.42;
    Synth::Biquad band = Synth::Biquad::BandPass(400, 1.8, Rate), second = band;
    Synth::OnePole air = Synth::OnePole::LowPass(4000, Rate);
    int count = 0;
    Layer(s, 0, length, [&](double t) {
        const double u = t / length;
        if (count++ % 16 == 0) {
            const double centre = 350.0 + 2400.0 * std::pow(std::sin(Synth::Pi * u), 2.0);
            Retune(band, centre, 1.8);
            Retune(second, centre, 1.8);
        }
        const double env = std::pow(std::sin(Synth::Pi * std::min(1.0, u * 1.1)), 1.5);
        return 3.0 * env * second.Process(band.Process(air.Process(noise.White())));
    });
    return s;
}

Synth::SoundBuffer PerfectFlight() {
    // A perfect dodge: a quick bright arpeggio of bells with a sparkle on top.
    Synth::SoundBuffer s = Synth::SoundBuffer::Mono(Rate, 0.0);
    const double notes[3] = {1046.5, 1318.5, 1568.0};
    for (int k = 0; k < 3; ++k) {
        const double f = notes[k];
        Layer(s, 0.065 * k, 0.42, [f](double t) { return 0.55 * Bell(f, t, 0.16); });
    }
    Synth::Noise noise(71);
    Synth::Biquad sparkle = Synth::Biquad::HighPass(6000, 0.8, Rate);
    Layer(s, 0.13, 0.3, [&](double t) { return 0.5 * std::exp(-t * 12.0) * sparkle.Process(noise.White()); });
    return s;
}

Synth::SoundBuffer LockBell() {
    // A threat: two sharp bell strikes, high then higher, with a square edge to cut through.
    Synth::SoundBuffer s = Synth::SoundBuffer::Mono(Rate, 0.0);
    const double notes[2] = {1760.0, 2349.3};
    for (int k = 0; k < 2; ++k) {
        const double f = notes[k];
        Synth::Oscillator edge{Synth::Wave::Square, f, 0, 0.5, double(Rate)};
        Layer(s, 0.11 * k, 0.2, [f, &edge](double t) {
            return 0.6 * Bell(f, t, 0.07) + 0.22 * std::exp(-t * 28.0) * edge.Next();
        });
    }
    return s;
}

} // namespace

void Level(Synth::SoundBuffer& sound, float rms) {
    if (sound.samples.empty()) return;
    const float knee = Ceiling * 0.6f;
    for (int pass = 0; pass < 12; ++pass) {
        const double now = Rms(sound);
        if (now <= 0) return;
        Synth::ApplyGain(sound, float(rms / now));
        if (Synth::Peak(sound) <= Ceiling) return;
        // Round off the peaks above the knee, smoothly, toward the ceiling.
        for (float& x : sound.samples) {
            const float a = std::fabs(x);
            if (a <= knee) continue;
            const float over = (a - knee) / (Ceiling - knee);
            x = std::copysign(knee + (Ceiling - knee) * std::tanh(over), x);
        }
    }
    const float peak = Synth::Peak(sound);
    if (peak > Ceiling) Synth::ApplyGain(sound, Ceiling / peak);
}

Synth::SoundBuffer MakeEffect(std::string_view name) {
    Synth::SoundBuffer s;
    if (name == "PaintPump") s = PaintPump();
    else if (name == "PaperTap") s = PaperTap();
    else if (name == "PigmentMix") s = PigmentMix();
    else if (name == "IncomingSplat") s = IncomingSplat();
    else if (name == "WingCrunch") s = WingCrunch();
    else if (name == "PaperFall") s = PaperFall();
    else if (name == "PaperRush") s = PaperRush();
    else if (name == "PerfectFlight") s = PerfectFlight();
    else if (name == "LockBell") s = LockBell();
    else return Synth::SoundBuffer::Mono(Rate, 0.0);
    Trim(s);
    Level(s, name == "LockBell" ? AlertRms : EffectRms);
    return s;
}

} // namespace FlightSounds

namespace {

using ClipPtr = std::shared_ptr<Engine::AudioClip>;

ClipPtr Track(bool lively) {
    const FlightSounds::Score score = lively ? FlightSounds::FlightScore() : FlightSounds::HangarScore();
    return std::make_shared<Engine::AudioClip>(Synth::ToClip(
        FlightSounds::RenderMusic(score, lively),
        std::string(lively ? FlightSounds::FlightMusic : FlightSounds::HangarMusic)));
}

std::vector<ClipPtr> EffectClips() {
    std::vector<ClipPtr> clips;
    for (std::string_view name : FlightSounds::Effects)
        clips.push_back(std::make_shared<Engine::AudioClip>(Synth::ToClip(FlightSounds::MakeEffect(name), std::string(name))));
    return clips;
}

// The work of the last registration, for FlightSoundsReady (main thread only).
struct PendingSounds {
    std::shared_future<ClipPtr> hangar, flight;
    std::shared_future<std::vector<ClipPtr>> effects;
};
PendingSounds& SoundsPending() {
    static PendingSounds pending;
    return pending;
}

} // namespace

void RegisterFlightSounds(Engine::Assets& assets) {
    std::shared_future<ClipPtr> hangar = std::async(std::launch::async, Track, false).share();
    std::shared_future<ClipPtr> flight = std::async(std::launch::async, Track, true).share();
    std::shared_future<std::vector<ClipPtr>> effects = std::async(std::launch::async, EffectClips).share();
    assets.AddClipFactory(std::string(FlightSounds::HangarMusic), [hangar] { return hangar.get(); });
    assets.AddClipFactory(std::string(FlightSounds::FlightMusic), [flight] { return flight.get(); });
    for (size_t i = 0; i < FlightSounds::Effects.size(); ++i)
        assets.AddClipFactory(std::string(FlightSounds::Effects[i]), [effects, i] { return effects.get()[i]; });
    SoundsPending() = {hangar, flight, effects};
}

bool FlightSoundsReady() {
    const PendingSounds& p = SoundsPending();
    auto done = [](const auto& f) {
        return !f.valid() || f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    return done(p.hangar) && done(p.flight) && done(p.effects);
}

std::vector<ClipPtr> MakeFlightSounds() {
    std::vector<ClipPtr> all = {Track(false), Track(true)};
    for (ClipPtr& clip : EffectClips()) all.push_back(std::move(clip));
    return all;
}

} // namespace Mavowing::Flight

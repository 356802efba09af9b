// The sound and the settings card stay off the heap once warm: music fades, effects on the
// round-robin voices, effect-level changes and the desktop nickname field being typed into.

#include "support/HeapCounter.h"

#include "art/FlightSounds.h"
#include "engine/audio/AudioSource.h"
#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "game/FlightFixture.h"

namespace Mavowing::Flight::Testing {
namespace {

class SoundAllocation : public FlightFixture {};

TEST_F(SoundAllocation, WarmSoundAndSettingsFramesAllocateNothing) {
    static const auto clips = MakeFlightSounds();
    for (const auto& clip : clips) assets.AddClip(clip->name, clip);
    Launch();
    flight->sheet = PracticeFlight::Tap::Options;
    Step(); // the field is drawn once, then takes the keyboard
    app->GetGui().FocusControl(PracticeFlight::NameField);
    const Engine::AudioClip* tap = assets.GetClip("PaperTap").get();
    const Engine::AudioClip* pump = assets.GetClip("PaintPump").get();
    auto stretch = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            flight->PlayPigment(i % 2 ? tap : pump, 0.55f, 0.97f + 0.01f * (i % 10), i % 2 ? 0.26f : -0.26f);
            if (i % 7 == 0) flight->Adjust(i % 14 == 0 ? 4 : 5);
            if (i % 9 == 0) app->GetInput().InjectKey(Key::Backspace, true);
            if (i % 9 == 1) app->GetInput().InjectKey(Key::Backspace, false);
            if (i % 9 == 4) app->GetInput().InjectText("구름");
            Step();
        }
    };
    stretch(60); // warm: the glyphs are cached, the field's text has grown to its longest
    const long before = Mavowing::Testing::HeapAllocations();
    stretch(120);
    EXPECT_EQ(0, Mavowing::Testing::HeapAllocations() - before);
    EXPECT_TRUE(flight->hangarMusic->IsPlaying());
    EXPECT_NE(std::string::npos, flight->draftName.find("구")) << flight->draftName; // the field was typed into
}

} // namespace
} // namespace Mavowing::Flight::Testing

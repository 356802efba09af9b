// The asset registry: registered names, lazy generators and the warn-once neutral defaults.

#include <gtest/gtest.h>

#include "engine/assets/AssetDirectory.h"
#include "engine/assets/Assets.h"
#include "engine/log/Log.h"

using namespace Mavowing::Engine;

namespace {

TEST(AssetsTest, MissingNamesWarnOnceAndYieldNeutralDefaults) {
    Assets assets;
    // The capture has to exist before the first lookup, or the warnings counted below would be
    // missed.
    Log::Capture log;
    for (int round = 0; round < 3; ++round) {
        auto tex = assets.GetTexture("PaintSight");
        EXPECT_EQ(assets.WhiteTexture(), tex);
        EXPECT_EQ((Color32{255, 255, 255, 255}), tex->GetPixel(1, 1));
        auto clip = assets.GetClip("LockBell");
        ASSERT_TRUE(clip->Valid());
        for (int16_t s : clip->samples) EXPECT_EQ(0, s);
        EXPECT_EQ(assets.DefaultShader(), assets.GetShader("PaintStain"));
        EXPECT_EQ("FlightHangul", assets.GetFont("FancyFont").name);
        EXPECT_EQ(assets.DefaultShader(), assets.GetMaterial("landscape")->GetShader());
    }
    // Five names over three rounds make fifteen lookups but only five warnings, one for each name.
    EXPECT_EQ(5, log.Count("Assets: no "));
    for (const char* name : {"PaintSight", "LockBell", "PaintStain", "FancyFont", "landscape"})
        EXPECT_EQ(1, log.Count(std::string("\"") + name + "\"")) << name;
    // The same name of another kind is its own miss.
    assets.GetClip("PaintSight");
    // "PaintSight" was missed as a texture before and is now missed as a clip, so the count goes
    // from 5 to 6.
    EXPECT_EQ(6, log.Count("Assets: no "));
    // Stand-in materials are not shared: editing one does not change the next.
    assets.GetMaterial("landscape")->SetColor("_Color", {1, 0, 0, 1});
    EXPECT_EQ(Color(1.0f), assets.GetMaterial("landscape")->GetColor("_Color"));
}

TEST(AssetsTest, RegisteredAssetsAndLazyGenerators) {
    Assets assets;
    Log::Capture log;
    auto flag = std::make_shared<Texture>(8, 6, Color32{200, 0, 0, 255});
    assets.AddTexture("PilotFlags/kr", flag);
    int made = 0;
    // The generator counts its runs through a captured reference, which shows when it is called
    // and how often.
    assets.AddClipFactory("LockBell", [&made] {
        ++made;
        auto c = std::make_shared<AudioClip>();
        c->samples.assign(100, 1000);
        return c;
    });
    auto shader = std::make_shared<Shader>();
    // AddShader takes no separate name, so the shader must carry its own before it is registered.
    shader->name = "PaintStain";
    assets.AddShader(shader);

    EXPECT_EQ(flag, assets.GetTexture("PilotFlags/kr"));
    // Registering under a name also writes that name into the texture.
    EXPECT_EQ("PilotFlags/kr", flag->name);
    EXPECT_EQ(0, made);
    EXPECT_TRUE(assets.HasClip("LockBell"));
    auto first = assets.GetClip("LockBell");
    auto second = assets.GetClip("LockBell");
    // One run for two lookups: the first result is kept, and both calls return the same clip.
    EXPECT_EQ(1, made);
    EXPECT_EQ(first, second);
    // The generator left the clip unnamed; the registry filled in the name it was registered
    // under.
    EXPECT_EQ("LockBell", first->name);
    EXPECT_EQ(shader, assets.GetShader("PaintStain"));
    auto material = Material::FromShader("PaintStain", assets);
    EXPECT_EQ(shader, material->GetShader());
    // This must come before the "Broken" lookup, which does log a warning.
    EXPECT_FALSE(log.Contains("Assets: no "));

    // A generator that fails gives the default, with the warning.
    assets.AddTextureFactory("Broken", [] { return std::shared_ptr<Texture>(); });
    // A null result from a generator is treated like a missing name and yields the shared white
    // texture.
    EXPECT_EQ(assets.WhiteTexture(), assets.GetTexture("Broken"));
    EXPECT_EQ(1, log.Count("\"Broken\""));
}

TEST(AssetsTest, BuiltinFontLivesInTheAssetsFolder) {
    // Stops the test here if the asset folder is not usable, since the font paths below depend on
    // it.
    ASSERT_TRUE(AssetDirectory::Qualifies(MAVOWING_ASSET_DIR));
    EXPECT_FALSE(AssetDirectory::Qualifies(MAVOWING_SOURCE_DIR));
    Assets assets;
    // The directory is set before the font is fetched, because the expected paths start with it.
    assets.SetDirectory(MAVOWING_ASSET_DIR);
    Log::Capture log;
    const Font& font = assets.GetFont("FlightHangul");
    EXPECT_EQ(std::string(MAVOWING_ASSET_DIR) + "/fonts/FlightHangul.ttf", font.path);
    EXPECT_EQ(std::string(MAVOWING_ASSET_DIR) + "/fonts/FlightHangul-Bold.ttf", font.boldPath);
    EXPECT_FALSE(log.Contains("Assets: no ")); // the built-in font needs no registration
}

TEST(AssetsTest, DirectoryFromTheEnvironmentOrNextToTheExecutable) {
    // An executable in <build>/app finds <build>/assets.
    std::string fakeExe = std::string(MAVOWING_BINARY_DIR) + "/app/mavowing";
    setenv("MAVOWING_ASSETS", "/nonexistent-folder", 1); // a bad override is skipped
    std::string found = AssetDirectory::Find(fakeExe);
    // Cleared before the checks so that the bad value does not reach later tests in the same
    // process.
    unsetenv("MAVOWING_ASSETS");
    // Checks that the folder qualifies and not its exact path, so the test does not depend on how
    // the path is spelled.
    EXPECT_TRUE(AssetDirectory::Qualifies(found)) << found;
    EXPECT_EQ(std::string::npos, found.find("nonexistent"));
}

} // namespace

// The saved hook is how the browser copies the preferences into its own store: it must run after
// every save that wrote the file, and only then.
#include "engine/store/Preferences.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

using namespace Mavowing::Engine;
namespace fs = std::filesystem;

namespace {

int hookRuns = 0;
std::string fileAtHook; // what the file held when the hook ran
std::string hookPath;

void CountSave() {
    ++hookRuns;
    std::error_code ec;
    fileAtHook = fs::exists(hookPath, ec) ? "present" : "missing";
}

TEST(PreferencesSavedHook, RunsAfterEveryWrittenSaveOnly) {
    std::string pattern = (fs::temp_directory_path() / "mavowing-hook-XXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    Preferences::SetSavedHook(&CountSave);
    hookRuns = 0;
    {
        Preferences prefs(folder);
        hookPath = prefs.Path();
        EXPECT_TRUE(prefs.Save()); // nothing changed: nothing written, no hook
        EXPECT_EQ(hookRuns, 0);

        prefs.SetString("Pilot.Name", "하늘");
        ASSERT_TRUE(prefs.Save());
        EXPECT_EQ(hookRuns, 1);
        EXPECT_EQ(fileAtHook, "present"); // the hook sees the finished file

        prefs.SetInt("Pilot.Option0", 2);
        ASSERT_TRUE(prefs.Save());
        EXPECT_EQ(hookRuns, 2);

        // A save that cannot write (its folder is a plain file) does not run it.
        const std::string plain = folder + "/plain";
        FILE* f = std::fopen(plain.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        Preferences blocked(plain);
        blocked.SetInt("Pilot.Option1", 1);
        EXPECT_FALSE(blocked.Save());
        EXPECT_EQ(hookRuns, 2);
    }
    Preferences::SetSavedHook(nullptr);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace

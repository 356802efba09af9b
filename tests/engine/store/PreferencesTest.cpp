/*
 * Checks a key-value settings store that keeps its values in one JSON file inside a folder. Most
 * tests plant or save a file in a throwaway folder and then open another Preferences object on
 * that folder, so the assertions see what reached the disk and not what the first object still
 * holds in memory. Tests of bad files or bad values also hold a Log::Capture, created before the
 * calls it watches, to check the messages. The last test reads no file: it changes environment
 * variables and checks which folder is chosen.
 */
#include "engine/store/Preferences.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "engine/log/Log.h"

using namespace Mavowing::Engine;
namespace fs = std::filesystem;

namespace {

// A fresh, empty folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "mavowing-prefs-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer. The
        // pointer it returns refers to that same buffer, and the name is copied into path before
        // pattern goes out of scope.
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // matters inside a destructor.
        fs::remove_all(path, ec);
    }
    std::string path;
};

// Binary mode keeps the bytes unchanged for exact comparison. A file that cannot be opened reads
// as "", the same as an empty one.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any earlier content. The stream closes when the function returns, so the bytes are in
// the file before the caller loads it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Sets an environment variable for the life of the object, then restores it.
class EnvOverride {
public:
    // A null value removes the variable for the object's life, which differs from setting it to
    // "".
    EnvOverride(const char* name_, const char* value) : name(name_) {
        // The old value is copied because the pointer from getenv may stop being valid once setenv
        // or unsetenv runs. The had flag tells a variable that was set to "" from one that was not
        // set, so the destructor restores either state.
        if (const char* old = std::getenv(name)) saved = old, had = true;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvOverride() {
        if (had) ::setenv(name, saved.c_str(), 1);
        else ::unsetenv(name);
    }

private:
    // Holds the pointer alone, so the name must outlive the object; the callers pass string
    // literals.
    const char* name;
    std::string saved;
    bool had = false;
};

} // namespace

TEST(Preferences, ValuesRoundTripThroughTheFileExactly) {
    TempFolder dir;
    const std::string korean = "마보 조종사_비행-준비 중 ✈ 𝄞"; // Hangul, a symbol, a 4-byte code point
    {
        Preferences p(dir.path);
        p.SetString("Pilot.Name", "마보");
        p.SetString("Motto", korean);
        p.SetString("Empty", "");
        p.SetInt("Pilot.Region", 7);
        p.SetInt("Min", INT_MIN);
        p.SetInt("Max", INT_MAX);
        // 0.1 has no exact binary form. Comparing without a tolerance after the reload requires
        // the file to carry enough digits to give back the same float.
        p.SetFloat("Tenth", 0.1f);
        p.SetFloat("Tiny", 1e-30f);
        // Close to the lowest finite float, about -3.4028e38, so a value rounded outwards too far
        // on the way would no longer fit.
        p.SetFloat("Huge", -3.4e38f);
        p.SetFloat("Whole", 2.0f);
        ASSERT_TRUE(p.Save());
        EXPECT_FALSE(p.Dirty());
    }
    Preferences q(dir.path);
    ASSERT_TRUE(q.Load());
    EXPECT_EQ(q.Count(), 10);
    EXPECT_EQ(q.GetString("Pilot.Name"), "마보");
    EXPECT_EQ(q.GetString("Motto"), korean);
    EXPECT_TRUE(q.HasKey("Empty"));
    // The default "x" would come back if the key were missing, so getting "" proves that the empty
    // string itself was stored.
    EXPECT_EQ(q.GetString("Empty", "x"), "");
    EXPECT_EQ(q.GetInt("Pilot.Region"), 7);
    EXPECT_EQ(q.GetInt("Min"), INT_MIN);
    EXPECT_EQ(q.GetInt("Max"), INT_MAX);
    EXPECT_EQ(q.GetFloat("Tenth"), 0.1f);
    EXPECT_EQ(q.GetFloat("Tiny"), 1e-30f);
    EXPECT_EQ(q.GetFloat("Huge"), -3.4e38f);
    // A float that happens to be whole stays a float (not an int) after the trip.
    EXPECT_EQ(q.GetFloat("Whole", -1.0f), 2.0f);
    // The types are strict in this direction too: asking for an int where a float is stored
    // returns the default and does not convert 2.0 to 2.
    EXPECT_EQ(q.GetInt("Whole", -1), -1);

    // The file is a plain JSON object holding the Korean text as UTF-8.
    nlohmann::json file = nlohmann::json::parse(ReadText(dir.path + "/preferences.json"));
    ASSERT_TRUE(file.is_object());
    EXPECT_EQ(file["Pilot.Name"].get<std::string>(), "마보");
    EXPECT_TRUE(file["Pilot.Region"].is_number_integer());
    // The JSON parser takes 2 as an integer and 2.0 as a float, so the writer must leave a decimal
    // point or an exponent in the text for the type to survive.
    EXPECT_TRUE(file["Whole"].is_number_float());
}

TEST(Preferences, TypesDefaultsAndDeletion) {
    TempFolder dir;
    Preferences p(dir.path);
    EXPECT_FALSE(p.HasKey("Dade.kills.v1"));
    EXPECT_EQ(p.GetInt("Dade.kills.v1", 5), 5);
    EXPECT_EQ(p.GetString("Pilot.Name", "마보"), "마보");

    p.SetInt("Dade.kills.v1", 9);
    EXPECT_EQ(p.GetFloat("Dade.kills.v1", -1.0f), -1.0f) << "an int is not read as a float";
    EXPECT_EQ(p.GetString("Dade.kills.v1", "none"), "none");
    p.SetString("Dade.kills.v1", "nine"); // another type replaces the value
    // The key now holds a string, so the int reader falls back to its default even though the key
    // once held 9.
    EXPECT_EQ(p.GetInt("Dade.kills.v1", -1), -1);
    EXPECT_EQ(p.GetString("Dade.kills.v1"), "nine");

    p.SetInt("Pilot.Option0", 3);
    p.SetInt("Pilot.Option1", 4);
    // This save puts Pilot.Option0 on the disk first. The delete and second save below then have
    // to remove it from the file, and not merely from memory.
    ASSERT_TRUE(p.Save());
    p.DeleteKey("Pilot.Option0");
    EXPECT_TRUE(p.Dirty());
    ASSERT_TRUE(p.Save());
    {
        Preferences q(dir.path);
        q.Load();
        EXPECT_FALSE(q.HasKey("Pilot.Option0"));
        EXPECT_EQ(q.GetInt("Pilot.Option1"), 4);
    }
    p.DeleteAll();
    ASSERT_TRUE(p.Save());
    Preferences r(dir.path);
    r.Load();
    EXPECT_EQ(r.Count(), 0);

    // Setting the value a key already holds is not a change.
    r.SetInt("Pilot.Region", 2);
    // Saving clears the dirty flag, so the check below depends on nothing but the repeated SetInt.
    ASSERT_TRUE(r.Save());
    r.SetInt("Pilot.Region", 2);
    EXPECT_FALSE(r.Dirty());
}

TEST(Preferences, DamagedFileIsMovedAsideWithOneWarning) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The array and the bare string are valid JSON, but the top level has to be an object, so they
    // count as damaged. In the last case 0xC3 announces a two-byte character and 0x28 cannot be
    // its second byte.
    const Case cases[] = {
        {"not JSON", "Pilot.Name=마보"},
        {"cut short", "{\"Pilot.Name\": \"마보\", \"Pilot.Reg"},
        {"empty file", ""},
        {"an array", "[1, 2, 3]"},
        {"a bare string", "\"마보\""},
        {"invalid UTF-8", "{\"Pilot.Name\": \"\xC3\x28\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string path = dir.path + "/preferences.json";
        // With .bad already taken, the newly damaged file has to go to .bad.1.
        WriteText(dir.path + "/preferences.json.bad", "an older damaged file");
        WriteText(path, c.text);

        Log::Capture capture;
        Preferences p(dir.path);
        EXPECT_FALSE(p.Load());
        EXPECT_EQ(p.Count(), 0);
        EXPECT_EQ(p.GetString("Pilot.Name", "마보"), "마보");
        // Fatal on purpose: the next line indexes the first captured message, which must exist.
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].level, Log::Level::Warning);
        EXPECT_TRUE(capture.Contains("moved aside"));

        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(ReadText(path + ".bad"), "an older damaged file") << "an earlier copy is never replaced";
        EXPECT_EQ(ReadText(path + ".bad.1"), c.text) << "the damaged bytes are kept for inspection";

        // The game goes on and its next save writes a good file.
        p.SetInt("Pilot.Region", 1);
        ASSERT_TRUE(p.Save());
        Preferences q(dir.path);
        EXPECT_TRUE(q.Load());
        EXPECT_EQ(q.GetInt("Pilot.Region"), 1);
    }
}

TEST(Preferences, EveryDamagedCopyIsKeptNumbered) {
    TempFolder dir;
    const std::string path = dir.path + "/preferences.json";
    WriteText(path + ".bad.1", "a copy from long ago"); // a gap: .bad is free, .bad.1 is taken
    // Each round takes the first free name. Round 0 gets .bad; round 1 finds .bad and .bad.1 taken
    // and gets .bad.2; rounds 2 and 3 get .bad.3 and .bad.4.
    for (int i = 0; i < 4; ++i) {
        WriteText(path, "damaged " + std::to_string(i));
        Log::Capture quiet;
        Preferences p(dir.path);
        EXPECT_FALSE(p.Load());
    }
    EXPECT_EQ(ReadText(path + ".bad"), "damaged 0");
    EXPECT_EQ(ReadText(path + ".bad.1"), "a copy from long ago");
    EXPECT_EQ(ReadText(path + ".bad.2"), "damaged 1");
    EXPECT_EQ(ReadText(path + ".bad.3"), "damaged 2");
    EXPECT_EQ(ReadText(path + ".bad.4"), "damaged 3");
}

TEST(Preferences, AFileThatCannotBeReadIsKeptAsideNotSavedOver) {
    // A folder where the file should be reads as EISDIR, even for root; a file without read
    // permission is the everyday case (root reads it anyway, so that half needs a normal user).
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*make)(const std::string& path);
        bool needsUser;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& path) {
             fs::create_directory(path);
             WriteText(path + "/inside", "kept");
         }, false},
        {"no read permission", [](const std::string& path) {
             WriteText(path, R"({"Pilot.Name": "마보"})");
             fs::permissions(path, fs::perms::none);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root ignores the permission bits and would read the file, so this one case is passed
        // over and the folder case still runs.
        if (c.needsUser && ::geteuid() == 0) continue;
        TempFolder dir;
        const std::string path = dir.path + "/preferences.json";
        c.make(path);
        Log::Capture capture;
        Preferences p(dir.path);
        EXPECT_FALSE(p.Load()) << "an unreadable file is not a missing one";
        EXPECT_TRUE(capture.Contains("cannot be read"));
        EXPECT_TRUE(capture.Contains("moved aside"));
        EXPECT_TRUE(fs::exists(path + ".bad"));
        p.SetInt("Pilot.Region", 2);
        EXPECT_TRUE(p.Save());
        EXPECT_TRUE(fs::exists(path + ".bad")) << "the save did not touch the kept copy";
        fs::permissions(path + ".bad", fs::perms::owner_all);
    }
}

TEST(Preferences, ValuesOfUnknownTypesAreDroppedAndTheRestKept) {
    TempFolder dir;
    WriteText(dir.path + "/preferences.json",
              R"({"Pilot.Name": "마보", "Pilot.Region": 3, "Sensitivity": 0.5,
                  "List": [1], "Nested": {"a": 1}, "Flag": true, "Nothing": null,
                  "TooBig": 5000000000, "TooSmall": -5000000000, "Overflow": 1e300})");
    Log::Capture capture;
    Preferences p(dir.path);
    EXPECT_TRUE(p.Load());
    // Ten keys go in and seven are dropped. 5000000000 and -5000000000 lie outside the int range
    // of about ±2147483647, and 1e300 is a finite double far above the largest float, about
    // 3.4e38.
    EXPECT_EQ(p.Count(), 3);
    EXPECT_EQ(p.GetString("Pilot.Name"), "마보");
    EXPECT_EQ(p.GetInt("Pilot.Region"), 3);
    EXPECT_EQ(p.GetFloat("Sensitivity"), 0.5f);
    for (const char* dropped : {"List", "Nested", "Flag", "Nothing", "TooBig", "TooSmall", "Overflow"}) {
        EXPECT_FALSE(p.HasKey(dropped)) << dropped;
        // The quotes are part of the search text, so the message must name the key in quotes, once
        // for each dropped key. The total of seven lines further down rules out other messages.
        EXPECT_EQ(capture.Count(std::string("\"") + dropped + "\""), 1) << dropped;
    }
    EXPECT_EQ(capture.Lines().size(), 7u);
    EXPECT_TRUE(fs::exists(dir.path + "/preferences.json")) << "a good file with odd values is not moved aside";
}

TEST(Preferences, RefusesWhatTheFileCannotHold) {
    TempFolder dir;
    Log::Capture capture;
    Preferences p(dir.path);
    EXPECT_FALSE(p.SetFloat("Gain", std::nanf("")));
    EXPECT_FALSE(p.SetFloat("Gain", INFINITY));
    // A refused value leaves no entry behind, not even a zero under that key.
    EXPECT_FALSE(p.HasKey("Gain"));
    EXPECT_EQ(capture.Count("non-finite"), 2);

    // Broken UTF-8 (a lone continuation byte, a cut 3-byte sequence, an overlong slash, a surrogate)
    // becomes U+FFFD, so the save still succeeds and reads back as stored.
    p.SetString("Pilot.Name", "a\x80" "b\xED\x95" "c\xC0\xAF" "d\xED\xA0\x80" "마");
    const std::string stored = p.GetString("Pilot.Name");
    // One U+FFFD stands for each bad byte, not for each bad sequence: one for the lone byte, two
    // for the cut sequence, two for the overlong slash and three for the surrogate, eight in all.
    EXPECT_EQ(stored, "a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFD마");
    ASSERT_TRUE(p.Save());
    Preferences q(dir.path);
    EXPECT_TRUE(q.Load());
    EXPECT_EQ(q.GetString("Pilot.Name"), stored);
}

TEST(Preferences, SaveFailureKeepsTheOldFileAndReportsIt) {
    TempFolder dir;
    WriteText(dir.path + "/blocker", "a file where the folder should be");
    Log::Capture capture;
    // A regular file sits where a parent folder is needed, so the folder cannot be created. This
    // fails for root as well, unlike a test built on permissions.
    Preferences p(dir.path + "/blocker/mavowing");
    p.SetInt("Pilot.Region", 4);
    EXPECT_FALSE(p.Save());
    EXPECT_TRUE(p.Dirty()) << "the change is still waiting to be written";
    EXPECT_TRUE(capture.Contains("cannot save"));
}

TEST(Preferences, SaveCreatesTheFolderAndLoadClearsStrayTemporaries) {
    TempFolder dir;
    // Neither config nor mavowing exists yet, so Save has to create both levels.
    const std::string folder = dir.path + "/config/mavowing";
    Preferences p(folder);
    p.SetString("Pilot.Name", "하늘");
    ASSERT_TRUE(p.Save());
    EXPECT_TRUE(fs::exists(folder + "/preferences.json"));

    // Half-written JSON under a temporary name. Load must delete it and still take its values from
    // preferences.json.
    WriteText(folder + "/preferences.json.tmp-Ab12Cd", "{\"half\": ");
    WriteText(folder + "/notes.txt", "not ours");
    Preferences q(folder);
    EXPECT_TRUE(q.Load());
    EXPECT_EQ(q.GetString("Pilot.Name"), "하늘");
    EXPECT_FALSE(fs::exists(folder + "/preferences.json.tmp-Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
}

TEST(Preferences, DefaultFolderFollowsTheSettings) {
    struct Case {
        const char* mavowingHome;
        const char* xdgConfig;
        const char* home;
        std::string expected;
    };
    // From the strongest to the weakest: MAVOWING_HOME is used as it stands, XDG_CONFIG_HOME gets
    // /mavowing added, and HOME gets /.config/mavowing. With none of them set the result is an
    // empty string.
    const Case cases[] = {
        {"/tmp/mh", "/tmp/xdg", "/home/p", "/tmp/mh"},
        {nullptr, "/tmp/xdg", "/home/p", "/tmp/xdg/mavowing"},
        {"", "/tmp/xdg", "/home/p", "/tmp/xdg/mavowing"}, // empty counts as unset
        {nullptr, nullptr, "/home/p", "/home/p/.config/mavowing"},
        {nullptr, "", "/home/p", "/home/p/.config/mavowing"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // The three overrides end with each pass of the loop, so every case starts from the real
        // environment and not from the case before it.
        EnvOverride a("MAVOWING_HOME", c.mavowingHome);
        EnvOverride b("XDG_CONFIG_HOME", c.xdgConfig);
        EnvOverride h("HOME", c.home);
        EXPECT_EQ(Preferences::DefaultFolder(), c.expected);
    }
}

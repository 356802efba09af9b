/*
 * Checks the small system services behind Platform: opening links, launch arguments, deep links,
 * quitting, the first-frame notice and the clipboard. Recording versions note what reached them,
 * so a test can compare that with what was asked; the desktop versions run against SDL or the log.
 * Tests that need SDL hold an SdlSession for as long as they use it, and Log::Capture counts the
 * messages a service writes. The last test swaps the process-wide current platform and puts the
 * null one back at its end.
 */
#include "engine/platform/DesktopPlatform.h"
#include "engine/platform/Platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL.h>

#include "engine/log/Log.h"

using namespace Mavowing::Engine;

namespace {

const std::string InviteKey = "Ab3_-xYz0123456789abcdefghijklmn"; // 32 characters
// Built from InviteKey, so it must stay below it: constants in one source file are initialised
// from top to bottom.
const std::string Invite = "mavowing://room/123456/" + InviteKey;

// SDL subsystems for one test, shut down afterwards.
class SdlSession {
public:
    explicit SdlSession(Uint32 flags) {
        // The hint has to come before the init call, because SDL picks its video driver when the
        // video subsystem starts. The offscreen driver needs no display.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        ok = SDL_InitSubSystem(flags) == 0;
        // Copied into a string at once, since a later SDL call may overwrite the message SDL
        // holds.
        if (!ok) error = SDL_GetError();
    }
    // SDL_Quit shuts down every subsystem, whoever started it, so two sessions must not overlap.
    // Declare objects that use SDL after the session, so that they are destroyed first.
    ~SdlSession() { SDL_Quit(); }
    bool ok = false;
    std::string error;
};

} // namespace

TEST(UrlOpener, OpensOnlyWebAndGameLinks) {
    struct Case {
        std::string url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/games/mavowing/room/#123456." + InviteKey, true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG/a?b=c&d=%ED%95%9C", true},
        {Invite, true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"mailto:pilot@example.org", false},
        {"https:example.org", false},            // no "//"
        {"https:///etc/passwd", false},          // no host
        {"https://", false},
        {"-https://example.org", false},         // would read as a switch
        {"https://example.org/a b", false},      // space
        {"https://example.org/\n--x", false},    // control character
        {"https://example.org/\"'$(x)`", false}, // quote and backtick
        {"https://example.org/한글", false},      // non-ASCII must be percent-encoded
        {"", false},
        {"https://example.org/" + std::string(3000, 'a'), false},
    };
    RecordingUrlOpener opener;
    std::vector<std::string> expected;
    Log::Capture capture;
    for (const Case& c : cases) {
        EXPECT_EQ(UrlOpener::IsOpenable(c.url), c.opens) << c.url;
        EXPECT_EQ(opener.Open(c.url), c.opens) << c.url;
        if (c.opens) expected.push_back(c.url);
    }
    EXPECT_EQ(opener.opened, expected) << "refused links never reach the system";
    // 18 links less the 4 that open gives 14 messages. Each link went through both IsOpenable and
    // Open, so the count also shows that only one of the two logs a refusal.
    EXPECT_EQ(capture.Count("refused a link"), static_cast<int>(std::size(cases) - expected.size()));
    EXPECT_FALSE(capture.Contains("passwd")) << "a refused link's text is not logged";

    // Now the link passes the checks and the opening itself fails, which gives false again but a
    // different message.
    opener.refuse = true;
    EXPECT_FALSE(opener.Open("https://example.org"));
    EXPECT_TRUE(capture.Contains("could not open"));

    // The desktop opener applies the same checks before SDL is asked anything.
    DesktopUrlOpener desktop;
    EXPECT_FALSE(desktop.Open("file:///etc/passwd"));
}

TEST(LaunchArguments, SwitchesAndTheLaunchLink) {
    const char* argv[] = {"mavowing", "--windowed", "-mavo-course-preview", Invite.c_str(), "mavowing://second", nullptr};
    // The count of 5 leaves out the closing nullptr, so All() holds exactly the five strings,
    // program name included.
    LaunchArguments args = LaunchArguments::FromMain(5, argv);
    ASSERT_EQ(args.All().size(), 5u);
    EXPECT_EQ(args.All()[0], "mavowing");
    EXPECT_TRUE(args.Has("-mavo-course-preview"));
    // A switch must match as a whole: this one is only the beginning of an argument that is
    // present.
    EXPECT_FALSE(args.Has("-mavo-course"));
    EXPECT_FALSE(args.Has("mavowing")) << "the program's name is not an argument";
    EXPECT_EQ(args.LaunchLink(), Invite) << "the first game link wins";

    struct Case {
        std::vector<std::string> all;
        std::string link;
    };
    // A bare scheme with nothing after it is no link. The scheme matches in any letter case, yet
    // the link comes back as it was written. An empty list, without even a program name, must also
    // be accepted.
    const Case cases[] = {
        {{"mavowing"}, ""},
        {{"mavowing://room/1/2"}, ""}, // argv[0] is the program, never a link
        {{"mavowing", "mavowing://"}, ""},
        {{"mavowing", "https://example.org", "MAVOWING://room/654321/x"}, "MAVOWING://room/654321/x"},
        {{"mavowing", "--room-host", "mavowing.example"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LaunchArguments(c.all).LaunchLink(), c.link);

    // On the desktop the launch link is what the deep links start with.
    const char* invoked[] = {"mavowing", Invite.c_str()};
    DesktopPlatform desktop(2, invoked);
    EXPECT_EQ(desktop.deepLinks.LaunchLink(), Invite);
}

TEST(DeepLinks, ActivationsReachSubscribersInOrder) {
    DeepLinks links;
    links.SetLaunchLink(Invite);
    std::vector<std::string> heard;
    int first = links.Subscribe([&](const std::string& url) { heard.push_back("first " + url); });
    int second = links.Subscribe([&](const std::string& url) { heard.push_back("second " + url); });
    EXPECT_GT(first, 0);
    EXPECT_NE(first, second);
    // 0 is the token for "not subscribed", which is why real tokens are expected to be above 0.
    EXPECT_EQ(links.Subscribe(nullptr), 0);

    links.Activate("mavowing://room/222222/x");
    EXPECT_EQ(heard, (std::vector<std::string>{"first mavowing://room/222222/x", "second mavowing://room/222222/x"}));
    EXPECT_EQ(links.LaunchLink(), Invite) << "an activation does not replace the launch link";

    heard.clear();
    links.Unsubscribe(first);
    links.Unsubscribe(first); // spent token
    links.Unsubscribe(999);   // unknown token
    // Any text is passed on as it is: Activate does not check that it is a game link.
    links.Activate("b");
    EXPECT_EQ(heard, (std::vector<std::string>{"second b"}));
    EXPECT_EQ(links.SubscriberCount(), 1);
}

TEST(DeepLinks, HandlersMayChangeTheSubscriptionsWhileHearingALink) {
    DeepLinks links;
    std::vector<std::string> heard;
    // Both tokens are captured by reference, because they get their values only when Subscribe
    // returns, after the first handler has been built. They are set by the time a link is
    // activated.
    int self = 0, victim = 0;
    // The first handler unsubscribes itself and the third, and subscribes a newcomer.
    self = links.Subscribe([&](const std::string& url) {
        heard.push_back("self " + url);
        // The handler drops itself and then goes on using its captures, so DeepLinks must keep a
        // running handler alive until it returns.
        links.Unsubscribe(self);
        links.Unsubscribe(victim);
        links.Subscribe([&](const std::string& u) { heard.push_back("newcomer " + u); });
    });
    links.Subscribe([&](const std::string& url) { heard.push_back("bystander " + url); });
    victim = links.Subscribe([&](const std::string& url) { heard.push_back("victim " + url); });

    links.Activate("1");
    // Changes made during a round count at once for removals but not for additions: the third
    // handler is silent although it was subscribed when the round began, and the newcomer waits
    // for the next link.
    EXPECT_EQ(heard, (std::vector<std::string>{"self 1", "bystander 1"}));
    heard.clear();
    links.Activate("2");
    EXPECT_EQ(heard, (std::vector<std::string>{"bystander 2", "newcomer 2"}));
    // Four were subscribed in all and two removed. The newcomer was added once, since the handler
    // that adds it ran only for the first link.
    EXPECT_EQ(links.SubscriberCount(), 2);
}

TEST(AppQuit, TheRequestIsDeliveredOnce) {
    RecordingQuit recording;
    EXPECT_FALSE(recording.QuitRequested());
    recording.RequestQuit();
    recording.RequestQuit();
    EXPECT_TRUE(recording.QuitRequested());
    EXPECT_EQ(recording.delivered, 1);

    int calls = 0;
    DesktopQuit withHandler;
    withHandler.handler = [&] { ++calls; };
    withHandler.RequestQuit();
    withHandler.RequestQuit();
    EXPECT_EQ(calls, 1);

    // Without a handler the desktop posts a quit event for the app's event loop.
    SdlSession sdl(SDL_INIT_EVENTS);
    ASSERT_TRUE(sdl.ok) << sdl.error;
    // Empties the queue first, so that a quit event found below can only come from RequestQuit.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    DesktopQuit viaEvent;
    viaEvent.RequestQuit();
    SDL_Event e;
    bool sawQuit = false;
    while (SDL_PollEvent(&e)) sawQuit |= e.type == SDL_QUIT;
    EXPECT_TRUE(sawQuit);
}

TEST(FirstFrameNotice, TheDesktopLogsItOnce) {
    Log::Capture capture;
    DesktopFirstFrame notice;
    EXPECT_FALSE(notice.Sent());
    // Notify may be called on every frame; only the first call writes the log line.
    for (int frame = 0; frame < 3; ++frame) notice.Notify();
    EXPECT_TRUE(notice.Sent());
    EXPECT_EQ(capture.Count("first frame rendered"), 1);
}

TEST(Clipboard, DesktopClipboardRoundTripsKoreanText) {
    {
        // Before the app starts the video subsystem there is no clipboard to talk to.
        DesktopClipboard none;
        EXPECT_FALSE(none.SetText("x"));
        EXPECT_EQ(none.GetText(), "");
        EXPECT_FALSE(none.HasText());
    }
    SdlSession sdl(SDL_INIT_VIDEO);
    ASSERT_TRUE(sdl.ok) << sdl.error;
    DesktopClipboard clipboard;
    const std::string link = "https://example.org/games/mavowing/room/#123456." + InviteKey + " 초대 링크";
    // The text mixes an ASCII link with Korean, so the comparison below fails if any UTF-8 byte is
    // lost or changed on the way.
    ASSERT_TRUE(clipboard.SetText(link));
    EXPECT_TRUE(clipboard.HasText());
    EXPECT_EQ(clipboard.GetText(), link);
    ASSERT_TRUE(clipboard.SetText(""));
    EXPECT_EQ(clipboard.GetText(), "");
}

TEST(Platform, CurrentIsTheNullPlatformUntilOneIsInstalled) {
    const Platform& before = Platform::Current();
    ASSERT_TRUE(before.Complete());
    // The null services work and can be asked anything.
    EXPECT_TRUE(before.clipboard->SetText("마보"));
    EXPECT_EQ(before.clipboard->GetText(), "마보");
    EXPECT_EQ(before.haptics->Pulse(20, 82), PulseResult::Pulsed);
    before.firstFrame->Notify();

    RecordingPlatform test(LaunchArguments({"mavowing", Invite}));
    EXPECT_EQ(test.deepLinks.LaunchLink(), Invite);
    Platform partial = test.View();
    // Only this copy loses a service; the view taken again further down is complete.
    partial.haptics = nullptr;
    Log::Capture capture;
    EXPECT_FALSE(Platform::Install(partial));
    EXPECT_TRUE(capture.Contains("missing services"));
    EXPECT_EQ(Platform::Current().clipboard, before.clipboard);

    // From here until the null platform is back, the checks are EXPECT and not ASSERT: a failed
    // ASSERT would leave the test at once and skip the restoring step.
    ASSERT_TRUE(Platform::Install(test.View()));
    Platform::Current().links->Open("https://example.org");
    Platform::Current().quit->RequestQuit();
    EXPECT_EQ(test.links.opened, std::vector<std::string>{"https://example.org"});
    EXPECT_TRUE(test.quit.QuitRequested());
    // The installed view points to services owned by the local recording platform, which ends with
    // this test. Without this step later tests would reach destroyed objects.
    ASSERT_TRUE(Platform::Install(Platform::Null()));
    EXPECT_EQ(Platform::Current().clipboard, before.clipboard);
}

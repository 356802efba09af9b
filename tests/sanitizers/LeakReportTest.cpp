// Under LeakSanitizer, the suppressions hide what the GL driver never frees and nothing of ours:
// a child process opens and closes a real GL context (so the driver leaks as it always does),
// leaks one block from our code on purpose, and exits. Its report must name exactly that block.
// Without AddressSanitizer there is nothing to check, and no test.

#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define MAVOWING_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAVOWING_HAS_LSAN 1
#endif
#endif

namespace {

constexpr const char* ChildVariable = "MAVOWING_LEAK_ON_PURPOSE";
constexpr int LeakBytes = 4242;

void* volatile kept = nullptr;

__attribute__((noinline)) void LeakOnPurpose() {
    kept = new char[LeakBytes];
    kept = nullptr; // the only pointer to it is gone
}

// The child's work, done before any test runs when the variable is set: a GL context made, used
// and destroyed, then our leak, then exit (where LeakSanitizer reports).
struct Child {
    Child() {
        if (!std::getenv(ChildVariable)) return;
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) Fail("SDL_Init");
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1); // a multisampled screen, as the game asks for
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
        SDL_Window* window = SDL_CreateWindow("leak", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) Fail("SDL_CreateWindow");
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context) Fail("SDL_GL_CreateContext");
        using ClearFn = void (*)(unsigned int);
        auto clear = reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"));
        if (!clear) Fail("glClear");
        for (int size : {64, 96}) {
            SDL_SetWindowSize(window, size, size - 16);
            clear(0x00004000); // GL_COLOR_BUFFER_BIT
            SDL_GL_SwapWindow(window);
        }
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_Quit(); // the driver is released here, before the leak report at exit
        LeakOnPurpose();
        std::printf("child done\n");
        std::exit(0);
    }
    [[noreturn]] static void Fail(const char* what) {
        std::printf("child failed: %s: %s\n", what, SDL_GetError());
        std::exit(0); // no "child done": the parent fails
    }
} child;

// Only built with AddressSanitizer: elsewhere there is no report to read.
#ifdef MAVOWING_HAS_LSAN
TEST(LeakReport, LeaksOfOursAreReportedAndTheDriversAreNot) {
    const std::string command =
        std::string(ChildVariable) + "=1 /proc/" + std::to_string(::getpid()) + "/exe 2>&1";
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, child);
    std::string output;
    std::array<char, 4096> buffer{};
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), child)) > 0;) output.append(buffer.data(), n);
    const int status = ::pclose(child);
    EXPECT_NE(0, status) << "a leak fails the program";
    EXPECT_NE(std::string::npos, output.find("child done")) << output;
    EXPECT_NE(std::string::npos, output.find("LeakOnPurpose")) << output;
    // Exactly our block: every leak of the driver was suppressed.
    EXPECT_NE(std::string::npos,
              output.find("SUMMARY: AddressSanitizer: " + std::to_string(LeakBytes) + " byte(s) leaked in 1 allocation(s)."))
        << output;
}
#endif

} // namespace

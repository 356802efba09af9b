/*
 * Turns the argument list into a CommandLine in one pass from left to right. The first bad switch
 * clears ok and stores its message, but parsing goes on, so callers must check ok before using the
 * other fields. Arguments not recognised here collect in passthrough in their original order, and
 * Has and UnknownSwitches work on that list alone. switchesChecked records how many of them came
 * before a lone "--", which is where UnknownSwitches stops.
 */
#include "engine/app/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace Mavowing::Engine {

namespace {

// A whole string as a finite number.
bool ParseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The end pointer must reach the end of the text, which refuses "1.5s". errno catches values
    // out of range such as 1e999, and isfinite turns away "inf" and "nan", which strtod accepts.
    // On failure out keeps its value.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool ParseSize(const std::string& text, int& w, int& h) {
    // Splits at the first x, so in "800x600x2" the second one lands in the height and fails the
    // digit test.
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    std::string a = text.substr(0, x), b = text.substr(x + 1);
    auto whole = [](const std::string& s, int& out) {
        // Six digits always fit an int, so atoi cannot overflow; the range check then refuses a
        // value such as 999999. Signs and spaces fail the digit test.
        if (s.empty() || s.size() > 6) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        out = std::atoi(s.c_str());
        return out >= 1 && out <= 16384;
    };
    return whole(a, w) && whole(b, h);
}

} // namespace

CommandLine CommandLine::Parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // A null entry becomes an empty string, since a std::string cannot be built from a null
    // pointer.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return Parse(args);
}

CommandLine CommandLine::Parse(const std::vector<std::string>& args) {
    CommandLine c;
    auto fail = [&c](std::string message) {
        // Later errors leave the first message in place, so the user reads about the earliest
        // mistake.
        if (c.ok) {
            c.ok = false;
            c.error = std::move(message);
        }
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // Everything after a lone "--" belongs to the game, unchecked.
            c.switchesChecked = c.passthrough.size();
            // The count above is taken before this append: "a -- b" gives a count of 1 and a
            // passthrough of a and b. The "--" itself is dropped.
            c.passthrough.insert(c.passthrough.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        std::string name = arg, inlineValue;
        bool hasInline = false;
        // Only arguments that start with "--" are split, at their first '=': "--size=800x600"
        // becomes the name "--size" and the value "800x600".
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
                hasInline = true;
            }
        }
        // Lists the switches that take a value. A new one needs an entry here as well as its own
        // branch below; without the entry it would go to passthrough.
        auto known = [](const std::string& n) {
            return n == "--size" || n == "--screenshot" || n == "--quit-after" || n == "--fixed-step" ||
                   n == "--safe-area" || n == "--draw-every";
        };
        // The value of a switch that takes one: after '=' or the next argument.
        auto value = [&](std::string& out) {
            // The inline value may be empty, as in "--size="; each switch's own check then refuses
            // it.
            if (hasInline) {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                fail(name + " needs a value");
                return false;
            }
            // Takes the next argument whatever it looks like and moves the loop past it: "--size
            // --headless" reads "--headless" as the size and reports an error.
            out = args[++i];
            return true;
        };
        const bool flag = name == "--help" || name == "-h" || name == "--version" || name == "--windowed" ||
                          name == "--fullscreen" || name == "--headless";
        if (flag && hasInline) {
            // "--headless=1" must not quietly open a window: a switch without a value refuses one.
            fail(name + " takes no value, not \"" + arg + "\"");
        } else if (!hasInline && (name == "--help" || name == "-h")) {
            c.help = true;
        } else if (!hasInline && name == "--version") {
            c.version = true;
        } else if (!hasInline && name == "--windowed") {
            c.fullscreen = 0;
        } else if (!hasInline && name == "--fullscreen") {
            c.fullscreen = 1;
        } else if (!hasInline && name == "--headless") {
            c.headless = true;
        } else if (known(name)) {
            std::string v;
            // The error is already recorded, and as this was the last argument, the loop ends
            // here.
            if (!value(v)) continue;
            if (name == "--size") {
                if (!ParseSize(v, c.width, c.height)) fail("--size wants WIDTHxHEIGHT in pixels (1 to 16384), not \"" + v + "\"");
            } else if (name == "--screenshot") {
                // The last '@' splits, so a path may hold '@' itself.
                size_t at = v.rfind('@');
                double seconds = 0;
                if (at == std::string::npos || at == 0 || !ParseNumber(v.substr(at + 1), seconds) || seconds < 0) {
                    fail("--screenshot wants PATH@SECONDS (seconds >= 0), not \"" + v + "\"");
                } else {
                    c.screenshots.push_back({v.substr(0, at), seconds});
                }
            } else if (name == "--quit-after") {
                double seconds = 0;
                if (!ParseNumber(v, seconds) || seconds < 0) fail("--quit-after wants seconds >= 0, not \"" + v + "\"");
                else c.quitAfter = seconds;
            } else if (name == "--draw-every") {
                double n = 0;
                // The range is tested before the cast, because casting a double that does not fit
                // an int is undefined. 2.5 casts to 2, differs and is refused.
                if (!ParseNumber(v, n) || n < 1 || n > MaxDrawEvery || n != static_cast<int>(n))
                    fail("--draw-every wants a whole number 1 to " + std::to_string(MaxDrawEvery) + ", not \"" + v + "\"");
                else c.drawEvery = static_cast<int>(n);
            } else if (name == "--safe-area") {
                // Four pixel insets L,T,R,B, each a whole number 0 to 16384.
                int parts[4] = {0, 0, 0, 0};
                int n = 0;
                size_t start = 0;
                bool good = true, ended = false;
                // Exactly four parts must end with the text. "1,2,3" ends with n at 3; "1,2,3,4,5"
                // leaves the loop at n 4 with a comma still found, so ended stays false. Both are
                // refused.
                while (good && n < 4) {
                    const size_t comma = v.find(',', start);
                    const std::string part = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    double number = 0;
                    good = !part.empty() && ParseNumber(part, number) && number >= 0 && number <= 16384 &&
                           number == static_cast<int>(number);
                    if (good) parts[n++] = static_cast<int>(number);
                    if (comma == std::string::npos) {
                        ended = true;
                        break;
                    }
                    start = comma + 1;
                }
                if (!good || n != 4 || !ended) {
                    fail("--safe-area wants four pixel insets L,T,R,B, not \"" + v + "\"");
                } else {
                    c.safeArea = true;
                    // Copied only once all four parts are good, so a bad list leaves the insets at
                    // 0.
                    c.safeLeft = parts[0], c.safeTop = parts[1], c.safeRight = parts[2], c.safeBottom = parts[3];
                }
            } else if (name == "--fixed-step") {
                double hz = 0;
                // Both limits are themselves allowed. The message spells them out, so it has to
                // change along with the constants.
                if (!ParseNumber(v, hz) || hz < MinFixedStepHz || hz > MaxFixedStepHz)
                    fail("--fixed-step wants frames per second from 1 to 10000, not \"" + v + "\"");
                else c.fixedStepHz = hz;
            }
        } else {
            // Pushes arg, not name, so the game receives "--name=value" in one piece.
            c.passthrough.push_back(arg);
        }
    }
    // Still npos means no lone "--" was seen, so the whole passthrough list counts as checked.
    if (c.switchesChecked == std::string::npos) c.switchesChecked = c.passthrough.size();
    return c;
}

std::vector<std::string> CommandLine::UnknownSwitches(std::span<const char* const> gameSwitches) const {
    std::vector<std::string> unknown;
    // The second bound matters for a CommandLine that Parse did not fill, where switchesChecked is
    // still npos.
    for (size_t i = 0; i < switchesChecked && i < passthrough.size(); ++i) {
        const std::string& a = passthrough[i];
        if (a.size() < 2 || a[0] != '-') continue; // a value or a plain word
        // A flag must match whole ("--engine-demo=1" is not the demo); a name ending in '=' takes a
        // value, given after '=' or as the next argument.
        const std::string name = a.substr(0, a.find('='));
        bool known = false;
        for (const char* s : gameSwitches) {
            if (!s) continue;
            const std::string_view known_(s);
            // For the game switch "--room-host=", the argument "--room-host=abc" matches by prefix
            // and "--room-host" by its name without the '=', while "--room-hosts" matches neither.
            // The size test keeps a bare "=" from counting as a switch name.
            if (a == known_) known = true;
            else if (known_.size() > 1 && known_.back() == '=' && (a.rfind(known_, 0) == 0 || name == known_.substr(0, known_.size() - 1)))
                known = true;
        }
        // Keeps the argument as typed, value included, so a warning can quote it.
        if (!known) unknown.push_back(a);
    }
    return unknown;
}

// Compares whole arguments, so "--name=1" does not satisfy "--name". Unlike UnknownSwitches, it
// also looks at what followed a lone "--".
bool CommandLine::Has(const std::string& gameSwitch) const {
    for (const std::string& a : passthrough)
        if (a == gameSwitch) return true;
    return false;
}

// Written by hand and not derived from Parse, so a new switch or a changed limit has to be entered
// here too.
std::string CommandLine::Usage(const std::string& program) {
    return "Usage: " + program + " [options] [game options]\n"
           "\n"
           "  --help                   show this help and exit\n"
           "  --version                show the version and exit\n"
           "  --windowed               run in a window\n"
           "  --fullscreen             run full screen\n"
           "  --size WxH               window size in pixels, e.g. 1280x720\n"
           "  --headless               run without a display (no window, no picture, no sound)\n"
           "  --screenshot PATH@SEC    write a PNG of the frame at SEC seconds (repeatable)\n"
           "  --quit-after SEC         quit after SEC seconds\n"
           "  --fixed-step HZ          advance every clock by exactly 1/HZ per frame (1 to 10000)\n"
           "  --safe-area L,T,R,B      keep the interface out of these pixel insets (a phone's notch)\n"
           "  --draw-every N           draw one frame in N; the others run unseen (screenshots are drawn)\n"
           "\n"
           "Other options are passed to the game.\n";
}

} // namespace Mavowing::Engine

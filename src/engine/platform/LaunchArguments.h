#pragma once
// The process's command-line arguments, as the program received them (the program's name first).

#include <string>
#include <string_view>
#include <vector>

namespace Mavowing::Engine {

class LaunchArguments {
public:
    LaunchArguments() = default;
    explicit LaunchArguments(std::vector<std::string> all_) : all(std::move(all_)) {}
    static LaunchArguments FromMain(int argc, const char* const* argv);

    const std::vector<std::string>& All() const { return all; } // argv[0] included
    // Some argument after the program's name equals `argument` exactly.
    bool Has(std::string_view argument) const;
    // The first argument after the program's name that is a game link ("mavowing://...", any letter
    // case in the scheme): on the desktop, a link the system launched the game with. Empty when none.
    std::string LaunchLink() const;

private:
    std::vector<std::string> all; // argv, in order
};

} // namespace Mavowing::Engine

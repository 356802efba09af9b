/*
 * Copies the process's arguments into strings and searches them, skipping element 0, the program's
 * name, in each search.
 */
#include "engine/platform/LaunchArguments.h"

#include <cctype>

namespace Mavowing::Engine {

LaunchArguments LaunchArguments::FromMain(int argc, const char* const* argv) {
    std::vector<std::string> all;
    for (int i = 0; i < argc && argv; ++i) {
        if (argv[i]) all.emplace_back(argv[i]);
    }
    return LaunchArguments(std::move(all));
}

bool LaunchArguments::Has(std::string_view argument) const {
    for (size_t i = 1; i < all.size(); ++i) {
        if (all[i] == argument) return true;
    }
    return false;
}

std::string LaunchArguments::LaunchLink() const {
    static constexpr std::string_view Scheme = "mavowing://";
    for (size_t i = 1; i < all.size(); ++i) {
        const std::string& a = all[i];
        if (a.size() <= Scheme.size()) continue;
        bool match = true;
        for (size_t k = 0; k < Scheme.size() && match; ++k) {
            match = std::tolower(static_cast<unsigned char>(a[k])) == Scheme[k];
        }
        if (match) return a;
    }
    return {};
}

} // namespace Mavowing::Engine

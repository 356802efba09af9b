#pragma once
// The room service's log: one JSON object per line on standard error, with the time, the level,
// the event's name and its fields. Nothing secret (tokens, keys, passwords, request bodies) is
// ever passed here.

#include <string>
#include <utility>
#include <vector>

namespace Mavowing::Rooms::Log {

using Fields = std::vector<std::pair<std::string, std::string>>;

void Event(const char* name, const Fields& fields = {}, bool warning = false);
// Where lines go (tests capture them); null restores standard error.
void SetSink(void (*sink)(const std::string& line));
// Silences the log (fuzzers and benchmarks).
void Quiet(bool quiet);

} // namespace Mavowing::Rooms::Log

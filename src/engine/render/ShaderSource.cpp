#include "engine/render/ShaderSource.h"

namespace Mavowing::Engine {

namespace {

std::string_view TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    return s.substr(i);
}

// Whether the line starts with the directive or keyword `word` followed by a space or its end.
bool StartsWithWord(std::string_view line, std::string_view word) {
    if (line.substr(0, word.size()) != word) return false;
    return line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t';
}

// "#version" may be written "# version".
bool IsVersionLine(std::string_view line) {
    if (line.empty() || line[0] != '#') return false;
    return StartsWithWord(TrimLeft(line.substr(1)), "version");
}

} // namespace

std::string PrepareShaderSource(std::string_view source, ShaderDialect dialect) {
    const std::string_view header = dialect == ShaderDialect::Es300 ? "#version 300 es" : "#version 330 core";
    std::string out;
    out.reserve(source.size() + 48);

    bool versionSeen = false;
    bool firstCodeLine = true; // the version line must come before any other code
    size_t start = 0;
    while (start <= source.size()) {
        size_t end = source.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = source.size();
        std::string_view line = source.substr(start, end - start);
        std::string_view code = TrimLeft(line);
        const bool comment = code.size() >= 2 && code[0] == '/' && code[1] == '/';
        const bool isCode = !code.empty() && !comment;

        if (!versionSeen && firstCodeLine && IsVersionLine(code)) {
            out += header;
            versionSeen = true;
        } else if (dialect == ShaderDialect::Core330 && StartsWithWord(code, "precision")) {
            // Kept as an empty line so the numbering stays the author's.
        } else {
            if (firstCodeLine && isCode && !versionSeen) {
                // No version line: put ours in front and restore the numbering.
                out.insert(0, std::string(header) + "\n#line 1\n");
                versionSeen = true;
            }
            out += line;
        }
        if (isCode) firstCodeLine = false;
        if (last) break;
        out += '\n';
        start = end + 1;
    }
    if (!versionSeen) out.insert(0, std::string(header) + "\n#line 1\n");
    return out;
}

} // namespace Mavowing::Engine

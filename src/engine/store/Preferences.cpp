#include "engine/store/Preferences.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/log/Log.h"

namespace Mavowing::Engine {

namespace {
void (*savedHook)() = nullptr; // see Preferences::SetSavedHook
}


namespace {

constexpr const char* TempInfix = ".tmp-"; // temporary files are FileName + TempInfix + 6 chars
constexpr const char* BadSuffix = ".bad";  // where a damaged file is moved

const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// Reads a whole file. 0: read; ENOENT: missing; other errno: unreadable.
int ReadFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    out.clear();
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

// Moves a damaged or unreadable file out of the way without ever replacing an earlier copy: the
// first free name of path.bad, path.bad.1, path.bad.2, ... Returns that name, or empty (errno set)
// when the file could not be moved.
std::string MoveAside(const std::string& path) {
    for (int n = 0; n < 100000; ++n) {
        const std::string aside = path + BadSuffix + (n == 0 ? std::string() : "." + std::to_string(n));
        // A hard link cannot replace anything; it fails for folders and on file systems without
        // links, where a rename to a name seen free does the job.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
            return aside;
        }
        if (errno == EEXIST) continue;
        struct stat st;
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (std::rename(path.c_str(), aside.c_str()) == 0) return aside;
        return {};
    }
    errno = EEXIST;
    return {};
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

Preferences::Preferences(std::string folder_) : folder(folder_.empty() ? std::string(".") : std::move(folder_)) {}

Preferences& Preferences::Main() {
    static Preferences* store = [] {
        std::string dir = DefaultFolder();
        if (dir.empty()) {
            Log::Warn("Preferences: no home folder (HOME, XDG_CONFIG_HOME and MAVOWING_HOME unset); "
                      "using the current folder");
        }
        // An empty folder means the current one (see the constructor).
        auto* p = new Preferences(dir);
        p->Load();
        return p;
    }();
    return *store;
}

std::string Preferences::DefaultFolder() {
    if (const char* home = Env("MAVOWING_HOME")) return home;
    if (const char* config = Env("XDG_CONFIG_HOME")) return std::string(config) + "/mavowing";
    if (const char* home = Env("HOME")) return std::string(home) + "/.config/mavowing";
    return {};
}

std::string Preferences::Path() const { return folder + "/" + FileName; }

void Preferences::RemoveStaleTemporaries() const {
    // Left behind only by a save that was cut short (the process died between creating and
    // renaming the temporary file); never read.
    const std::string prefix = std::string(FileName) + TempInfix;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code removeError;
            std::filesystem::remove(it->path(), removeError);
        }
    }
}

bool Preferences::Load() {
    values.clear();
    dirty = false;
    saveBlocked = false;
    RemoveStaleTemporaries();

    const std::string path = Path();
    std::string text;
    int error = ReadFile(path, text);
    if (error == ENOENT) return true; // only a missing file means the defaults, silently
    const char* damage = nullptr;
    if (error == 0 && Parse(text, path, &damage)) return true;

    // Damaged, or there but unreadable (no permission, an I/O error, a folder): either way the
    // file may hold the player's values, so it is kept aside before any save can replace it.
    std::string why = error != 0 ? std::string("cannot be read: ") + std::strerror(error) : std::string(damage);
    const std::string aside = MoveAside(path);
    if (!aside.empty()) {
        Log::Warn("Preferences: %s %s; moved aside to %s, using the defaults", path.c_str(),
                  error != 0 ? why.c_str() : ("is damaged (" + why + ")").c_str(), aside.c_str());
    } else {
        // It stays where it is, and no save goes over it until a later Load gets past it.
        saveBlocked = true;
        Log::Warn("Preferences: %s %s and could not be moved aside (%s); using the defaults and not saving over it",
                  path.c_str(), error != 0 ? why.c_str() : ("is damaged (" + why + ")").c_str(), std::strerror(errno));
    }
    return false;
}

bool Preferences::Parse(std::string_view text, std::string_view origin, const char** damage) {
    values.clear();
    dirty = false;
    nlohmann::json root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    const char* why = nullptr;
    if (root.is_discarded()) why = "not valid JSON";
    else if (!root.is_object()) why = "not a JSON object";
    if (why) {
        if (damage) *damage = why;
        return false;
    }

    for (auto it = root.begin(); it != root.end(); ++it) {
        const nlohmann::json& v = it.value();
        const char* kind = nullptr; // set when the value is dropped
        if (v.is_number_integer()) {
            // Both signed and unsigned JSON integers; the store holds 32-bit ints.
            bool fits = v.is_number_unsigned()
                            ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                            : (v.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                               v.get<std::int64_t>() <= std::numeric_limits<int>::max());
            if (fits) values.emplace(it.key(), static_cast<int>(v.get<std::int64_t>()));
            else kind = "an integer outside 32 bits";
        } else if (v.is_number_float()) {
            float f = static_cast<float>(v.get<double>());
            if (std::isfinite(f)) values.emplace(it.key(), f);
            else kind = "a number outside the float range";
        } else if (v.is_string()) {
            values.emplace(it.key(), v.get<std::string>());
        } else {
            kind = v.type_name();
        }
        if (kind) {
            Log::Warn("Preferences: dropped \"%s\" from %s: %s is not an int, float or string", it.key().c_str(),
                      std::string(origin).c_str(), kind);
        }
    }
    return true;
}

bool Preferences::Save() {
    if (!dirty) return true;
    if (saveBlocked) {
        Log::Warn("Preferences: not saving over %s, which could not be read or moved aside", Path().c_str());
        return false;
    }
    const std::string text = Serialize();

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    const std::string path = Path();
    std::string temp = path + TempInfix + "XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        Log::Warn("Preferences: cannot save %s: cannot create a temporary file (%s)", path.c_str(),
                  std::strerror(errno));
        return false;
    }
    const char* failed = nullptr;
    if (!WriteAll(fd, text.data(), text.size())) failed = "write";
    else if (::fsync(fd) != 0) failed = "fsync";
    int error = errno;
    if (::close(fd) != 0 && !failed) {
        failed = "close";
        error = errno;
    }
    if (!failed && std::rename(temp.c_str(), path.c_str()) != 0) {
        failed = "rename";
        error = errno;
    }
    if (failed) {
        ::unlink(temp.c_str());
        Log::Warn("Preferences: cannot save %s: %s failed (%s); the old file stays", path.c_str(), failed,
                  std::strerror(error));
        return false;
    }
    // The rename is durable only once the folder's entry is on disk.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    dirty = false;
    if (savedHook) savedHook();
    return true;
}

void Preferences::SetSavedHook(void (*hook)()) { savedHook = hook; }

std::string Preferences::Serialize() const {
    nlohmann::json root = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        if (const int* i = std::get_if<int>(&value)) root[key] = *i;
        else if (const float* f = std::get_if<float>(&value)) root[key] = static_cast<double>(*f);
        else root[key] = std::get<std::string>(value);
    }
    // Strings are sanitised when set; the replacing handler only guards keys, so dump never throws.
    std::string text = root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    return text;
}

const Preferences::Value* Preferences::Find(std::string_view key) const {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
}

void Preferences::Put(std::string_view key, Value value) {
    auto it = values.find(key);
    if (it == values.end()) {
        values.emplace(std::string(key), std::move(value));
        dirty = true;
    } else if (it->second != value) {
        it->second = std::move(value);
        dirty = true;
    }
}

int Preferences::GetInt(std::string_view key, int defaultValue) const {
    const Value* v = Find(key);
    const int* i = v ? std::get_if<int>(v) : nullptr;
    return i ? *i : defaultValue;
}

float Preferences::GetFloat(std::string_view key, float defaultValue) const {
    const Value* v = Find(key);
    const float* f = v ? std::get_if<float>(v) : nullptr;
    return f ? *f : defaultValue;
}

std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) const {
    const Value* v = Find(key);
    const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
    return s ? *s : std::string(defaultValue);
}

void Preferences::SetInt(std::string_view key, int value) { Put(key, value); }

bool Preferences::SetFloat(std::string_view key, float value) {
    if (!std::isfinite(value)) {
        Log::Warn("Preferences: refused a non-finite float for \"%.*s\"", static_cast<int>(key.size()), key.data());
        return false;
    }
    Put(key, value);
    return true;
}

void Preferences::SetString(std::string_view key, std::string_view value) { Put(key, SanitizeUtf8(value)); }

bool Preferences::HasKey(std::string_view key) const { return Find(key) != nullptr; }

void Preferences::DeleteKey(std::string_view key) {
    auto it = values.find(key);
    if (it != values.end()) {
        values.erase(it);
        dirty = true;
    }
}

void Preferences::DeleteAll() {
    if (!values.empty()) dirty = true;
    values.clear();
}

std::string Preferences::SanitizeUtf8(std::string_view text) {
    static constexpr char Replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int length = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) { length = 2; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { length = 3; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { length = 4; cp = c & 0x07; min = 0x10000; }
        bool ok = length > 0 && i + length <= n;
        for (int k = 1; ok && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(text.substr(i, static_cast<size_t>(length)));
            i += static_cast<size_t>(length);
        } else {
            out += Replacement;
            ++i; // resynchronise on the next byte
        }
    }
    return out;
}

} // namespace Mavowing::Engine

/*
 * Keeps one map per kind of asset and answers lookups from it, falling back to defaults built in
 * the constructor. Textures and clips can wait as factories, which the first Get call runs and
 * then discards. A Get call that finds no usable asset passes through WarnMissing, which remembers
 * what it has reported, and then returns a default. The Has calls look only at whether an entry
 * exists, so they run no factory and can be true for a name whose Get call yields the default.
 */
#include "engine/assets/Assets.h"

#include "engine/log/Log.h"

namespace Mavowing::Engine {

namespace {
// Plain vertex colour times _Color: what a material of a missing shader draws with until the
// renderer installs its own default. Neutral on purpose: a missing shader should not shout.
const char* const DefaultVertex = R"(#version 300 es
in vec3 a_Position;
in vec4 a_Color;
uniform mat4 u_ObjectToWorld;
uniform mat4 u_WorldToClip;
out vec4 v_Color;
void main() {
    v_Color = a_Color;
    gl_Position = u_WorldToClip * (u_ObjectToWorld * vec4(a_Position, 1.0));
}
)";

const char* const DefaultFragment = R"(#version 300 es
precision mediump float;
in vec4 v_Color;
uniform vec4 _Color;
out vec4 fragColor;
void main() {
    fragColor = v_Color * _Color;
}
)";

template <class Map>
auto* FindEntry(Map& map, std::string_view name) {
    // The maps compare with std::less<>, so a string_view is searched for directly without
    // building a std::string key.
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}
} // namespace

Assets::Assets() {
    white = std::make_shared<Texture>(4, 4, Color32{255, 255, 255, 255});
    white->name = "White";
    white->filter = FilterMode::Point;
    silent = std::make_shared<AudioClip>();
    silent->name = "Silence";
    silent->sampleRate = 44100;
    silent->channels = 1;
    silent->samples.assign(441, 0); // 10 ms of silence: a valid clip that plays nothing
    defaultShader = std::make_shared<Shader>();
    defaultShader->name = "Mavowing/Default";
    defaultShader->vertexSource = DefaultVertex;
    defaultShader->fragmentSource = DefaultFragment;
    defaultMaterial = std::make_shared<Material>(defaultShader);
    defaultMaterial->name = "Default";
    builtinFont.name = "FlightHangul";
}

Assets& Assets::Global() {
    static Assets registry;
    return registry;
}

void Assets::SetDirectory(std::string folder) {
    directory = std::move(folder);
    // Only the paths are set here; no file is opened or checked. With no folder both stay empty,
    // since joining would give "/fonts/FlightHangul.ttf", a path at the root of the disk. With
    // "/g/assets" the regular face is "/g/assets/fonts/FlightHangul.ttf".
    builtinFont.path = directory.empty() ? std::string() : directory + "/fonts/FlightHangul.ttf";
    builtinFont.boldPath = directory.empty() ? std::string() : directory + "/fonts/FlightHangul-Bold.ttf";
}

void Assets::WarnMissing(const char* kind, std::string_view name) {
    // The kind is part of the key, so a missing texture "X" and a missing clip "X" are each
    // reported once.
    std::string key = std::string(kind) + ":" + std::string(name);
    if (warned.count(key)) return;
    warned.emplace(std::move(key), true);
    Log::Warn("Assets: no %s named \"%.*s\"; using the neutral default", kind, static_cast<int>(name.size()),
              name.data());
}

void Assets::AddTexture(const std::string& name, std::shared_ptr<Texture> texture) {
    if (texture && texture->name.empty()) texture->name = name;
    // A null texture still makes an entry: HasTexture then says true while GetTexture warns and
    // returns white. Assigning the whole entry also drops a factory left from an earlier
    // registration.
    textures[name] = {std::move(texture), nullptr};
}

void Assets::AddTextureFactory(const std::string& name, std::function<std::shared_ptr<Texture>()> make) {
    textures[name] = {nullptr, std::move(make)};
}

void Assets::AddClip(const std::string& name, std::shared_ptr<AudioClip> clip) {
    if (clip && clip->name.empty()) clip->name = name;
    clips[name] = {std::move(clip), nullptr};
}

void Assets::AddClipFactory(const std::string& name, std::function<std::shared_ptr<AudioClip>()> make) {
    clips[name] = {nullptr, std::move(make)};
}

void Assets::AddFont(const std::string& name, Font font) {
    font.name = name;
    fonts[name] = std::move(font);
}

void Assets::AddShader(std::shared_ptr<Shader> shader) {
    if (!shader) return;
    // The key is a copy of the name at this moment; renaming the shader later does not move its
    // entry.
    std::string name = shader->name;
    shaders[name] = std::move(shader);
}

void Assets::AddMaterial(const std::string& name, std::shared_ptr<Material> material) {
    if (material && material->name.empty()) material->name = name;
    materials[name] = std::move(material);
}

void Assets::SetDefaultShader(std::shared_ptr<Shader> shader) {
    if (!shader) return;
    defaultShader = std::move(shader);
    // A new material is built so that the default material and default shader stay a pair. The
    // previous material object is left as it was for anyone still holding it.
    defaultMaterial = std::make_shared<Material>(defaultShader);
    defaultMaterial->name = "Default";
}

std::shared_ptr<Texture> Assets::GetTexture(std::string_view name) {
    if (auto* e = FindEntry(textures, name)) {
        // The factory runs at most once to completion. Its result is stored before the factory is
        // dropped, so a factory that throws stays in place and is tried again on the next request,
        // while one that returns null is gone and later requests get white. It may register other
        // names while it runs, because inserting into a std::map does not move this entry.
        if (!e->value && e->make) {
            e->value = e->make();
            e->make = nullptr;
            if (e->value && e->value->name.empty()) e->value->name = std::string(name);
        }
        if (e->value) return e->value;
    }
    WarnMissing("texture", name);
    return white;
}

std::shared_ptr<AudioClip> Assets::GetClip(std::string_view name) {
    if (auto* e = FindEntry(clips, name)) {
        if (!e->value && e->make) {
            // Same single run as in GetTexture: a null result is final until the name is
            // registered again.
            e->value = e->make();
            e->make = nullptr;
            if (e->value && e->value->name.empty()) e->value->name = std::string(name);
        }
        if (e->value) return e->value;
    }
    WarnMissing("clip", name);
    return silent;
}

// The reference points into the registry. Registering the same name again changes the font behind
// it, and Clear leaves a reference to a registered font dangling. A font registered as
// "FlightHangul" takes precedence over the built-in one.
const Font& Assets::GetFont(std::string_view name) {
    if (auto* f = FindEntry(fonts, name)) return *f;
    if (name == builtinFont.name) return builtinFont; // the built-in font needs no registration
    WarnMissing("font", name);
    return builtinFont;
}

std::shared_ptr<const Shader> Assets::GetShader(std::string_view name) {
    if (auto* s = FindEntry(shaders, name)) {
        if (*s) return *s;
    }
    WarnMissing("shader", name);
    return defaultShader;
}

std::shared_ptr<Material> Assets::GetMaterial(std::string_view name) {
    if (auto* m = FindEntry(materials, name)) {
        // AddMaterial accepts null, so an entry that exists may still have nothing to return.
        if (*m) return *m;
    }
    WarnMissing("material", name);
    // A copy, so a caller that edits its stand-in does not change everyone else's.
    return defaultMaterial->Copy();
}

bool Assets::HasTexture(std::string_view name) const { return textures.find(name) != textures.end(); }
bool Assets::HasClip(std::string_view name) const { return clips.find(name) != clips.end(); }
bool Assets::HasFont(std::string_view name) const { return fonts.find(name) != fonts.end() || name == builtinFont.name; }
bool Assets::HasShader(std::string_view name) const { return shaders.find(name) != shaders.end(); }
bool Assets::HasMaterial(std::string_view name) const { return materials.find(name) != materials.end(); }

// Assets that callers hold by shared_ptr survive this. Voices hold clips by plain pointer, so a
// clip whose last owner is the registry must go through AudioDevice::Forget first.
void Assets::Clear() {
    textures.clear();
    clips.clear();
    fonts.clear();
    shaders.clear();
    materials.clear();
    warned.clear();
}

} // namespace Mavowing::Engine

#pragma once
// The asset registry: names ("PaintSight", "PilotFlags/kr", "LockBell", "FlightHangul", shader
// names) mapped to textures, audio clips, fonts, shaders and materials.
//
// Generators (src/art) register assets at start-up, either made at once or as factories that run
// on the first request. A request for a name that was never registered logs one warning per name
// and kind and yields a neutral default: a white texture, a silent clip, the built-in font, the
// default shader (plain vertex colour times _Color; the renderer installs its own unlit shader as
// the default), a material of the default shader. Lookups of a registered name never allocate.
//
// One registry serves the process (Assets::Global()); tests may make their own.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/Font.h"
#include "engine/audio/AudioClip.h"
#include "engine/scene/Material.h"
#include "engine/scene/Shader.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Engine {

class Assets {
public:
    Assets();

    // The registry of the running game.
    static Assets& Global();

    // The folder of files on disk (fonts). Set by the app (AssetDirectory::Find); the built-in
    // font is looked up under it.
    void SetDirectory(std::string folder);
    const std::string& Directory() const { return directory; }

    // ---- registration (replaces any earlier entry of the same name and kind) -----------------------
    void AddTexture(const std::string& name, std::shared_ptr<Texture> texture);
    void AddTextureFactory(const std::string& name, std::function<std::shared_ptr<Texture>()> make);
    void AddClip(const std::string& name, std::shared_ptr<AudioClip> clip);
    void AddClipFactory(const std::string& name, std::function<std::shared_ptr<AudioClip>()> make);
    void AddFont(const std::string& name, Font font);
    void AddShader(std::shared_ptr<Shader> shader); // under shader->name
    void AddMaterial(const std::string& name, std::shared_ptr<Material> material);
    // The shader missing shader names fall back to (and materials of missing names use).
    void SetDefaultShader(std::shared_ptr<Shader> shader);

    // ---- lookup: the asset, or the neutral default with one warning per missing name -------------
    std::shared_ptr<Texture> GetTexture(std::string_view name);
    std::shared_ptr<AudioClip> GetClip(std::string_view name);
    const Font& GetFont(std::string_view name);
    std::shared_ptr<const Shader> GetShader(std::string_view name);
    std::shared_ptr<Material> GetMaterial(std::string_view name);

    // ---- lookup without defaults or warnings ---------------------------------------------------------
    bool HasTexture(std::string_view name) const;
    bool HasClip(std::string_view name) const;
    bool HasFont(std::string_view name) const;
    bool HasShader(std::string_view name) const;
    bool HasMaterial(std::string_view name) const;

    // ---- the neutral defaults ------------------------------------------------------------------------
    const std::shared_ptr<Texture>& WhiteTexture() const { return white; }
    const std::shared_ptr<AudioClip>& SilentClip() const { return silent; }
    const Font& BuiltinFont() const { return builtinFont; } // "FlightHangul" under Directory()
    const std::shared_ptr<Shader>& DefaultShader() const { return defaultShader; }

    // Drops every registration (defaults stay) and forgets which names already warned.
    void Clear();

private:
    template <class T>
    struct Entry {
        std::shared_ptr<T> value;                 // made, or null until the factory has run
        std::function<std::shared_ptr<T>()> make; // optional lazy maker
    };
    using Less = std::less<>;
    void WarnMissing(const char* kind, std::string_view name);

    std::string directory;                                     // on-disk assets folder, may be ""
    std::map<std::string, Entry<Texture>, Less> textures;
    std::map<std::string, Entry<AudioClip>, Less> clips;
    std::map<std::string, Font, Less> fonts;
    std::map<std::string, std::shared_ptr<Shader>, Less> shaders;
    std::map<std::string, std::shared_ptr<Material>, Less> materials;
    std::map<std::string, bool, Less> warned;                  // "kind:name" already warned
    std::shared_ptr<Texture> white;                            // 4 x 4 white, point filtered
    std::shared_ptr<AudioClip> silent;                         // a short run of silence
    std::shared_ptr<Shader> defaultShader;                     // never null
    std::shared_ptr<Material> defaultMaterial;                 // of defaultShader, shared
    Font builtinFont;                                          // FlightHangul in the folder
};

} // namespace Mavowing::Engine

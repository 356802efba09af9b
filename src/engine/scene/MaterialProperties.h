#pragma once
// Named shader properties (colours, floats, vectors, textures) shared by Material and
// MaterialPropertyBlock.
//
// Names are interned once into small integer ids (PropertyId), so per-frame sets and lookups compare
// integers and never allocate once a property exists. Colours and vectors are both stored as vec4;
// floats in x. A texture property holds either a Texture or a RenderTexture.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene/Color.h"

namespace Mavowing::Engine {

class Texture;
class RenderTexture;

// The id of a property name ("_Color", "_Mirror"). The same name always yields the same id.
// Main thread only.
int PropertyId(std::string_view name);
// The name of an interned id ("" for an unknown id).
std::string_view PropertyName(int id);

enum class PropertyType : std::uint8_t { Float, Vector, Color, Texture };

struct MaterialProperty {
    int id = -1;                                 // PropertyId of the name
    PropertyType type = PropertyType::Float;
    glm::vec4 value{0.0f};                       // Float (x), Vector, Color
    std::shared_ptr<Texture> texture;            // Texture properties: a CPU texture, or
    std::shared_ptr<RenderTexture> renderTexture; // a render target (one of the two, or neither)
};

class MaterialProperties {
public:
    void SetFloat(int id, float v);
    void SetVector(int id, const glm::vec4& v);
    void SetColor(int id, const Color& c);
    void SetTexture(int id, std::shared_ptr<Texture> t);
    void SetTexture(int id, std::shared_ptr<RenderTexture> t);
    void SetFloat(std::string_view name, float v) { SetFloat(PropertyId(name), v); }
    void SetVector(std::string_view name, const glm::vec4& v) { SetVector(PropertyId(name), v); }
    void SetColor(std::string_view name, const Color& c) { SetColor(PropertyId(name), c); }
    void SetTexture(std::string_view name, std::shared_ptr<Texture> t) { SetTexture(PropertyId(name), std::move(t)); }
    void SetTexture(std::string_view name, std::shared_ptr<RenderTexture> t) { SetTexture(PropertyId(name), std::move(t)); }

    // Missing properties read as 0 / (0,0,0,0) / white / nullptr.
    float GetFloat(int id) const;
    glm::vec4 GetVector(int id) const;
    Color GetColor(int id) const;
    const MaterialProperty* Find(int id) const;
    float GetFloat(std::string_view name) const { return GetFloat(PropertyId(name)); }
    glm::vec4 GetVector(std::string_view name) const { return GetVector(PropertyId(name)); }
    Color GetColor(std::string_view name) const { return GetColor(PropertyId(name)); }
    bool Has(std::string_view name) const { return Find(PropertyId(name)) != nullptr; }

    const std::vector<MaterialProperty>& All() const { return properties; }
    bool Empty() const { return properties.empty(); }
    void Clear() { properties.clear(); ++version; }
    std::uint64_t Version() const { return version; } // bumped on every set

private:
    MaterialProperty& Slot(int id, PropertyType type);
    std::vector<MaterialProperty> properties; // one entry per id, in the order first set
    std::uint64_t version = 1;
};

} // namespace Mavowing::Engine

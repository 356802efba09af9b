/*
 * Stores material values under integer ids handed out by one process-wide name table. Setters go
 * through Slot, which finds or adds the entry, and getters search the same list and fall back to a
 * default when the id is absent.
 */
#include "engine/scene/MaterialProperties.h"

#include <map>
#include <string>

#include "engine/scene/RenderTexture.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Engine {

namespace {
struct PropertyNames {
    std::map<std::string, int, std::less<>> ids; // name -> id
    std::vector<std::string> names;              // id -> name
};

// Built on first use, so a static initialiser elsewhere may already ask for an id.
PropertyNames& Names() {
    static PropertyNames table;
    return table;
}
} // namespace

int PropertyId(std::string_view name) {
    PropertyNames& t = Names();
    auto it = t.ids.find(name);
    if (it != t.ids.end()) return it->second;
    // Ids are dense indices into `names`: the first name gets 0, the next 1. Entries are never
    // removed, so an id stays valid for the whole run.
    int id = static_cast<int>(t.names.size());
    t.names.emplace_back(name);
    t.ids.emplace(std::string(name), id);
    return id;
}

std::string_view PropertyName(int id) {
    const PropertyNames& t = Names();
    if (id < 0 || id >= static_cast<int>(t.names.size())) return {};
    return t.names[static_cast<size_t>(id)];
}

// Counts every write as a change, even one that stores the same value. Use the returned reference
// before adding another property.
MaterialProperty& MaterialProperties::Slot(int id, PropertyType type) {
    ++version;
    for (MaterialProperty& p : properties) {
        if (p.id == id) {
            p.type = type;
            return p;
        }
    }
    MaterialProperty& p = properties.emplace_back();
    p.id = id;
    p.type = type;
    return p;
}

void MaterialProperties::SetFloat(int id, float v) { Slot(id, PropertyType::Float).value = glm::vec4(v, 0, 0, 0); }
void MaterialProperties::SetVector(int id, const glm::vec4& v) { Slot(id, PropertyType::Vector).value = v; }
void MaterialProperties::SetColor(int id, const Color& c) { Slot(id, PropertyType::Color).value = c; }

void MaterialProperties::SetTexture(int id, std::shared_ptr<Texture> t) {
    MaterialProperty& p = Slot(id, PropertyType::Texture);
    p.texture = std::move(t);
    // An entry holds one kind of texture at a time, so setting either kind drops the other.
    p.renderTexture.reset();
}

void MaterialProperties::SetTexture(int id, std::shared_ptr<RenderTexture> t) {
    MaterialProperty& p = Slot(id, PropertyType::Texture);
    p.renderTexture = std::move(t);
    p.texture.reset();
}

const MaterialProperty* MaterialProperties::Find(int id) const {
    for (const MaterialProperty& p : properties)
        if (p.id == id) return &p;
    return nullptr;
}

float MaterialProperties::GetFloat(int id) const {
    const MaterialProperty* p = Find(id);
    return p ? p->value.x : 0.0f;
}

glm::vec4 MaterialProperties::GetVector(int id) const {
    const MaterialProperty* p = Find(id);
    return p ? p->value : glm::vec4(0.0f);
}

Color MaterialProperties::GetColor(int id) const {
    const MaterialProperty* p = Find(id);
    // An absent colour reads as white, whereas an absent vector reads as zero.
    return p ? p->value : Color(1.0f);
}

} // namespace Mavowing::Engine

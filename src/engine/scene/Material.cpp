/*
 * Builds materials from shaders and gives each one, copies included, a fresh id. Constructor and
 * setter share one path that replaces a null shader.
 */
#include "engine/scene/Material.h"

#include "engine/assets/Assets.h"
#include "engine/scene/Mesh.h"

namespace Mavowing::Engine {

Material::Material(std::shared_ptr<const Shader> s) : id(NextAssetId()) {
    SetShader(std::move(s));
}

// The id is deliberately not copied; textures and shader stay shared with the source.
Material::Material(const Material& other)
    : MaterialProperties(other), name(other.name), renderQueue(other.renderQueue), shader(other.shader),
      id(NextAssetId()) {}

std::shared_ptr<Material> Material::FromShader(std::string_view shaderName) {
    return FromShader(shaderName, Assets::Global());
}

std::shared_ptr<Material> Material::FromShader(std::string_view shaderName, Assets& assets) {
    auto m = std::make_shared<Material>(assets.GetShader(shaderName));
    m->name = std::string(shaderName);
    return m;
}

void Material::SetShader(std::shared_ptr<const Shader> s) {
    // Keeps the shader non-null for later readers.
    shader = s ? std::move(s) : Assets::Global().DefaultShader();
}

} // namespace Mavowing::Engine

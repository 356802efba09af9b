#pragma once
// A material: a shader plus named property values. Renderers share materials (set one colour and
// every renderer using it changes); per-renderer differences go in a MaterialPropertyBlock.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/scene/MaterialProperties.h"
#include "engine/scene/Shader.h"

namespace Mavowing::Engine {

class Assets;

class Material : public MaterialProperties {
public:
    explicit Material(std::shared_ptr<const Shader> shader);
    // A copy with the same shader, properties and queue (a new id).
    Material(const Material& other);
    Material& operator=(const Material&) = delete;

    // A material from the shader registered under `shaderName` in the global Assets registry
    // (a missing shader warns once and gives the neutral default shader).
    static std::shared_ptr<Material> FromShader(std::string_view shaderName);
    static std::shared_ptr<Material> FromShader(std::string_view shaderName, Assets& assets);
    std::shared_ptr<Material> Copy() const { return std::make_shared<Material>(*this); }

    std::string name;        // for logs
    int renderQueue = -1;    // -1 = the shader's queue; otherwise overrides it

    const std::shared_ptr<const Shader>& GetShader() const { return shader; }
    void SetShader(std::shared_ptr<const Shader> s);
    int RenderQueueValue() const { return renderQueue >= 0 ? renderQueue : (shader ? shader->renderQueue : RenderQueue::Opaque); }
    // Common properties.
    void SetMainColor(const Color& c) { SetColor("_Color", c); }
    Color MainColor() const { return Find(PropertyId("_Color")) ? GetColor("_Color") : Color(1.0f); }

    std::uint64_t Id() const { return id; }

private:
    std::shared_ptr<const Shader> shader; // never null after construction
    std::uint64_t id;                     // process-unique
};

} // namespace Mavowing::Engine

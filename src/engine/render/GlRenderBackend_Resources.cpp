// Meshes, textures, render targets and programs: uploaded once per version, kept by asset id, swept.
#include "engine/render/GlRenderBackend_Internal.h"

namespace Mavowing::Engine {

using namespace Gl;
using namespace GlRender;

// ---- resources ----------------------------------------------------------------------------------

GlRenderBackend::GpuMesh* GlRenderBackend::UseMesh(const std::shared_ptr<Mesh>& mesh) {
    // The id finds the entry, and the entry's version then decides whether anything is uploaded.
    // GL names are made once per id and filled again by later versions, so the vertex array object
    // stays the same while a mesh changes.
    auto it = meshes.find(mesh->Id());
    if (it == meshes.end()) {
        auto entry = std::make_unique<GpuMesh>();
        glGenVertexArrays(1, &entry->vao);
        glGenBuffers(1, &entry->vbo);
        glGenBuffers(1, &entry->ibo);
        it = meshes.emplace(mesh->Id(), std::move(entry)).first;
    }
    GpuMesh& g = *it->second;
    g.lastUsed = frame;
    // An unchanged version repeats the earlier outcome. A mesh that was refused stays null here
    // without being checked or logged again.
    if (g.version == mesh->Version()) return g.drawable ? &g : nullptr;
    // Recorded before the checks below, with drawable already cleared on the way, so each early
    // return counts as this version's final answer until the mesh changes again.
    g.version = mesh->Version();
    g.owner = mesh;
    g.drawable = false;
    if (mesh->Released()) {
        Log::Warn("Renderer: mesh \"%s\" gave up its arrays after an upload; not drawn", mesh->name.c_str());
        return nullptr;
    }
    // A mesh that is valid but empty is skipped silently; only inconsistent arrays are worth a
    // warning.
    if (!mesh->Valid() || mesh->positions.empty() || mesh->indices.empty()) {
        if (!mesh->Valid())
            Log::Warn("Renderer: mesh \"%s\" has inconsistent arrays; not drawn", mesh->name.c_str());
        return nullptr;
    }

    // Vertices, with the channels the mesh lacks filled in.
    const size_t n = mesh->positions.size();
    // staging is scratch memory shared by the vertex and the index upload. The vertices must reach
    // glBufferData, which copies them, before the index code below resizes and overwrites it.
    staging.resize(n * sizeof(PackedVertex));
    auto* out = reinterpret_cast<PackedVertex*>(staging.data());
    // An optional channel counts only when it has exactly one entry per vertex. With 100 positions
    // and 99 normals, all 100 vertices get the straight-up default normal.
    const bool hasNormals = mesh->normals.size() == n, hasColors = mesh->colors.size() == n;
    const bool hasUv = mesh->uv0.size() == n, hasUv2 = mesh->uv1.size() == n;
    for (size_t i = 0; i < n; ++i) {
        out[i].position = mesh->positions[i];
        out[i].normal = hasNormals ? mesh->normals[i] : glm::vec3(0.0f, 1.0f, 0.0f);
        out[i].color = hasColors ? mesh->colors[i] : Color32{};
        out[i].uv = hasUv ? mesh->uv0[i] : glm::vec2(0.0f);
        out[i].uv2 = hasUv2 ? mesh->uv1[i] : glm::vec2(0.0f);
    }
    g.bytes = static_cast<std::int64_t>(staging.size());
    // The vertex array object has to be bound first: it records both the attribute pointers and
    // the element buffer bound below.
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(staging.size()), staging.data(), GL_STATIC_DRAW);
    SetupPackedAttributes();

    // Indices in the mesh's format: the full list, then each level of detail in turn (the layout
    // Mesh::DrawRange addresses).
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    // Counts indices, not bytes. A full list of 300 with levels of 120 and 60 gives 480, the
    // levels starting at 300 and 420; in 16-bit form that is 960 bytes.
    size_t total = mesh->indices.size();
    for (const MeshLod& lod : mesh->lods) total += lod.indices.size();
    const bool narrow = mesh->indexFormat == IndexFormat::UInt16;
    g.indexType = narrow ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    g.indexSize = narrow ? 2 : 4;
    // 32-bit indices without levels of detail already have the layout the GPU needs, so they skip
    // the copy through staging.
    if (!narrow && mesh->lods.empty()) {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(total * sizeof(std::uint32_t)), mesh->indices.data(),
                     GL_STATIC_DRAW);
    } else {
        staging.resize(total * g.indexSize);
        size_t at = 0;
        // Writes one list behind the previous one. The position counts indices, so both branches
        // scale it by their own element size.
        auto append = [&](const std::vector<std::uint32_t>& list) {
            if (narrow) {
                auto* idx = reinterpret_cast<std::uint16_t*>(staging.data()) + at;
                // The mesh keeps its indices as 32-bit values whatever its format, so the 16-bit
                // format needs every index to be below 65536.
                for (size_t i = 0; i < list.size(); ++i) idx[i] = static_cast<std::uint16_t>(list[i]);
            } else if (!list.empty()) {
                // The empty list is kept out because its data() may be null, which memcpy does not
                // allow even for zero bytes.
                std::memcpy(staging.data() + at * sizeof(std::uint32_t), list.data(), list.size() * sizeof(std::uint32_t));
            }
            at += list.size();
        };
        append(mesh->indices);
        for (const MeshLod& lod : mesh->lods) append(lod.indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(staging.size()), staging.data(), GL_STATIC_DRAW);
    }
    // Completes the sum begun with the vertex bytes, so a new upload replaces the old figure
    // instead of adding to it.
    g.bytes += static_cast<std::int64_t>(total) * g.indexSize;
    // Unbound so that a later element buffer binding cannot replace the one this mesh's vertex
    // array recorded.
    glBindVertexArray(0);
    g.drawable = true;
    // What was uploaded is drawn from the GPU's copy from now on.
    if (mesh->releaseAfterUpload) {
        mesh->ReleaseArrays();
        releasedArrays = true;
    }
    return &g;
}

// Gives the GL name to bind, with the white texture standing in when there is no image. An upload
// binds the texture on whichever unit is active, so a caller selects its unit first, as DrawGui
// does, and binds the returned name itself.
GLuint GlRenderBackend::UseTexture(const Texture* texture, const std::shared_ptr<Texture>* owner) {
    if (texture == nullptr) return whiteTexture;
    auto it = textures.find(texture->Id());
    if (it == textures.end()) {
        auto entry = std::make_unique<GpuTexture>();
        glGenTextures(1, &entry->id);
        it = textures.emplace(texture->Id(), std::move(entry)).first;
    }
    GpuTexture& g = *it->second;
    g.lastUsed = frame;
    // A texture may first be seen through a raw pointer and only later with its owner. The first
    // owner given is kept, and from then on SweepCaches goes by the owner's life instead of by the
    // time since last use.
    if (owner != nullptr && !g.owned) {
        g.owner = *owner;
        g.owned = true;
    }
    const int w = texture->Width(), h = texture->Height();
    // Sampling settings are compared apart from the version, so changing only the filter or wrap
    // mode does not send the pixels again.
    if (g.version != texture->Version() || g.filter != texture->filter || g.wrap != texture->wrap ||
        g.mipmaps != texture->mipmaps) {
        glBindTexture(GL_TEXTURE_2D, g.id);
        if (g.version != texture->Version()) {
            if (texture->pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
                Log::Warn("Renderer: texture \"%s\" has %zu pixels for %dx%d; shown white", texture->name.c_str(),
                          texture->pixels.size(), w, h);
                // Recorded so that the warning comes once per version rather than at each use.
                g.version = texture->Version();
                return whiteTexture;
            }
            // Texels are 4 bytes, so rows end on a 4-byte boundary at any width (3 texels take 12
            // bytes) and GL expects no padding between them.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // An image of unchanged size goes into the existing storage. A new entry has width 0,
            // so its first image allocates.
            if (g.width == w && g.height == h)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texture->pixels.data());
            else
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texture->pixels.data());
            g.width = w;
            g.height = h;
            if (texture->mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
        } else if (texture->mipmaps && !g.mipmaps) {
            // The pixels are current but mipmaps were switched on since. The chain must exist
            // before a mipmap filter is set, or the texture would be incomplete.
            glGenerateMipmap(GL_TEXTURE_2D);
        }
        SetSampling(texture->filter, texture->wrap, texture->mipmaps);
        g.version = texture->Version();
        g.filter = texture->filter;
        g.wrap = texture->wrap;
        g.mipmaps = texture->mipmaps;
    }
    // Width stays 0 until an image has been uploaded.
    return g.width > 0 ? g.id : whiteTexture;
}

// Finds or builds the framebuffers of a render texture. Null means it was released or could not be
// made, and that answer holds until its version changes. A version change rebuilds everything, so
// GL names taken from the entry earlier are no longer valid.
GlRenderBackend::GpuTarget* GlRenderBackend::UseTarget(const std::shared_ptr<RenderTexture>& rt) {
    auto it = targets.find(rt->Id());
    if (it == targets.end()) it = targets.emplace(rt->Id(), std::make_unique<GpuTarget>()).first;
    GpuTarget& t = *it->second;
    t.lastUsed = frame;
    if (t.version == rt->Version()) return t.ok ? &t : nullptr;

    // New version: drop the old objects, then make them again unless the texture was released.
    t.DeleteNames();
    // Back to zero names and ok = false, so names already deleted cannot be deleted a second time
    // and a failed rebuild is not taken for a usable target.
    t = GpuTarget{};
    t.lastUsed = frame;
    t.owner = rt;
    t.version = rt->Version();
    if (rt->Released()) return nullptr;

    // Made while a camera may be drawing (a material samples it first): its framebuffer and
    // viewport come back afterwards.
    GLint previousFramebuffer = 0, previousViewport[4] = {0, 0, width, height};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, previousViewport);

    t.width = rt->Width();
    t.height = rt->Height();
    // Asking for 8 samples where 4 is the most gives 4; 0 or less gives 1, which means no
    // multisampled framebuffer.
    t.samples = std::clamp(rt->msaaSamples, 1, maxSamples);
    // 24 bits or more take the 24-bit format and 1 to 23 the 16-bit one. At 0 no depth buffer is
    // made and this value goes unused.
    const GLenum depthFormat = rt->depthBits >= 24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;

    glGenTextures(1, &t.color);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The texture has a single level, so Trilinear falls back to Bilinear; a filter that needs
    // mipmaps would leave it incomplete.
    SetSampling(rt->filter == FilterMode::Point ? FilterMode::Point : FilterMode::Bilinear, rt->wrap, false);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    // With multisampling the depth buffer belongs to msFbo instead, because this framebuffer then
    // only receives the resolved colour.
    if (rt->depthBits > 0 && t.samples == 1) {
        glGenRenderbuffers(1, &t.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, t.width, t.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    }
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Attachments of one framebuffer must agree in sample count, so colour and depth both get
    // multisampled storage here. The sampled texture stays outside, in fbo.
    if (complete && t.samples > 1) {
        glGenFramebuffers(1, &t.msFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.msFbo);
        glGenRenderbuffers(1, &t.msColor);
        glBindRenderbuffer(GL_RENDERBUFFER, t.msColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_RGBA8, t.width, t.height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.msColor);
        if (rt->depthBits > 0) {
            glGenRenderbuffers(1, &t.msDepth);
            glBindRenderbuffer(GL_RENDERBUFFER, t.msDepth);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, depthFormat, t.width, t.height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.msDepth);
        }
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (complete) {
        // Start black, so sampling before the first render shows nothing odd.
        glViewport(0, 0, t.width, t.height);
        // The scissor test and the colour mask both limit glClear, so state left by earlier
        // drawing could keep part of the texture from being cleared.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The active unit is left without a 2D texture, so a caller that samples the target binds its
    // colour texture after this call.
    glBindTexture(GL_TEXTURE_2D, 0);
    // The entry keeps whatever names were made; they are deleted at the next version or by
    // SweepCaches.
    if (!complete) {
        Log::Warn("Renderer: render texture \"%s\" (%dx%d) could not be made", rt->name.c_str(), t.width, t.height);
        return nullptr;
    }
    t.ok = true;
    return &t;
}

// Builds a shader's program on first use and looks up its uniforms once. It does not make the
// program current: callers do that with UseGlProgram. Null means no shader or a failed build, and
// the caller skips the draw or picks another program.
GlRenderBackend::GpuProgram* GlRenderBackend::UseProgram(const std::shared_ptr<const Shader>& shader) {
    if (!shader) return nullptr;
    auto it = programs.find(shader.get());
    // Programs are keyed by address, which can be reused. If the old shader is gone, lock() gives
    // null, which never equals the shader asked for.
    if (it != programs.end() && it->second->shader.lock() != shader) {
        programs.erase(it); // a new shader at the address of a freed one
        it = programs.end();
    }
    if (it != programs.end()) return it->second->failed ? nullptr : it->second.get();

    auto entry = std::make_unique<GpuProgram>();
    entry->shader = shader;
    GpuProgram& p = *entry;
    // Stored before building, so a shader that fails is remembered and not compiled again at each
    // use. The reference p stays good because the entry lives on the heap and only its pointer
    // moves.
    programs.emplace(shader.get(), std::move(entry));
    const bool built = p.program.Build(shader->name, shader->vertexSource, shader->fragmentSource, dialect);
    programState = 0; // building leaves no program in use
    if (!built) {
        p.failed = true;
        return nullptr;
    }
    for (const GlUniform& u : p.program.Uniforms()) {
        const std::string_view name = u.name;
        if (name.empty()) continue;
        // A leading underscore marks a material property, bound by property id; the u_ names below
        // are values the renderer supplies itself.
        if (name[0] == '_') {
            glm::vec4 fallback(0.0f);
            // Colours and tints default to white and everything else to zero: "_RimColor" falls
            // back to (1, 1, 1, 1), "_Cutoff" to (0, 0, 0, 0).
            if (ContainsWord(name, "Color") || ContainsWord(name, "Tint")) fallback = glm::vec4(1.0f);
            p.bindings.push_back({u.location, u.type, u.unit, PropertyId(name), fallback});
            continue;
        }
        // Stays null for names not listed, which are ignored, and for the two samplers, which keep
        // their texture unit instead of a location. Uniforms the shader lacks keep -1.
        GLint* slot = nullptr;
        if (name == "u_ObjectToWorld") slot = &p.objectToWorld;
        else if (name == "u_NormalToWorld") slot = &p.normalToWorld;
        else if (name == "u_WorldToCamera") slot = &p.worldToCamera;
        else if (name == "u_Projection") slot = &p.projection;
        else if (name == "u_WorldToClip") slot = &p.worldToClip;
        else if (name == "u_CameraPosition") slot = &p.cameraPosition;
        else if (name == "u_ScreenParams") slot = &p.screenParams;
        else if (name == "u_ViewRays") slot = &p.viewRays;
        else if (name == "u_Time") slot = &p.time;
        else if (name == "u_SunDirection") slot = &p.sunDirection;
        else if (name == "u_SunColor") slot = &p.sunColor;
        else if (name == "u_FillDirection") slot = &p.fillDirection;
        else if (name == "u_FillColor") slot = &p.fillColor;
        else if (name == "u_AmbientSky") slot = &p.ambientSky;
        else if (name == "u_AmbientEquator") slot = &p.ambientEquator;
        else if (name == "u_AmbientGround") slot = &p.ambientGround;
        else if (name == "u_WorldToShadow") slot = &p.worldToShadow;
        else if (name == "u_ShadowParams") slot = &p.shadowParams;
        else if (name == "u_ShadowFade") slot = &p.shadowFade;
        else if (name == "u_ShadowNormalBias") slot = &p.shadowNormalBias;
        else if (name == "u_FogColor") slot = &p.fogColor;
        else if (name == "u_FogRange") slot = &p.fogRange;
        else if (name == "u_ShadowMap") p.shadowUnit = u.unit;
        else if (name == "u_Texture") p.textureUnit = u.unit;
        if (slot != nullptr) *slot = u.location;
    }
    return &p;
}

// Frees cache entries whose assets are gone. Ids are gathered in evict first, because erasing from
// a map inside a range-based for would invalidate its iterator.
void GlRenderBackend::SweepCaches() {
    evict.clear();
    // An ownerless mesh also has to be idle for more than 300 frames (1800 / 6): last used in
    // frame 1000, it goes from frame 1301 on.
    for (auto& [id, m] : meshes)
        if (m->owner.expired() && m->lastUsed + UnownedLifetime / 6 < frame) evict.push_back(id);
    for (std::uint64_t id : evict) {
        GpuMesh& m = *meshes[id];
        // GpuMesh has no destructor that frees its GL names, so they must be deleted before the
        // entry is erased.
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        meshes.erase(id);
    }
    evict.clear();
    // A texture with a known owner goes as soon as the owner does. One seen only through raw
    // pointers has just its age to go by: last used in frame 1000, it goes from frame 2801 on.
    for (auto& [id, t] : textures)
        if ((t->owned && t->owner.expired()) || (!t->owned && t->lastUsed + UnownedLifetime < frame))
            evict.push_back(id);
    for (std::uint64_t id : evict) {
        glDeleteTextures(1, &textures[id]->id);
        textures.erase(id);
    }
    evict.clear();
    for (auto& [id, t] : targets)
        if (t->owner.expired()) evict.push_back(id);
    for (std::uint64_t id : evict) {
        // As with meshes, the names have to go first; erasing the entry alone would leak them.
        targets[id]->DeleteNames();
        targets.erase(id);
    }
    for (auto it = programs.begin(); it != programs.end();) {
        if (it->second->shader.expired()) {
            // GL may give a freed program id to a later program, so the remembered current program
            // must not keep it.
            if (programState == it->second->program.Id()) programState = 0;
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Mavowing::Engine

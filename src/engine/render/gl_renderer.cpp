// The OpenGL drawing of a frame. Everything visible is gathered from the component rosters into
// persistent arrays (no allocation once they have grown), uploaded once per frame and drawn in a
// handful of instanced calls: one per mesh shape, one per label text, one for every ribbon, one
// per particle blend mode, then the screen layer batch by batch.
//
// Colours are straight alpha in the scene and the widgets; textures are stored premultiplied
// (so that filtering does not darken glyph edges) and every shader writes premultiplied colour,
// blended with (ONE, ONE_MINUS_SRC_ALPHA), or (ONE, ONE) for additive particles.
#include "engine/render/gl_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include <epoxy/gl.h>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/app/app.h"
#include "engine/app/log.h"
#include "engine/render/render.h"

namespace eng {

namespace {

// ---------------- shaders ----------------

const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
layout(location = 6) in vec4 iColor;
layout(location = 7) in vec4 iParams;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out float vEmission;
void main() {
  mat4 m = mat4(iM0, iM1, iM2, iM3);
  vec4 w = m * vec4(aPos, 1.0);
  vWorld = w.xyz;
  vNormal = mat3(m) * aNormal;
  vColor = iColor;
  vEmission = iParams.x;
  gl_Position = uViewProj * w;
}
)";

// Hemispheric ambient, a wrapped directional light, a faint highlight and a rim from the sky,
// then linear distance fog.
const char* kMeshFs = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in float vEmission;
uniform vec3 uToLight;
uniform vec3 uLightColor;
uniform vec3 uSky;
uniform vec3 uGround;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform vec2 uFog;
out vec4 fragColor;
void main() {
  vec3 n = normalize(vNormal);
  vec3 v = normalize(uCamPos - vWorld);
  float ndl = dot(n, uToLight);
  float wrap = clamp((ndl + 0.3) / 1.3, 0.0, 1.0);
  vec3 ambient = mix(uGround, uSky, n.y * 0.5 + 0.5);
  vec3 base = vColor.rgb;
  vec3 col = base * (ambient + uLightColor * wrap * 0.62);
  vec3 h = normalize(uToLight + v);
  col += uLightColor * pow(max(dot(n, h), 0.0), 40.0) * 0.12 * step(0.0, ndl);
  float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0);
  col += uSky * rim * 0.22;
  col = mix(col, base, clamp(vEmission, 0.0, 1.0));
  float d = length(vWorld - uCamPos);
  float f = clamp((d - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
  col = mix(col, uFogColor, f);
  fragColor = vec4(col * vColor.a, vColor.a);
}
)";

// Textured quads in the world: contact shadows, labels and particles.
const char* kQuadVs = R"(#version 330 core
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec3 iCenter;
layout(location = 2) in vec3 iAxisU;
layout(location = 3) in vec3 iAxisV;
layout(location = 4) in vec4 iColor;
layout(location = 5) in vec4 iUv;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
out vec3 vWorld;
void main() {
  vec3 w = iCenter + iAxisU * aCorner.x + iAxisV * aCorner.y;
  vWorld = w;
  vUv = mix(iUv.xy, iUv.zw, vec2(aCorner.x + 0.5, 0.5 - aCorner.y));
  vColor = iColor;
  gl_Position = uViewProj * vec4(w, 1.0);
}
)";

const char* kQuadFs = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
in vec3 vWorld;
uniform sampler2D uTex;
uniform int uAdditive;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform vec2 uFog;
out vec4 fragColor;
void main() {
  vec4 c = texture(uTex, vUv) * vec4(vColor.rgb * vColor.a, vColor.a);
  float f = clamp((length(vWorld - uCamPos) - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
  if (uAdditive != 0) {
    fragColor = vec4(c.rgb * (1.0 - f), 0.0);
  } else {
    fragColor = vec4(mix(c.rgb, uFogColor * c.a, f), c.a);
  }
}
)";

// Camera-facing strips (trails, lines). aExtra: distance along the strip, dash length (0: solid),
// and the side (-1 or 1) for soft edges.
const char* kRibbonVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec3 aExtra;
uniform mat4 uViewProj;
out vec4 vColor;
out vec3 vExtra;
out vec3 vWorld;
void main() {
  vColor = aColor;
  vExtra = aExtra;
  vWorld = aPos;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

const char* kRibbonFs = R"(#version 330 core
in vec4 vColor;
in vec3 vExtra;
in vec3 vWorld;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform vec2 uFog;
out vec4 fragColor;
void main() {
  if (vExtra.y > 0.0 && fract(vExtra.x / (2.0 * vExtra.y)) > 0.5) discard;
  float a = vColor.a * (1.0 - smoothstep(0.55, 1.0, abs(vExtra.z)));
  float f = clamp((length(vWorld - uCamPos) - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
  fragColor = vec4(mix(vColor.rgb, uFogColor, f) * a, a);
}
)";

const char* kUiVs = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* kUiFs = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
  fragColor = texture(uTex, vUv) * vec4(vColor.rgb * vColor.a, vColor.a);
}
)";

GLuint CompileStage(GLenum kind, const char* src, const char* name) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
    log::Error("renderer: shader ", name, " does not compile: ", buf);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint LinkProgram(const char* vs, const char* fs, const char* name) {
  GLuint v = CompileStage(GL_VERTEX_SHADER, vs, name);
  GLuint f = CompileStage(GL_FRAGMENT_SHADER, fs, name);
  if (!v || !f) {
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buf[2048];
    glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
    log::Error("renderer: shader ", name, " does not link: ", buf);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// ---------------- meshes ----------------

struct MeshVertex {
  glm::vec3 pos;
  glm::vec3 normal;
};

struct MeshData {
  std::vector<MeshVertex> vertices;
  std::vector<uint16_t> indices;
};

// The six faces of the unit cube as (normal, u, v) with u x v = normal, so that the grid
// (0,0) (1,0) (1,1) winds counter-clockwise seen from outside.
const glm::vec3 kFaces[6][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
};

void AddGridFace(MeshData& m, const glm::vec3 f[3], const std::vector<float>& coords, float radius) {
  const float inner = 0.5f - radius;
  auto base = uint16_t(m.vertices.size());
  const int n = int(coords.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      glm::vec3 p = f[0] * 0.5f + f[1] * coords[size_t(i)] + f[2] * coords[size_t(j)];
      if (radius <= 0.0f) {
        m.vertices.push_back({p, f[0]});
        continue;
      }
      // Rounded cube: pull the surface point onto the rounded shell around the inner box.
      glm::vec3 c = glm::clamp(p, glm::vec3(-inner), glm::vec3(inner));
      glm::vec3 nrm = glm::normalize(p - c);
      m.vertices.push_back({c + nrm * radius, nrm});
    }
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      auto a = uint16_t(base + j * n + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
           d = uint16_t(a + n);
      m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
    }
}

MeshData MakeBox() {
  MeshData m;
  for (auto& f : kFaces) AddGridFace(m, f, {-0.5f, 0.5f}, 0.0f);
  return m;
}

// A cube with rounded edges and corners of `radius`, `segments` steps per quarter round.
MeshData MakeRoundedBox(float radius, int segments) {
  const float inner = 0.5f - radius;
  std::vector<float> coords;
  // Evenly spaced angles over the face's half of each 90-degree edge round.
  for (int k = 0; k <= segments; ++k) {
    float ang = glm::quarter_pi<float>() * float(segments - k) / float(segments);
    coords.push_back(-(inner + radius * std::tan(ang)));
  }
  for (int k = segments; k >= 0; --k) coords.push_back(-coords[size_t(k)]);
  MeshData m;
  for (auto& f : kFaces) AddGridFace(m, f, coords, radius);
  return m;
}

MeshData MakePlane() {
  MeshData m;
  const glm::vec3 face[3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  AddGridFace(m, face, {-0.5f, 0.5f}, 0.0f);
  for (auto& v : m.vertices) v.pos.y = 0.0f;
  return m;
}

// ---------------- procedural textures ----------------

float Smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Premultiplied white with the given coverage.
void PutWhite(std::vector<uint8_t>& px, size_t i, float a) {
  auto v = uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
  px[i] = px[i + 1] = px[i + 2] = px[i + 3] = v;
}

// The contact shadow: a soft rounded square (the quad is larger than the object's footprint).
std::vector<uint8_t> MakeBlob(int size) {
  std::vector<uint8_t> px(size_t(size * size * 4));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      glm::vec2 p((x + 0.5f) / size * 2.0f - 1.0f, (y + 0.5f) / size * 2.0f - 1.0f);
      glm::vec2 q = glm::abs(p) - glm::vec2(0.42f);
      float d = glm::length(glm::max(q, glm::vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - 0.16f;
      float a = 1.0f - Smooth(-0.32f, 0.42f, d);
      PutWhite(px, size_t((y * size + x) * 4), a * a);
    }
  return px;
}

// Particle looks side by side: square confetti, a round spark glow, a five-pointed star.
constexpr int kTile = 64;
std::vector<uint8_t> MakeParticleAtlas() {
  const int w = kTile * 3, h = kTile;
  std::vector<uint8_t> px(size_t(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int tile = x / kTile;
      glm::vec2 p(((x % kTile) + 0.5f) / kTile * 2.0f - 1.0f, (y + 0.5f) / kTile * 2.0f - 1.0f);
      float a = 0.0f;
      if (tile == 0) {
        float d = std::max(std::fabs(p.x), std::fabs(p.y));
        a = 1.0f - Smooth(0.62f, 0.8f, d);
      } else if (tile == 1) {
        float r = glm::length(p);
        a = std::exp(-r * r * 7.0f) * 0.75f + (1.0f - Smooth(0.08f, 0.32f, r)) * 0.5f;
      } else {
        float r = glm::length(p);
        float ang = std::atan2(p.x, p.y);
        float k = 0.5f + 0.5f * std::cos(5.0f * ang);
        float edge = 0.38f + 0.55f * k * k;
        a = 1.0f - Smooth(edge - 0.07f, edge + 0.03f, r);
        a = std::max(a, std::exp(-r * r * 9.0f) * 0.4f);
      }
      PutWhite(px, size_t((y * w + x) * 4), a);
    }
  return px;
}

GLuint MakeTexture(int w, int h, const uint8_t* rgba, bool mipmaps) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (mipmaps) {
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  return t;
}

// ---------------- per-frame data ----------------

struct MeshInst {
  glm::mat4 model;
  glm::vec4 color;
  glm::vec4 params;  // x: emission
};

struct QuadInst {
  glm::vec3 center;
  glm::vec3 axisU;
  glm::vec3 axisV;
  glm::vec4 color;
  glm::vec4 uv;  // u0, v0 (top-left), u1, v1
};

struct RibbonVertex {
  glm::vec3 pos;
  glm::vec4 color;
  glm::vec3 extra;
};

// A growable GPU buffer that keeps its size between frames.
struct StreamBuffer {
  GLuint id = 0;
  size_t capacity = 0;
  void Upload(GLenum target, const void* data, size_t bytes) {
    glBindBuffer(target, id);
    if (bytes > capacity) {
      capacity = std::max(bytes, capacity * 2);
      glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
    }
    if (bytes > 0) glBufferSubData(target, 0, GLsizeiptr(bytes), data);
  }
};

struct MeshShape {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei indexCount = 0;
};

struct LabelBucket {
  GLuint texture = 0;
  std::vector<QuadInst> items;
};

struct TrackedTexture {
  std::weak_ptr<Sprite> sprite;
  GLuint id = 0;
};

// The shadow-receiving surfaces of this frame: world boxes of floors.
struct Receiver {
  glm::vec3 center;
  glm::vec3 half;
};

glm::vec3 WorldHalfExtents(const glm::mat4& m, bool plane) {
  glm::vec3 h = glm::abs(glm::vec3(m[0])) * 0.5f + glm::abs(glm::vec3(m[2])) * 0.5f;
  if (!plane) h += glm::abs(glm::vec3(m[1])) * 0.5f;
  return h;
}

constexpr int kShapeCount = 3;  // MeshRenderer::Shape values

}  // namespace

struct GlRenderer::Impl {
  GLuint meshProg = 0, quadProg = 0, ribbonProg = 0, uiProg = 0;
  struct {
    GLint viewProj, toLight, lightColor, sky, ground, camPos, fogColor, fog;
  } mu{};
  struct {
    GLint viewProj, tex, additive, camPos, fogColor, fog;
  } qu{};
  struct {
    GLint viewProj, camPos, fogColor, fog;
  } ru{};
  struct {
    GLint screen, tex;
  } uu{};

  MeshShape shapes[kShapeCount];
  GLuint quadVao = 0, quadCornerVbo = 0;
  GLuint ribbonVao = 0;
  GLuint uiVao = 0;
  StreamBuffer meshInstances, quadInstances, ribbonVertices, ribbonIndices, uiVertices, uiIndices;

  GLuint whiteTex = 0, blobTex = 0, particleTex = 0;

  // Gathered each frame (capacity kept).
  std::vector<MeshInst> meshLists[kShapeCount * 2];  // [shape * 2 + transparent]
  std::vector<MeshInst> meshUpload;
  std::vector<glm::mat4> casters;
  std::vector<uint8_t> casterPlane;
  std::vector<Receiver> receivers;
  std::vector<QuadInst> shadowQuads;
  std::vector<LabelBucket> labelBuckets;
  size_t labelBucketsUsed = 0;
  std::vector<uint32_t> bucketStamp, bucketOfTexture;  // by texture id
  uint32_t frameStamp = 0;
  std::vector<QuadInst> particleQuads[2];  // [additive]
  std::vector<QuadInst> quadUpload;
  std::vector<RibbonVertex> ribbonVerts;
  std::vector<uint32_t> ribbonIdx;
  std::vector<glm::vec3> linePoints;

  std::vector<TrackedTexture> tracked;
  uint64_t frames = 0;

  ~Impl() {
    for (auto& t : tracked) {
      if (auto s = t.sprite.lock()) s->textureId = 0;  // a later context uploads it again
      glDeleteTextures(1, &t.id);
    }
    GLuint texs[] = {whiteTex, blobTex, particleTex};
    glDeleteTextures(3, texs);
    for (auto& s : shapes) {
      glDeleteVertexArrays(1, &s.vao);
      glDeleteBuffers(1, &s.vbo);
      glDeleteBuffers(1, &s.ibo);
    }
    GLuint vaos[] = {quadVao, ribbonVao, uiVao};
    glDeleteVertexArrays(3, vaos);
    GLuint bufs[] = {quadCornerVbo, meshInstances.id, quadInstances.id, ribbonVertices.id,
                     ribbonIndices.id, uiVertices.id, uiIndices.id};
    glDeleteBuffers(7, bufs);
    for (GLuint p : {meshProg, quadProg, ribbonProg, uiProg})
      if (p) glDeleteProgram(p);
  }

  void BindMeshInstances(size_t firstInstance) {
    glBindBuffer(GL_ARRAY_BUFFER, meshInstances.id);
    const size_t stride = sizeof(MeshInst);
    const size_t base = firstInstance * stride;
    for (int i = 0; i < 6; ++i)
      glVertexAttribPointer(GLuint(2 + i), 4, GL_FLOAT, GL_FALSE, GLsizei(stride),
                            reinterpret_cast<const void*>(base + size_t(i) * sizeof(glm::vec4)));
  }

  void BindQuadInstances(size_t firstInstance) {
    glBindBuffer(GL_ARRAY_BUFFER, quadInstances.id);
    const size_t stride = sizeof(QuadInst);
    const size_t base = firstInstance * stride;
    auto at = [&](size_t off) { return reinterpret_cast<const void*>(base + off); };
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offsetof(QuadInst, center)));
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offsetof(QuadInst, axisU)));
    glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offsetof(QuadInst, axisV)));
    glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offsetof(QuadInst, color)));
    glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, GLsizei(stride), at(offsetof(QuadInst, uv)));
  }
};

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {}
GlRenderer::~GlRenderer() = default;

bool GlRenderer::Init() {
  Impl& d = *impl_;
  d.meshProg = LinkProgram(kMeshVs, kMeshFs, "mesh");
  d.quadProg = LinkProgram(kQuadVs, kQuadFs, "quad");
  d.ribbonProg = LinkProgram(kRibbonVs, kRibbonFs, "ribbon");
  d.uiProg = LinkProgram(kUiVs, kUiFs, "screen");
  if (!d.meshProg || !d.quadProg || !d.ribbonProg || !d.uiProg) return false;

  auto loc = [](GLuint p, const char* n) { return glGetUniformLocation(p, n); };
  d.mu = {loc(d.meshProg, "uViewProj"), loc(d.meshProg, "uToLight"), loc(d.meshProg, "uLightColor"),
          loc(d.meshProg, "uSky"),      loc(d.meshProg, "uGround"),  loc(d.meshProg, "uCamPos"),
          loc(d.meshProg, "uFogColor"), loc(d.meshProg, "uFog")};
  d.qu = {loc(d.quadProg, "uViewProj"), loc(d.quadProg, "uTex"),      loc(d.quadProg, "uAdditive"),
          loc(d.quadProg, "uCamPos"),   loc(d.quadProg, "uFogColor"), loc(d.quadProg, "uFog")};
  d.ru = {loc(d.ribbonProg, "uViewProj"), loc(d.ribbonProg, "uCamPos"),
          loc(d.ribbonProg, "uFogColor"), loc(d.ribbonProg, "uFog")};
  d.uu = {loc(d.uiProg, "uScreen"), loc(d.uiProg, "uTex")};
  glUseProgram(d.quadProg);
  glUniform1i(d.qu.tex, 0);
  glUseProgram(d.uiProg);
  glUniform1i(d.uu.tex, 0);
  glUseProgram(0);

  for (StreamBuffer* b : {&d.meshInstances, &d.quadInstances, &d.ribbonVertices, &d.ribbonIndices,
                          &d.uiVertices, &d.uiIndices})
    glGenBuffers(1, &b->id);

  // Meshes: shared vertex layout, per-instance model matrix, colour and parameters.
  MeshData data[kShapeCount] = {MakeBox(), MakePlane(), MakeRoundedBox(0.09f, 2)};
  static_assert(int(MeshRenderer::Shape::Box) == 0 && int(MeshRenderer::Shape::Plane) == 1 &&
                int(MeshRenderer::Shape::RoundedBox) == 2);
  for (int s = 0; s < kShapeCount; ++s) {
    MeshShape& sh = d.shapes[s];
    glGenVertexArrays(1, &sh.vao);
    glBindVertexArray(sh.vao);
    glGenBuffers(1, &sh.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, sh.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data[s].vertices.size() * sizeof(MeshVertex)),
                 data[s].vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(offsetof(MeshVertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
    glGenBuffers(1, &sh.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sh.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data[s].indices.size() * sizeof(uint16_t)),
                 data[s].indices.data(), GL_STATIC_DRAW);
    sh.indexCount = GLsizei(data[s].indices.size());
    for (int i = 0; i < 6; ++i) {
      glEnableVertexAttribArray(GLuint(2 + i));
      glVertexAttribDivisor(GLuint(2 + i), 1);
    }
    d.BindMeshInstances(0);
  }

  // World quads: a corner strip and the instance attributes.
  const float corners[8] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
  glGenVertexArrays(1, &d.quadVao);
  glBindVertexArray(d.quadVao);
  glGenBuffers(1, &d.quadCornerVbo);
  glBindBuffer(GL_ARRAY_BUFFER, d.quadCornerVbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  for (int i = 1; i <= 5; ++i) {
    glEnableVertexAttribArray(GLuint(i));
    glVertexAttribDivisor(GLuint(i), 1);
  }
  d.BindQuadInstances(0);

  glGenVertexArrays(1, &d.ribbonVao);
  glBindVertexArray(d.ribbonVao);
  glBindBuffer(GL_ARRAY_BUFFER, d.ribbonVertices.id);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.ribbonIndices.id);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(RibbonVertex),
                        reinterpret_cast<const void*>(offsetof(RibbonVertex, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(RibbonVertex),
                        reinterpret_cast<const void*>(offsetof(RibbonVertex, color)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(RibbonVertex),
                        reinterpret_cast<const void*>(offsetof(RibbonVertex, extra)));

  glGenVertexArrays(1, &d.uiVao);
  glBindVertexArray(d.uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, d.uiVertices.id);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.uiIndices.id);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D),
                        reinterpret_cast<const void*>(offsetof(Vertex2D, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D),
                        reinterpret_cast<const void*>(offsetof(Vertex2D, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex2D),
                        reinterpret_cast<const void*>(offsetof(Vertex2D, color)));
  glBindVertexArray(0);

  const uint8_t white[4] = {255, 255, 255, 255};
  d.whiteTex = MakeTexture(1, 1, white, false);
  auto blob = MakeBlob(64);
  d.blobTex = MakeTexture(64, 64, blob.data(), true);
  auto atlas = MakeParticleAtlas();
  d.particleTex = MakeTexture(kTile * 3, kTile, atlas.data(), true);
  return true;
}

uint32_t GlRenderer::TextureFor(const SpritePtr& sprite) {
  if (!sprite) return impl_->whiteTex;
  if (sprite->textureId) return sprite->textureId;
  const size_t bytes = size_t(std::max(0, sprite->width)) * size_t(std::max(0, sprite->height)) * 4;
  if (bytes == 0 || sprite->rgba.size() < bytes) {
    // Nothing sensible to show; draw it as fully transparent rather than as a white box.
    if (!sprite->rgba.empty() || sprite->width > 0)
      log::Warn("renderer: sprite '", sprite->name, "' has ", sprite->rgba.size(),
                " bytes for ", sprite->width, "x", sprite->height);
    return 0;
  }
  std::vector<uint8_t> pre(sprite->rgba.begin(), sprite->rgba.begin() + long(bytes));
  for (size_t i = 0; i < bytes; i += 4) {
    unsigned a = pre[i + 3];
    pre[i] = uint8_t((pre[i] * a + 127) / 255);
    pre[i + 1] = uint8_t((pre[i + 1] * a + 127) / 255);
    pre[i + 2] = uint8_t((pre[i + 2] * a + 127) / 255);
  }
  GLuint t = MakeTexture(sprite->width, sprite->height, pre.data(), true);
  sprite->textureId = t;
  impl_->tracked.push_back({sprite, t});
  return t;
}

void GlRenderer::Render(int width, int height, const DrawList& screen) {
  Impl& d = *impl_;
  stats_ = RenderStats{};
  ++d.frames;
  ++d.frameStamp;

  // Textures of sprites that are gone (a label whose text changed, a closed popup's picture).
  if (d.frames % 120 == 0) {
    auto dead = std::remove_if(d.tracked.begin(), d.tracked.end(), [](const TrackedTexture& t) {
      if (!t.sprite.expired()) return false;
      glDeleteTextures(1, &t.id);
      return true;
    });
    d.tracked.erase(dead, d.tracked.end());
  }

  Camera* cam = Camera::main();
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glm::vec4 bg = cam ? cam->backgroundColor : glm::vec4(0.55f, 0.75f, 0.95f, 1.0f);
  glClearColor(bg.r, bg.g, bg.b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  if (cam) {
    static const Environment kDefaults;
    const Environment* env = Environment::current();
    if (!env) env = &kDefaults;
    const glm::mat4 viewProj = cam->projectionMatrix() * cam->viewMatrix();
    const glm::vec3 camPos = cam->transform().position();
    const glm::mat3 camRot = glm::mat3_cast(cam->transform().rotation());
    const glm::vec3 camRight = camRot[0], camUp = camRot[1];
    glm::vec3 toLight = -env->lightDirection;
    toLight = glm::length(toLight) > 1e-6f ? glm::normalize(toLight) : glm::vec3(0, 1, 0);
    const glm::vec3 fogColor = env->fogColor;
    const glm::vec2 fog(env->fogStart, env->fogEnd);

    // ---- gather meshes, shadow casters and receivers ----
    for (auto& l : d.meshLists) l.clear();
    d.casters.clear();
    d.casterPlane.clear();
    d.receivers.clear();
    for (MeshRenderer* mr : MeshRenderer::All()) {
      if (!mr->isActiveAndEnabled()) continue;
      int shape = std::clamp(int(mr->shape), 0, kShapeCount - 1);
      glm::mat4 m = mr->transform().localToWorld();
      glm::vec4 color = mr->material ? mr->material->color : glm::vec4(1.0f);
      float emission = mr->material ? mr->material->emission : 0.0f;
      bool transparent = color.a < 0.999f;
      d.meshLists[shape * 2 + (transparent ? 1 : 0)].push_back({m, color, {emission, 0, 0, 0}});
      bool plane = mr->shape == MeshRenderer::Shape::Plane;
      if (mr->castShadow && !plane) {
        d.casters.push_back(m);
        d.casterPlane.push_back(0);
      } else {
        d.receivers.push_back({glm::vec3(m[3]), WorldHalfExtents(m, plane)});
      }
    }

    // ---- contact shadows ----
    d.shadowQuads.clear();
    const float strength = std::clamp(env->shadowStrength, 0.0f, 1.0f);
    for (const glm::mat4& m : d.casters) {
      glm::vec3 c(m[3]);
      glm::vec3 half = WorldHalfExtents(m, false);
      float bottom = c.y - half.y;
      float floorY = 0.0f;
      bool found = d.receivers.empty() && bottom >= -0.05f;
      for (const Receiver& r : d.receivers) {
        if (std::fabs(c.x - r.center.x) > r.half.x || std::fabs(c.z - r.center.z) > r.half.z) continue;
        float top = r.center.y + r.half.y;
        if (top > bottom + 0.05f) continue;
        if (!found || top > floorY) floorY = top;
        found = true;
      }
      if (!found) continue;
      float h = std::max(0.0f, bottom - floorY);
      float fade = std::clamp(1.0f - h / 3.0f, 0.0f, 1.0f);
      float alpha = strength * fade * fade;
      if (alpha < 0.01f) continue;
      // The two object axes that lie flattest make the shadow's sides.
      glm::vec3 axes[3];
      float flat[3];
      for (int i = 0; i < 3; ++i) {
        axes[i] = glm::vec3(m[i].x, 0.0f, m[i].z);
        flat[i] = glm::length(axes[i]);
      }
      int skip = int(std::min_element(flat, flat + 3) - flat);
      int a = (skip + 1) % 3, b = (skip + 2) % 3;
      float grow = 1.5f + h * 0.35f;
      d.shadowQuads.push_back({glm::vec3(c.x, floorY + 0.004f, c.z), axes[a] * grow, axes[b] * grow,
                               glm::vec4(0.05f, 0.06f, 0.14f, alpha), glm::vec4(0, 0, 1, 1)});
    }

    // ---- labels, bucketed by texture ----
    for (size_t i = 0; i < d.labelBucketsUsed; ++i) d.labelBuckets[i].items.clear();
    d.labelBucketsUsed = 0;
    for (TextMesh* tm : TextMesh::All()) {
      if (!tm->isActiveAndEnabled() || tm->color.a <= 0.0f) continue;
      const SpritePtr& sprite = tm->sprite();
      if (!sprite) continue;
      glm::vec2 size = tm->drawnSize();
      if (size.x <= 0.0f || size.y <= 0.0f) continue;
      GLuint tex = TextureFor(sprite);
      if (!tex) continue;
      if (tex >= d.bucketStamp.size()) {
        d.bucketStamp.resize(tex + 64, 0);
        d.bucketOfTexture.resize(tex + 64, 0);
      }
      if (d.bucketStamp[tex] != d.frameStamp) {
        d.bucketStamp[tex] = d.frameStamp;
        d.bucketOfTexture[tex] = uint32_t(d.labelBucketsUsed);
        if (d.labelBucketsUsed == d.labelBuckets.size()) d.labelBuckets.emplace_back();
        d.labelBuckets[d.labelBucketsUsed].texture = tex;
        ++d.labelBucketsUsed;
      }
      glm::mat4 m = tm->transform().localToWorld();
      d.labelBuckets[d.bucketOfTexture[tex]].items.push_back(
          {glm::vec3(m[3]), glm::vec3(m[0]) * size.x, glm::vec3(m[1]) * size.y, tm->color,
           glm::vec4(0, 0, 1, 1)});
      ++stats_.labels;
    }

    // ---- particles ----
    d.particleQuads[0].clear();
    d.particleQuads[1].clear();
    for (ParticleBurst* pb : ParticleBurst::All()) {
      if (!pb->isActiveAndEnabled() || pb->particles().empty()) continue;
      float u0 = float(std::clamp(int(pb->look), 0, 2)) / 3.0f;
      glm::vec4 uv(u0, 0.0f, u0 + 1.0f / 3.0f, 1.0f);
      auto& out = d.particleQuads[pb->additive ? 1 : 0];
      float life = std::max(pb->lifetime, 1e-4f);
      for (const auto& p : pb->particles()) {
        float t = std::clamp(p.age / life, 0.0f, 1.0f);
        float size = glm::mix(pb->sizeStart, pb->sizeEnd, t);
        if (size <= 0.0f) continue;
        glm::vec4 col = glm::mix(pb->colorStart, pb->colorEnd, t);
        float ang = p.seed * glm::two_pi<float>() + p.age * (p.seed - 0.5f) * 6.0f;
        float cs = std::cos(ang) * size, sn = std::sin(ang) * size;
        out.push_back({p.pos, camRight * cs + camUp * sn, -camRight * sn + camUp * cs, col, uv});
      }
    }
    stats_.particles = int(d.particleQuads[0].size() + d.particleQuads[1].size());

    // ---- ribbons: trails and lines ----
    d.ribbonVerts.clear();
    d.ribbonIdx.clear();
    // Appends a camera-facing strip through `pts`; width and colour come per point from `at`
    // (normalised position along the strip from its first point).
    auto addStrip = [&](const glm::vec3* pts, size_t n, float dash, auto&& at) {
      if (n < 2) return;
      float total = 0.0f;
      for (size_t i = 1; i < n; ++i) total += glm::distance(pts[i - 1], pts[i]);
      if (total <= 1e-5f) return;
      auto first = uint32_t(d.ribbonVerts.size());
      float run = 0.0f;
      glm::vec3 lastSide(0.0f);
      for (size_t i = 0; i < n; ++i) {
        if (i > 0) run += glm::distance(pts[i - 1], pts[i]);
        glm::vec3 tangent = pts[std::min(i + 1, n - 1)] - pts[i > 0 ? i - 1 : 0];
        glm::vec3 side = glm::cross(tangent, camPos - pts[i]);
        float len = glm::length(side);
        side = len > 1e-6f ? side / len : lastSide;
        lastSide = side;
        float width;
        glm::vec4 color;
        at(run / total, width, color);
        glm::vec3 off = side * (width * 0.5f);
        d.ribbonVerts.push_back({pts[i] - off, color, {run, dash, -1.0f}});
        d.ribbonVerts.push_back({pts[i] + off, color, {run, dash, 1.0f}});
      }
      for (uint32_t i = 0; i + 1 < uint32_t(n); ++i) {
        uint32_t a = first + i * 2;
        d.ribbonIdx.insert(d.ribbonIdx.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
      }
    };
    for (TrailRenderer* tr : TrailRenderer::All()) {
      if (!tr->isActiveAndEnabled() || tr->points().empty()) continue;
      // Newest first: the ribbon starts at the object and fades towards the oldest point.
      d.linePoints.clear();
      if (tr->emitting) {
        glm::vec3 head = tr->transform().position();
        if (glm::distance(head, tr->points().back().pos) > 1e-4f) d.linePoints.push_back(head);
      }
      for (auto it = tr->points().rbegin(); it != tr->points().rend(); ++it) d.linePoints.push_back(it->pos);
      addStrip(d.linePoints.data(), d.linePoints.size(), 0.0f, [&](float t, float& w, glm::vec4& c) {
        w = glm::mix(tr->startWidth, tr->endWidth, t);
        c = tr->colorGradient.Evaluate(t);
      });
    }
    for (LineRenderer* lr : LineRenderer::All()) {
      if (!lr->isActiveAndEnabled() || lr->positions.size() < 2 || lr->color.a <= 0.0f) continue;
      d.linePoints.clear();
      if (lr->useWorldSpace) {
        d.linePoints.insert(d.linePoints.end(), lr->positions.begin(), lr->positions.end());
      } else {
        glm::mat4 m = lr->transform().localToWorld();
        for (const glm::vec3& p : lr->positions) d.linePoints.push_back(glm::vec3(m * glm::vec4(p, 1.0f)));
      }
      float dash = lr->dashed ? std::max(lr->dashLength, 0.01f) : 0.0f;
      addStrip(d.linePoints.data(), d.linePoints.size(), dash, [&](float, float& w, glm::vec4& c) {
        w = lr->width;
        c = lr->color;
      });
    }
    stats_.ribbonVertices = int(d.ribbonVerts.size());

    // ---- upload ----
    d.meshUpload.clear();
    size_t meshFirst[kShapeCount * 2];
    for (int i = 0; i < kShapeCount * 2; ++i) {
      meshFirst[i] = d.meshUpload.size();
      d.meshUpload.insert(d.meshUpload.end(), d.meshLists[i].begin(), d.meshLists[i].end());
    }
    stats_.meshes = int(d.meshUpload.size());
    stats_.shadows = int(d.shadowQuads.size());
    if (!d.meshUpload.empty())
      d.meshInstances.Upload(GL_ARRAY_BUFFER, d.meshUpload.data(), d.meshUpload.size() * sizeof(MeshInst));

    d.quadUpload.clear();
    const size_t shadowFirst = d.quadUpload.size();
    d.quadUpload.insert(d.quadUpload.end(), d.shadowQuads.begin(), d.shadowQuads.end());
    size_t labelFirst[1] = {d.quadUpload.size()};
    for (size_t i = 0; i < d.labelBucketsUsed; ++i)
      d.quadUpload.insert(d.quadUpload.end(), d.labelBuckets[i].items.begin(), d.labelBuckets[i].items.end());
    size_t particleFirst[2];
    for (int k = 0; k < 2; ++k) {
      particleFirst[k] = d.quadUpload.size();
      d.quadUpload.insert(d.quadUpload.end(), d.particleQuads[k].begin(), d.particleQuads[k].end());
    }
    if (!d.quadUpload.empty())
      d.quadInstances.Upload(GL_ARRAY_BUFFER, d.quadUpload.data(), d.quadUpload.size() * sizeof(QuadInst));

    // ---- opaque meshes ----
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);  // the view mirrors handedness (see Camera)
    glDisable(GL_BLEND);
    glUseProgram(d.meshProg);
    glUniformMatrix4fv(d.mu.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(d.mu.toLight, 1, glm::value_ptr(toLight));
    glUniform3fv(d.mu.lightColor, 1, glm::value_ptr(env->lightColor));
    glUniform3fv(d.mu.sky, 1, glm::value_ptr(env->ambientSky));
    glUniform3fv(d.mu.ground, 1, glm::value_ptr(env->ambientGround));
    glUniform3fv(d.mu.camPos, 1, glm::value_ptr(camPos));
    glUniform3fv(d.mu.fogColor, 1, glm::value_ptr(fogColor));
    glUniform2fv(d.mu.fog, 1, glm::value_ptr(fog));
    auto drawMeshes = [&](bool transparent) {
      for (int s = 0; s < kShapeCount; ++s) {
        int list = s * 2 + (transparent ? 1 : 0);
        if (d.meshLists[list].empty()) continue;
        glBindVertexArray(d.shapes[s].vao);
        d.BindMeshInstances(meshFirst[list]);
        glDrawElementsInstanced(GL_TRIANGLES, d.shapes[s].indexCount, GL_UNSIGNED_SHORT, nullptr,
                                GLsizei(d.meshLists[list].size()));
        ++stats_.drawCalls;
      }
    };
    drawMeshes(false);

    // ---- blended passes: no depth writes ----
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(d.quadVao);
    glUseProgram(d.quadProg);
    glUniformMatrix4fv(d.qu.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(d.qu.camPos, 1, glm::value_ptr(camPos));
    glUniform3fv(d.qu.fogColor, 1, glm::value_ptr(fogColor));
    glUniform2fv(d.qu.fog, 1, glm::value_ptr(fog));
    glUniform1i(d.qu.additive, 0);
    glActiveTexture(GL_TEXTURE0);
    // Shadows and labels lie on surfaces: pull them towards the camera in depth.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -4.0f);
    if (!d.shadowQuads.empty()) {
      glBindTexture(GL_TEXTURE_2D, d.blobTex);
      d.BindQuadInstances(shadowFirst);
      glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(d.shadowQuads.size()));
      ++stats_.drawCalls;
    }
    size_t at = labelFirst[0];
    for (size_t i = 0; i < d.labelBucketsUsed; ++i) {
      const LabelBucket& b = d.labelBuckets[i];
      glBindTexture(GL_TEXTURE_2D, b.texture);
      d.BindQuadInstances(at);
      glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(b.items.size()));
      at += b.items.size();
      ++stats_.drawCalls;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);

    // Transparent meshes (ghosts, fading cubes) over the opaque scene and its labels.
    if (!d.meshLists[1].empty() || !d.meshLists[3].empty() || !d.meshLists[5].empty()) {
      glEnable(GL_CULL_FACE);
      glUseProgram(d.meshProg);
      drawMeshes(true);
      glDisable(GL_CULL_FACE);
    }

    if (!d.ribbonIdx.empty()) {
      d.ribbonVertices.Upload(GL_ARRAY_BUFFER, d.ribbonVerts.data(), d.ribbonVerts.size() * sizeof(RibbonVertex));
      glBindVertexArray(d.ribbonVao);
      d.ribbonIndices.Upload(GL_ELEMENT_ARRAY_BUFFER, d.ribbonIdx.data(), d.ribbonIdx.size() * sizeof(uint32_t));
      glUseProgram(d.ribbonProg);
      glUniformMatrix4fv(d.ru.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
      glUniform3fv(d.ru.camPos, 1, glm::value_ptr(camPos));
      glUniform3fv(d.ru.fogColor, 1, glm::value_ptr(fogColor));
      glUniform2fv(d.ru.fog, 1, glm::value_ptr(fog));
      glDrawElements(GL_TRIANGLES, GLsizei(d.ribbonIdx.size()), GL_UNSIGNED_INT, nullptr);
      ++stats_.drawCalls;
    }

    if (stats_.particles > 0) {
      glBindVertexArray(d.quadVao);
      glUseProgram(d.quadProg);
      glBindTexture(GL_TEXTURE_2D, d.particleTex);
      for (int k = 0; k < 2; ++k) {
        if (d.particleQuads[k].empty()) continue;
        glUniform1i(d.qu.additive, k);
        if (k == 1) glBlendFunc(GL_ONE, GL_ONE);
        d.BindQuadInstances(particleFirst[k]);
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(d.particleQuads[k].size()));
        ++stats_.drawCalls;
      }
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    glDepthMask(GL_TRUE);
  }

  // ---- the screen layer ----
  if (!screen.batches.empty() && !screen.indices.empty()) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(d.uiVao);
    d.uiVertices.Upload(GL_ARRAY_BUFFER, screen.vertices.data(), screen.vertices.size() * sizeof(Vertex2D));
    d.uiIndices.Upload(GL_ELEMENT_ARRAY_BUFFER, screen.indices.data(), screen.indices.size() * sizeof(uint32_t));
    glUseProgram(d.uiProg);
    glUniform2f(d.uu.screen, float(std::max(1, width)), float(std::max(1, height)));
    glActiveTexture(GL_TEXTURE0);
    bool scissor = false;
    for (const DrawBatch& b : screen.batches) {
      if (b.indexCount == 0 || size_t(b.firstIndex) + b.indexCount > screen.indices.size()) continue;
      GLuint tex = b.sprite ? TextureFor(b.sprite) : d.whiteTex;
      if (!tex) continue;
      bool clip = b.clip.z > 0.0f;
      if (clip) {
        if (b.clip.w <= 0.0f) continue;
        glScissor(GLint(std::floor(b.clip.x)), GLint(std::floor(b.clip.y)), GLsizei(std::ceil(b.clip.z)),
                  GLsizei(std::ceil(b.clip.w)));
      }
      if (clip != scissor) {
        clip ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        scissor = clip;
      }
      glBindTexture(GL_TEXTURE_2D, tex);
      glDrawElements(GL_TRIANGLES, GLsizei(b.indexCount), GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(size_t(b.firstIndex) * sizeof(uint32_t)));
      ++stats_.screenBatches;
      ++stats_.drawCalls;
    }
    glDisable(GL_SCISSOR_TEST);
  }
  glBindVertexArray(0);
}

}  // namespace eng

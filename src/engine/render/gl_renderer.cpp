// The OpenGL drawing of a frame. Everything visible is gathered from the component rosters into
// persistent arrays (no allocation once they have grown), uploaded once per frame and drawn in a
// handful of instanced calls: one per mesh shape, one per label text, one for every ribbon, one
// per particle blend mode, then the screen layer batch by batch.
//
// Colours are straight alpha in the scene and the widgets; textures are stored premultiplied
// (so that filtering does not darken glyph edges) and every shader writes premultiplied colour,
// blended with (ONE, ONE_MINUS_SRC_ALPHA), or (ONE, ONE) for additive particles.
#include "engine/render/gl_renderer.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>

#include <epoxy/gl.h>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/app/app.h"
#include "engine/base/log.h"
#include "engine/render/render.h"

namespace eng {

namespace {

// ---------------- shaders ----------------

// Spheres, instanced (boxes and planes come as ready-made faces, see kFaceVs).
const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec4 iM0;
layout(location = 3) in vec4 iM1;
layout(location = 4) in vec4 iM2;
layout(location = 5) in vec4 iM3;
layout(location = 6) in vec4 iColor;
layout(location = 7) in vec4 iParams;  // x: emission, z: metal, w: gloss
uniform mat4 uViewProj;
// Five inputs for the fragment stage, only the first interpolated: llvmpipe's triangle setup,
// paid on the main thread, grows with every input.
out vec3 vLocal;           // position in the object's unrotated frame, world units
flat out vec4 vRot;        // the object's turn as a quaternion: four inputs instead of nine
flat out vec4 vColor;
flat out vec4 vHalfShape;  // half size; w: face * 1024 + bevel radius in world units, or -1 (sphere)
flat out vec4 vOrigin;     // the object's centre; w: emission, metal, gloss packed (PackLooks)
float PackLooks(vec3 l) {
  vec3 q = floor(clamp(l, 0.0, 1.0) * 255.0 + 0.5);
  return q.x + q.y * 256.0 + q.z * 65536.0;
}
vec4 ToQuat(mat3 m) {
  float t = m[0][0] + m[1][1] + m[2][2];
  vec4 q;
  if (t > 0.0) {
    float k = 0.5 / sqrt(t + 1.0);
    q = vec4((m[1][2] - m[2][1]) * k, (m[2][0] - m[0][2]) * k, (m[0][1] - m[1][0]) * k, 0.25 / k);
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    float k = 2.0 * sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
    q = vec4(0.25 * k, (m[1][0] + m[0][1]) / k, (m[2][0] + m[0][2]) / k, (m[1][2] - m[2][1]) / k);
  } else if (m[1][1] > m[2][2]) {
    float k = 2.0 * sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]);
    q = vec4((m[1][0] + m[0][1]) / k, 0.25 * k, (m[2][1] + m[1][2]) / k, (m[2][0] - m[0][2]) / k);
  } else {
    float k = 2.0 * sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]);
    q = vec4((m[2][0] + m[0][2]) / k, (m[2][1] + m[1][2]) / k, 0.25 * k, (m[0][1] - m[1][0]) / k);
  }
  return normalize(q);
}
void main() {
  mat4 m = mat4(iM0, iM1, iM2, iM3);
  vec4 w = m * vec4(aPos, 1.0);
  vec3 s = max(vec3(length(iM0.xyz), length(iM1.xyz), length(iM2.xyz)), vec3(1e-6));
  vColor = iColor;
  vLocal = aPos * s;
  vHalfShape = vec4(0.5 * s, -1.0);  // a sphere
  vOrigin = vec4(iM3.xyz, PackLooks(iParams.xzw));
  vRot = ToQuat(mat3(iM0.xyz / s.x, iM1.xyz / s.y, iM2.xyz / s.z));
  gl_Position = uViewProj * w;
}
)";

// Boxes and planes as ready-made faces: the CPU writes the camera-facing faces of every box into
// one vertex stream, already in the world, with what the fragment stage needs per face. llvmpipe
// runs an instanced draw's vertex work once per instance on the main thread, a few microseconds
// each, which two hundred cubes turn into half a millisecond; one plain draw costs a tenth of it.
const char* kFaceVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;     // world
layout(location = 1) in vec3 aLocal;   // position in the object's unrotated frame, world units
layout(location = 2) in vec4 aRot;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aHalfShape;
layout(location = 5) in vec4 aOrigin;
uniform mat4 uViewProj;
out vec3 vLocal;  // the same five inputs as the instanced stage's
flat out vec4 vRot;
flat out vec4 vColor;
flat out vec4 vHalfShape;
flat out vec4 vOrigin;
void main() {
  vLocal = aLocal;
  vRot = aRot;
  vColor = aColor;
  vHalfShape = aHalfShape;
  vOrigin = aOrigin;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// Hemispheric ambient, a wrapped directional light, a highlight and a rim from the sky, then
// linear distance fog. Rounded boxes bend their normals near the edges (a bevel) and darken
// there and towards their bottoms, so that touching cubes keep a dark seam and sit on what
// they touch; glossy ones get a sharp highlight and a clear-coat sheen, metal ones reflect a
// sky with a bright horizon band.
const char* kMeshFs = R"(#version 330 core
in vec3 vLocal;
flat in vec4 vRot;
flat in vec4 vColor;
flat in vec4 vHalfShape;
flat in vec4 vOrigin;
// Unpacked at the start of main: world position, face normal, half size, and emission, bevel
// radius (< 0: sphere), metal, gloss; the face's axis (0..2).
vec3 vWorld;
vec3 vNormal;
vec3 vHalf;
vec4 vParams;
int vAxis;
vec3 Turn(vec3 v) { return v + 2.0 * cross(vRot.xyz, cross(vRot.xyz, v) + vRot.w * v); }
uniform vec3 uToLight;
uniform vec3 uLightColor;
uniform vec3 uSky;
uniform vec3 uGround;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform int uSmoothEdges;
out vec4 fragColor;
vec3 TurnBack(vec3 v) { return v + 2.0 * cross(-vRot.xyz, cross(-vRot.xyz, v) + vRot.w * v); }
// Coverage of this pixel by its box, for pixels next to a silhouette edge: an edge of this face
// whose neighbouring face looks away from the camera. 1 inside, falling to 0 at the edge over
// one pixel. Worked out for the three axes at once: indexing a vector by a varying axis costs a
// software renderer a separate step for every pixel of its batch.
float SilhouetteCoverage() {
  vec3 px = (vHalf - abs(vLocal)) / max(fwidth(vLocal), vec3(1e-6));
  // The neighbouring face across the edge along axis t points along t, on this pixel's side;
  // it looks away when the camera, seen in the box's own frame, lies behind it.
  vec3 side = mix(vec3(1.0), vec3(-1.0), lessThan(vLocal, vec3(0.0)));
  bvec3 away = lessThan(side * TurnBack(uCamPos - vWorld), vec3(0.0));
  bvec3 own = equal(ivec3(vAxis), ivec3(0, 1, 2));  // the face's own axis has no edge
  vec3 c = mix(vec3(1.0), clamp(px, 0.0, 1.0),
               bvec3(away.x && !own.x && px.x < 1.0, away.y && !own.y && px.y < 1.0, away.z && !own.z && px.z < 1.0));
  return min(c.x, min(c.y, c.z));
}
void main() {
  vHalf = vHalfShape.xyz;
  vWorld = vOrigin.xyz + Turn(vLocal);
  float shape = vHalfShape.w;
  float face = shape < 0.0 ? 2.0 : floor(shape / 1024.0);
  vAxis = int(face * 0.5);
  // Smoothed silhouettes (uSmoothEdges 1) blend the outline's pixels with what lies behind them.
  // 2 is the depth pass before them: only the pixels inside the outline, and no shading.
  float cover = 1.0;
  if (uSmoothEdges != 0 && shape >= 0.0) cover = SilhouetteCoverage();
  if (uSmoothEdges == 2) {
    if (cover < 1.0) discard;
    fragColor = vec4(0.0);
    return;
  }
  float looks = vOrigin.w;
  float gl = floor(looks / 65536.0);
  float ml = floor((looks - gl * 65536.0) / 256.0);
  float el = looks - gl * 65536.0 - ml * 256.0;
  vec3 axisDir = vec3(equal(ivec3(vAxis), ivec3(0, 1, 2))) * (mod(face, 2.0) > 0.5 ? -1.0 : 1.0);
  vNormal = Turn(axisDir);
  vParams = vec4(el / 255.0, shape < 0.0 ? -1.0 : shape - face * 1024.0, ml / 255.0, gl / 255.0);
  vec3 n = normalize(vNormal);
  float edge = 0.0;
  float contact = 1.0;
  if (vParams.y > 0.0) {
    // Rounded edges: the normal of the rounded shell around the inner box, as if the cube's
    // edges were quarter-round of radius vParams.y.
    vec3 inner = max(vHalf - vec3(vParams.y), vec3(0.0));
    vec3 d = vLocal - clamp(vLocal, -inner, inner);
    if (dot(d, d) > 1e-10) {
      n = normalize(Turn(d));
      edge = clamp(length(d) / vParams.y, 0.0, 1.0);
    }
    float up = (vLocal.y + vHalf.y) / max(2.0 * vHalf.y, 1e-4);
    contact = mix(0.8, 1.0, smoothstep(0.0, 0.3, up));
  } else if (vParams.y < 0.0) {
    n = normalize(Turn(vLocal / max(vHalf, vec3(1e-4))));
  }
  vec3 v = normalize(uCamPos - vWorld);
  float ndl = dot(n, uToLight);
  float wrap = clamp((ndl + 0.3) / 1.3, 0.0, 1.0);
  // The sky lights everything but the undersides, so side faces stay bright and the light's
  // share sets tops apart (about 1.0 : 0.85 : 0.7 for top, lit side, shaded side).
  vec3 ambient = mix(uGround, uSky, smoothstep(-1.0, 0.2, n.y)) * 1.04;
  vec3 base = vColor.rgb;
  vec3 col = base * (ambient + uLightColor * wrap * 0.32);
  vec3 h = normalize(uToLight + v);
  float nh = max(dot(n, h), 0.0);
  float gloss = vParams.w, metal = vParams.z;
  // Whole powers by multiplication: a software renderer spends several times as long on pow().
  float nh2 = nh * nh, nh4 = nh2 * nh2, nh8 = nh4 * nh4, nh16 = nh8 * nh8, nh32 = nh16 * nh16;
  col += uLightColor * (nh32 * nh16) * 0.07 * step(0.0, ndl);
  // Rim light on the sides only: on floors and tops seen at a grazing angle it would wash out.
  float fres = 1.0 - max(dot(n, v), 0.0);
  float fres2 = fres * fres;
  float rim = fres2 * fres * (1.0 - abs(n.y));
  col += uSky * rim * 0.16;
  if (metal > 0.0) {
    vec3 r = reflect(-v, n);
    // Below the horizon a metal face mirrors the pale floor, not a dark ground: the faces turned
    // to a camera that looks down (the fronts of cubes) stay bright enough to read.
    vec3 env = mix(mix(uGround, vec3(0.92), 0.55), mix(vec3(1.0), uSky * 1.1, smoothstep(0.05, 0.7, r.y)), smoothstep(-0.25, 0.02, r.y));
    float band = exp(-pow((r.y - 0.06) * 8.0, 2.0));
    vec3 m = base * (0.35 + env * 1.05) + mix(base, vec3(1.0), 0.6) * band * 0.55;
    m += uLightColor * (nh32 * nh32 * nh32 * nh16 * nh8) * 0.9;
    col = mix(col, m, metal);
  }
  if (gloss > 0.0) {
    col += uLightColor * (nh32 * nh32 * nh32 * nh8 * nh4 * nh2 * 0.55 + nh8 * nh4 * nh2 * 0.06) * step(0.0, ndl) * gloss;
    col += mix(base, uSky, 0.5) * (fres2 * fres2) * 0.22 * gloss * (0.4 + 0.6 * max(n.y, 0.0));
  }
  col *= contact * mix(1.0, 0.78, edge * edge * edge);
  col = mix(col, base, clamp(vParams.x, 0.0, 1.0));
  float d = length(vWorld - uCamPos);
  float f = clamp((d - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
  col = mix(col, uFogColor, f);
  float a = vColor.a;
  a *= cover;
  fragColor = vec4(col * a, a);
}
)";

// Textured quads in the world: contact shadows, labels and particles. Their corners are made on
// the CPU: llvmpipe spends a few microseconds of the main thread on every instance of an
// instanced draw, which a thousand labels would turn into milliseconds.
const char* kQuadVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aSt;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aRect;
uniform mat4 uViewProj;
uniform vec3 uCamPos;
uniform vec2 uFog;
// Few inputs for the triangle setup (which llvmpipe pays on the main thread per input): the
// position over the quad with the fog, worked out per corner (quads are small), and the quad's
// one colour and picture rectangle.
out vec3 vStFog;
flat out vec4 vColor;
flat out vec4 vRect;
void main() {
  float f = clamp((length(aPos - uCamPos) - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
  vStFog = vec3(aSt, f);
  vColor = aColor;
  vRect = aRect;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

const char* kQuadFs = R"(#version 330 core
in vec3 vStFog;
flat in vec4 vColor;
flat in vec4 vRect;
uniform sampler2D uTex;
uniform int uAdditive;
uniform vec3 uFogColor;
out vec4 fragColor;
void main() {
  // uAdditive 2: the vertex colour is premultiplied already, its alpha lowered by the glow.
  vec2 st = vStFog.xy;
  vec4 c = texture(uTex, vec2(mix(vRect.x, vRect.z, st.x), mix(vRect.w, vRect.y, st.y))) *
           (uAdditive == 2 ? vColor : vec4(vColor.rgb * vColor.a, vColor.a));
  if (st.x > 1.0 || st.y > 1.0) discard;  // the half of the triangle beyond the quad
  float f = vStFog.z;
  if (uAdditive == 1) {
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

// A full-screen triangle from gl_VertexID; z at the far plane, so that drawn after the opaque
// meshes with the depth test it fills only the pixels nothing covers.
const char* kFullVs = R"(#version 330 core
out vec2 vUv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 1.0, 1.0);
}
)";

// The backdrop: a vertical gradient from the camera's sky top colour to its horizon colour,
// a soft light from the upper left and a few round clouds.
const char* kSkyFs = R"(#version 330 core
in vec2 vUv;
uniform vec3 uTop;
uniform vec3 uBottom;
uniform float uAspect;
out vec4 fragColor;
float cloud(vec2 p, vec2 c, float r) { return 1.0 - smoothstep(r * 0.82, r, length(p - c)); }
void main() {
  vec2 p = vec2(vUv.x * uAspect, vUv.y);
  vec3 col = mix(uBottom, uTop, smoothstep(0.35, 1.0, vUv.y));
  col += vec3(1.0, 0.97, 0.9) * 0.16 * exp(-dot(p - vec2(0.05, 1.02), p - vec2(0.05, 1.02)) * 5.0);
  float c = 0.0;
  c = max(c, cloud(p, vec2(0.06, 0.70), 0.07));
  c = max(c, cloud(p, vec2(0.14, 0.72), 0.09));
  c = max(c, cloud(p, vec2(0.23, 0.70), 0.06));
  c = max(c, cloud(p, vec2(0.44, 0.81), 0.05));
  c = max(c, cloud(p, vec2(0.51, 0.83), 0.065));
  c = max(c, cloud(p, vec2(0.58, 0.81), 0.045));
  col = mix(col, mix(vec3(1.0), uTop, 0.12), c * 0.55);
  fragColor = vec4(col, 1.0);
}
)";

// The edge filter for software renderers: the scene is drawn into a texture, then each pixel
// on a luma edge is blended along the edge (the well-known fast approximate scheme: four
// diagonal lumas give the edge direction, two or four taps along it the smoothed colour).
const char* kEdgeFs = R"(#version 330 core
uniform sampler2D uTex;
uniform ivec2 uMax;  // the last pixel
out vec4 fragColor;
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
vec3 at(ivec2 p) { return texelFetch(uTex, clamp(p, ivec2(0), uMax), 0).rgb; }
void main() {
  // Whole texels on the test (unfiltered reads are what a software renderer does fastest);
  // filtered reads only along the edges found.
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec3 m = at(p);
  float lNW = luma(at(p + ivec2(-1, -1)));
  float lNE = luma(at(p + ivec2(1, -1)));
  float lSW = luma(at(p + ivec2(-1, 1)));
  float lSE = luma(at(p + ivec2(1, 1)));
  float lM = luma(m);
  float lo = min(lM, min(min(lNW, lNE), min(lSW, lSE)));
  float hi = max(lM, max(max(lNW, lNE), max(lSW, lSE)));
  if (hi - lo < max(0.04, hi * 0.12)) { fragColor = vec4(m, 1.0); return; }
  vec2 inv = 1.0 / vec2(uMax + 1);
  vec2 uv = (vec2(p) + 0.5) * inv;
  vec2 dir = vec2(-((lNW + lNE) - (lSW + lSE)), (lNW + lSW) - (lNE + lSE));
  float reduce = max((lNW + lNE + lSW + lSE) * 0.03125, 1.0 / 128.0);
  float rcpMin = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
  dir = clamp(dir * rcpMin, vec2(-8.0), vec2(8.0)) * inv;
  vec3 a = 0.5 * (texture(uTex, uv + dir * (1.0 / 3.0 - 0.5)).rgb + texture(uTex, uv + dir * (2.0 / 3.0 - 0.5)).rgb);
  vec3 b = a * 0.5 + 0.25 * (texture(uTex, uv - dir * 0.5).rgb + texture(uTex, uv + dir * 0.5).rgb);
  float lB = luma(b);
  fragColor = vec4((lB < lo || lB > hi) ? a : b, 1.0);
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
// (0,0) (1,0) (1,1) winds counter-clockwise seen from outside (ExpandFaces makes boxes of them).
const glm::vec3 kFaces[6][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
};

// A sphere of diameter 1, flat-faceted in the mesh; the shader rounds its normals per pixel.
MeshData MakeSphere(int rings = 12, int segments = 18) {
  MeshData m;
  const float pi = glm::pi<float>();
  for (int r = 0; r <= rings; ++r) {
    const float th = pi * float(r) / float(rings);
    for (int k = 0; k <= segments; ++k) {
      const float ph = 2.0f * pi * float(k) / float(segments);
      glm::vec3 p(std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph));
      m.vertices.push_back({p * 0.5f, p});
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < segments; ++k) {
      auto a = uint16_t(r * (segments + 1) + k), b = uint16_t(a + segments + 1);
      // Counter-clockwise seen from outside, as the boxes' faces.
      m.indices.insert(m.indices.end(), {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b});
    }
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
      // Nearly solid out to the footprint's edge (two thirds of the way out), then fading.
      glm::vec2 q = glm::abs(p) - glm::vec2(0.55f);
      float d = glm::length(glm::max(q, glm::vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - 0.12f;
      float a = 1.0f - Smooth(-0.2f, 0.33f, d);
      PutWhite(px, size_t((y * size + x) * 4), a);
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

// One mip level of RGBA8: each texel the mean of the 2x2 texels under it (edges clamped).
void HalveInto(const uint8_t* src, int sw, int sh, std::vector<uint8_t>& dst, int& dw, int& dh) {
  dw = std::max(1, sw / 2);
  dh = std::max(1, sh / 2);
  dst.resize(size_t(dw) * size_t(dh) * 4);
  for (int y = 0; y < dh; ++y) {
    int y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
    for (int x = 0; x < dw; ++x) {
      int x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
      const uint8_t* a = src + (size_t(y0) * sw + x0) * 4;
      const uint8_t* b = src + (size_t(y0) * sw + x1) * 4;
      const uint8_t* c = src + (size_t(y1) * sw + x0) * 4;
      const uint8_t* d = src + (size_t(y1) * sw + x1) * 4;
      uint8_t* o = &dst[(size_t(y) * dw + x) * 4];
      for (int k = 0; k < 4; ++k) o[k] = uint8_t((a[k] + b[k] + c[k] + d[k] + 2) / 4);
    }
  }
}

// A texture from premultiplied RGBA rows (top row first), with its mip chain made here on the
// CPU: textures whose levels come from glGenerateMipmap cost llvmpipe's main thread time in
// proportion to their size on every draw that samples them.
GLuint MakeTexture(int w, int h, const uint8_t* rgba, bool mipmaps, int maxLevel = 1000) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  int levels = 0;
  if (mipmaps) {
    std::vector<uint8_t> cur(rgba, rgba + size_t(w) * size_t(h) * 4), next;
    int cw = w, ch = h;
    while ((cw > 1 || ch > 1) && levels < maxLevel) {
      int nw = 0, nh = 0;
      HalveInto(cur.data(), cw, ch, next, nw, nh);
      ++levels;
      glTexImage2D(GL_TEXTURE_2D, levels, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, next.data());
      cur.swap(next);
      cw = nw;
      ch = nh;
    }
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 0 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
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

struct QuadVertex {
  glm::vec3 pos;
  glm::vec2 st;  // position over the quad: 0..1 inside it
  glm::vec4 color;
  glm::vec4 rect;  // the picture's u0, v0 (top), u1, v1
};

// A quad as ONE triangle twice its size, with legs along its bottom and left sides: the part
// beyond the quad (st above 1) is discarded. llvmpipe's main thread pays its triangle setup per
// triangle, a cost that labels, shadows and sparks halve this way, for a little more fill.
constexpr int kQuadVertices = 3;
void ExpandQuad(const QuadInst& q, std::vector<QuadVertex>& out) {
  const glm::vec3 hu = q.axisU * 0.5f, hv = q.axisV * 0.5f;
  const glm::vec3 corner = q.center - hu - hv;
  out.push_back({corner, {0.0f, 0.0f}, q.color, q.uv});
  out.push_back({corner + 2.0f * q.axisU, {2.0f, 0.0f}, q.color, q.uv});
  out.push_back({corner + 2.0f * q.axisV, {0.0f, 2.0f}, q.color, q.uv});
}

// One corner of a box or plane face drawn from the face stream (see kFaceVs).
struct FaceVertex {
  glm::vec3 pos;
  glm::vec3 local;
  glm::vec4 rot;  // x, y, z, w
  glm::vec4 color;
  glm::vec4 halfShape;  // half size; w: face * 1024 + bevel radius
  glm::vec4 origin;     // centre; w: PackLooks(emission, metal, gloss)
};

// The model matrix applied to a direction.
inline glm::vec3 m3x(const glm::mat4& m, const glm::vec3& d) {
  return glm::vec3(m[0]) * d.x + glm::vec3(m[1]) * d.y + glm::vec3(m[2]) * d.z;
}

// Emission, metal and gloss (each 0..1) in one float, eight bits each, as the shaders unpack it.
float PackLooks(float emission, float metal, float gloss) {
  auto q = [](float v) { return std::floor(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return q(emission) + q(metal) * 256.0f + q(gloss) * 65536.0f;
}

// Appends the faces of a box (or the one face of a plane) that look towards `camPos`, four
// corners each in the order of the shared quad index pattern, winding counter-clockwise seen
// from outside. The per-face values are those the instanced mesh shader derives from the model
// matrix, so both paths shade alike.
void ExpandFaces(const MeshInst& mi, bool plane, const glm::vec3& camPos, std::vector<FaceVertex>& out) {
  const glm::mat4& m = mi.model;
  const glm::vec3 axis[3] = {glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2])};
  const glm::vec3 s = glm::max(glm::vec3(glm::length(axis[0]), glm::length(axis[1]), glm::length(axis[2])),
                               glm::vec3(1e-6f));
  const glm::mat3 basis(axis[0] / s.x, axis[1] / s.y, axis[2] / s.z);
  const glm::quat q = glm::normalize(glm::quat_cast(basis));
  const glm::vec4 rot(q.x, q.y, q.z, q.w);
  const glm::vec3 half = 0.5f * s;
  const float bevel = std::max(0.0f, mi.params.y * std::min(s.x, std::min(s.y, s.z)));
  const glm::vec3 center(m[3]);
  const glm::vec4 origin(center, PackLooks(mi.params.x, mi.params.z, mi.params.w));
  // Face k: normal along axis k / 2, outwards for even k; its corners are its centre plus and
  // minus half of the two other axes, in the order the quad index pattern expects (kFaces).
  auto face = [&](int k) {
    const int a = k / 2;
    const float sign = (k & 1) ? -1.0f : 1.0f;
    const glm::vec3 fc = plane ? center : center + axis[a] * (0.5f * sign);
    if (!plane && glm::dot(axis[a] * sign, camPos - fc) <= 0.0f) return;
    const glm::vec3* f = kFaces[k];
    const glm::vec3 u = m3x(m, f[1]) * 0.5f, v = m3x(m, f[2]) * 0.5f;
    const glm::vec3 lc = f[0] * (plane ? 0.0f : 0.5f);
    const glm::vec3 lu = f[1] * 0.5f, lv = f[2] * 0.5f;
    const glm::vec4 halfShape(half, float(k) * 1024.0f + bevel);
    const glm::vec3 pos[4] = {fc - u - v, fc + u - v, fc - u + v, fc + u + v};
    const glm::vec3 loc[4] = {lc - lu - lv, lc + lu - lv, lc - lu + lv, lc + lu + lv};
    for (int i = 0; i < 4; ++i) out.push_back({pos[i], loc[i] * s, rot, mi.color, halfShape, origin});
  };
  if (plane) {
    face(2);  // the top face, +y
  } else {
    for (int k = 0; k < 6; ++k) face(k);
  }
}

struct RibbonVertex {
  glm::vec3 pos;
  glm::vec4 color;
  glm::vec3 extra;
};

// A GPU buffer written once a frame. Every upload gets fresh storage (the driver keeps the old
// one alive until the drawing that reads it is done): a software renderer rasterises a frame
// while the next one is being built, and writing into storage it still reads would make the
// main thread wait for that whole frame.
struct StreamBuffer {
  GLuint id = 0;
  size_t capacity = 0;
  void Upload(GLenum target, const void* data, size_t bytes) {
    glBindBuffer(target, id);
    if (bytes > capacity) capacity = std::max(bytes, capacity * 2);
    glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
    if (bytes > 0) glBufferSubData(target, 0, GLsizeiptr(bytes), data);
  }
};

struct MeshShape {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei indexCount = 0;
};

// Label pictures live in one mipmapped atlas, so that every label is drawn in a single call:
// llvmpipe spends a third of a millisecond of the main thread each time a draw switches to
// another mipmapped texture.
constexpr int kAtlasSize = 1024;
constexpr int kAtlasLevels = 4;  // mip levels 0..3
constexpr int kAtlasGutter = 8;  // transparent pixels between pictures: one texel at level 3
struct AtlasEntry {
  std::weak_ptr<Sprite> sprite;
  glm::vec4 uv;  // u0, v0 (top), u1, v1
  int halvings = 0;  // stored at 1/2^halvings of its size
};

struct TrackedTexture {
  std::weak_ptr<Sprite> sprite;
  GLuint id = 0;
  uint64_t lastUsed = 0;  // the frame that last drew it
};
// A picture's own texture not drawn for this many frames is deleted even while the picture
// lives (it is uploaded again if it is drawn again): icons and texts that once missed a full
// screen atlas would otherwise each keep a second copy for the rest of the run.
constexpr uint64_t kOwnTextureIdleFrames = 600;
constexpr uint64_t kTrimFrames = 120;

// The shadow-receiving surfaces of this frame: world boxes of floors.
struct Receiver {
  glm::vec3 center;
  glm::vec3 half;
};

// T * R * S of a transform's own pose, built directly: the general product is three matrix
// multiplications per object, which a thousand labels a frame notice.
glm::mat4 LocalMatrix(const Transform& t) {
  const glm::mat3 r = glm::mat3_cast(t.localRotation());
  const glm::vec3& s = t.localScale();
  return glm::mat4(glm::vec4(r[0] * s.x, 0.0f), glm::vec4(r[1] * s.y, 0.0f), glm::vec4(r[2] * s.z, 0.0f),
                   glm::vec4(t.localPosition(), 1.0f));
}

// World matrices for one frame's gathering, remembering the last parent's: a cube's labels
// come one after another, so the cube's matrix is made once for all of them.
struct WorldMatrices {
  const Transform* parent = nullptr;
  glm::mat4 parentMatrix{1.0f};
  static glm::mat4 Full(const Transform& t) {
    glm::mat4 m = LocalMatrix(t);
    for (const Transform* p = t.parent(); p; p = p->parent()) m = LocalMatrix(*p) * m;
    return m;
  }
  glm::mat4 Of(const Transform& t) {
    const Transform* p = t.parent();
    if (!p) return LocalMatrix(t);
    if (p != parent) {
      parent = p;
      parentMatrix = Full(*p);
    }
    return parentMatrix * LocalMatrix(t);
  }
};

glm::vec3 WorldHalfExtents(const glm::mat4& m, bool plane) {
  glm::vec3 h = glm::abs(glm::vec3(m[0])) * 0.5f + glm::abs(glm::vec3(m[2])) * 0.5f;
  if (!plane) h += glm::abs(glm::vec3(m[1])) * 0.5f;
  return h;
}

// The shapes a MeshRenderer draws: boxes (Box and RoundedBox) and planes go through the face
// stream; rounded boxes are the cube's faces with normals bent near the edges per pixel (a bevel
// of the object's smallest side): it reads as rounded at no cost in vertices, which llvmpipe
// pays for on the main thread. Spheres are one instanced mesh.
constexpr int kShapeCount = 3;  // box, plane, sphere

}  // namespace

// Pictures packed on shelves into one texture of size x size texels (with `levels` mip levels), each with a
// transparent gutter around it.
struct PictureAtlas {
  PictureAtlas(const char* kind, int texels, int mipLevels) : what(kind), size(texels), levels(mipLevels) {}
  const char* what;  // for the log
  const int size;
  const int levels;  // 1: no smaller levels
  GLuint tex = 0;
  std::unordered_map<const Sprite*, AtlasEntry> atlas;
  int shelfX = 0, shelfY = 0, shelfH = 0;
  bool atlasWarned = false;
  std::vector<uint8_t> atlasScratch;

  void Create() {
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    Wipe();
  }

  void Wipe() {
    atlas.clear();
    shelfX = shelfY = shelfH = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    {
      // Transparent everywhere, written a strip at a time: a buffer of the whole texture would
      // stay in the process's heap after it is let go.
      constexpr int kStripRows = 32;
      const std::vector<uint8_t> zeros(size_t(size) * kStripRows * 4, 0);
      for (int l = 0; l < levels; ++l) {
        int sz = size >> l;
        glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, sz, sz, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        for (int y = 0; y < sz; y += kStripRows)
          glTexSubImage2D(GL_TEXTURE_2D, l, 0, y, sz, std::min(kStripRows, sz - y), GL_RGBA, GL_UNSIGNED_BYTE,
                          zeros.data());
      }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  }

  // Writes premultiplied pixels at (x, y) of level 0 and the levels above from them. Every
  // picture has a transparent gutter of kAtlasGutter / 2 pixels around it (one texel at the top
  // level), so a texel above that touches this picture touches no other: it is the average of
  // this picture's pixels and transparent ones, and no copy of the atlas is needed to make it.
  void Put(int x, int y, int w, int h, const uint8_t* px) {
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px);
    std::vector<uint8_t> cur(px, px + size_t(w) * size_t(h) * 4), next;
    int cx = x, cy = y, cw = w, ch = h;  // the rectangle `cur` holds, in this level's texels
    for (int l = 1; l < levels; ++l) {
      const int nx = cx / 2, ny = cy / 2;
      const int nw = (cx + cw + 1) / 2 - nx, nh = (cy + ch + 1) / 2 - ny;
      next.assign(size_t(nw) * size_t(nh) * 4, 0);
      for (int ty = 0; ty < nh; ++ty)
        for (int tx = 0; tx < nw; ++tx) {
          unsigned sum[4] = {0, 0, 0, 0};
          for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
              const int sx = 2 * (nx + tx) + i - cx, sy = 2 * (ny + ty) + j - cy;
              if (sx < 0 || sy < 0 || sx >= cw || sy >= ch) continue;  // the gutter
              const uint8_t* t = &cur[(size_t(sy) * size_t(cw) + size_t(sx)) * 4];
              for (int k = 0; k < 4; ++k) sum[k] += t[k];
            }
          uint8_t* o = &next[(size_t(ty) * size_t(nw) + size_t(tx)) * 4];
          for (int k = 0; k < 4; ++k) o[k] = uint8_t((sum[k] + 2) / 4);
        }
      glTexSubImage2D(GL_TEXTURE_2D, l, nx, ny, nw, nh, GL_RGBA, GL_UNSIGNED_BYTE, next.data());
      cur.swap(next);
      cx = nx;
      cy = ny;
      cw = nw;
      ch = nh;
    }
  }

  // The atlas rectangle of a picture, added on first use. nullptr when it cannot be placed;
  // `full` tells whether wiping the atlas would make room. `halvings`: the picture may be stored
  // at half its size (or a quarter), being drawn at that size or smaller; one stored smaller
  // than asked is stored again at the size asked.
  const glm::vec4* Uv(const SpritePtr& sprite, bool& full, int halvings = 0) {
    auto it = atlas.find(sprite.get());
    // A live weak pointer proves it is the same picture (not a new one at a reused address).
    if (it != atlas.end() && !it->second.sprite.expired() && it->second.halvings <= halvings) return &it->second.uv;
    const int sw = sprite->width, sh = sprite->height;
    const size_t bytes = size_t(std::max(0, sw)) * size_t(std::max(0, sh)) * 4;
    const int w = std::max(1, sw >> halvings), h = std::max(1, sh >> halvings);
    if (sw <= 0 || sh <= 0 || sprite->rgba.size() < bytes || w + kAtlasGutter > size ||
        h + kAtlasGutter > size) {
      if (!atlasWarned) {
        atlasWarned = true;
        log::Warn("renderer: ", what, " '", sprite->name, "' (", w, "x", h, ") cannot be drawn");
      }
      return nullptr;
    }
    if (shelfX + w + kAtlasGutter > size) {
      shelfY += shelfH;
      shelfX = 0;
      shelfH = 0;
    }
    if (shelfY + h + kAtlasGutter > size) {
      full = true;
      return nullptr;
    }
    const int x = shelfX + kAtlasGutter / 2, y = shelfY + kAtlasGutter / 2;
    shelfX += w + kAtlasGutter;
    shelfH = std::max(shelfH, h + kAtlasGutter);
    atlasScratch.assign(sprite->rgba.begin(), sprite->rgba.begin() + long(bytes));
    for (size_t i = 0; i < bytes; i += 4) {
      unsigned a = atlasScratch[i + 3];
      for (size_t c = 0; c < 3; ++c) atlasScratch[i + c] = uint8_t((atlasScratch[i + c] * a + 127) / 255);
    }
    std::vector<uint8_t> pre;
    pre.swap(atlasScratch);
    int cw = sw, ch = sh;
    for (int k = 0; k < halvings; ++k) {
      std::vector<uint8_t> half;
      HalveInto(pre.data(), cw, ch, half, cw, ch);
      pre.swap(half);
    }
    Put(x, y, w, h, pre.data());
    pre.swap(atlasScratch);
    const float inv = 1.0f / float(size);
    AtlasEntry& e = atlas[sprite.get()];
    e.sprite = sprite;
    e.uv = glm::vec4(float(x) * inv, float(y) * inv, float(x + w) * inv, float(y + h) * inv);
    e.halvings = halvings;
    return &e.uv;
  }

};

// The two triangles of the quad whose four corners start at vertex `b`, in the order the face
// stream gives its corners.
inline void AppendQuadIndices(std::vector<uint32_t>& out, uint32_t b) {
  out.insert(out.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
}

// Walking a roster touches each component, its object and its transform for the first time in
// the frame, scattered over the heap. Asking for them a few steps ahead lets the memory system
// fetch several at once instead of one miss after another.
template <class T>
inline void PrefetchRoster(const std::vector<T*>& roster, size_t i) {
  constexpr size_t kComponentAhead = 8, kObjectAhead = 4;
  if (i + kComponentAhead < roster.size()) {
    const char* c = reinterpret_cast<const char*>(roster[i + kComponentAhead]);
    for (size_t b = 0; b < sizeof(T); b += 64) __builtin_prefetch(c + b);
  }
  if (i + kObjectAhead < roster.size()) {
    if (const GameObject* o = roster[i + kObjectAhead]->gameObject()) {
      const char* g = reinterpret_cast<const char*>(o);
      for (size_t b = 0; b < sizeof(GameObject); b += 64) __builtin_prefetch(g + b);
    }
  }
}

struct GlRenderer::Impl {
  GLuint meshProg = 0, faceProg = 0, quadProg = 0, ribbonProg = 0, uiProg = 0, skyProg = 0, edgeProg = 0;
  GLint skyTop = -1, skyBottom = -1, skyAspect = -1, edgeMax = -1;
  GLuint emptyVao = 0;  // full-screen passes make their triangle from gl_VertexID

  // Anti-aliasing: the scene goes into an offscreen target (multisampled, or a texture for the
  // edge filter), which is resolved into the window before the screen layer is drawn. The edge
  // filter keeps two targets and filters the scene of the frame before: sampling a texture drawn
  // in the same frame makes a software renderer's main thread wait for all of that drawing,
  // while last frame's is finished by the time this one is drawn. The 3D picture is then one
  // frame older than the screen layer.
  AntiAliasing aa = AntiAliasing::Off;
  int samples = 4;
  struct Target {
    GLuint fbo = 0, color = 0, depth = 0;  // colour: renderbuffer (MSAA) or texture
  };
  Target targets[2];
  int current = 0;
  bool previousReady = false;  // targets[current ^ 1] holds the last frame's scene
  int sceneW = 0, sceneH = 0;
  bool aaFailed = false;

  void FreeTarget() {
    for (Target& t : targets) {
      if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
      if (t.depth) glDeleteRenderbuffers(1, &t.depth);
      if (t.color) {
        if (aa == AntiAliasing::Msaa) glDeleteRenderbuffers(1, &t.color);
        else glDeleteTextures(1, &t.color);
      }
      t = Target{};
    }
    sceneW = sceneH = 0;
    previousReady = false;
  }

  // `sharedDepth`: the depth buffer of another target (the two edge-filter targets share one:
  // depth is cleared and used within each frame only).
  bool MakeTarget(Target& t, int w, int h, GLuint sharedDepth = 0) {
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    if (!sharedDepth) {
      glGenRenderbuffers(1, &t.depth);
      glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    }
    if (aa == AntiAliasing::Msaa) {
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
      glGenRenderbuffers(1, &t.color);
      glBindRenderbuffer(GL_RENDERBUFFER, t.color);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color);
    } else {
      if (!sharedDepth) glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
      glGenTextures(1, &t.color);
      glBindTexture(GL_TEXTURE_2D, t.color);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sharedDepth ? sharedDepth : t.depth);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      log::Warn("renderer: no offscreen target for anti-aliasing (status ", status, "); drawing without it");
      return false;
    }
    return true;
  }

  // Makes the offscreen targets fit; false (and anti-aliasing off from then on, with a log
  // line) when the driver cannot make them.
  bool EnsureTarget(int w, int h) {
    if (aa == AntiAliasing::Off || aa == AntiAliasing::Silhouette || aaFailed) return false;
    if (targets[0].fbo && w == sceneW && h == sceneH) return true;
    FreeTarget();
    const int count = aa == AntiAliasing::Msaa ? 1 : 2;
    for (int i = 0; i < count; ++i) {
      if (!MakeTarget(targets[i], w, h, i > 0 ? targets[0].depth : 0)) {
        FreeTarget();
        aaFailed = true;
        return false;
      }
    }
    current = 0;
    sceneW = w;
    sceneH = h;
    return true;
  }

  struct MeshUniforms {
    GLint viewProj, toLight, lightColor, sky, ground, camPos, fogColor, fog, smoothEdges;
  };
  MeshUniforms mu{}, fu{};  // the instanced mesh program's and the face program's
  struct {
    GLint viewProj, tex, additive, camPos, fogColor, fog;
  } qu{};
  struct {
    GLint viewProj, camPos, fogColor, fog;
  } ru{};
  struct {
    GLint screen, tex;
  } uu{};

  MeshShape sphere;
  GLuint faceVao = 0;  // the face stream, indexed by the shared quad pattern
  GLuint quadVao = 0;
  size_t quadIndexCapacity = 0;  // quads the shared index buffer covers
  GLuint ribbonVao = 0;
  GLuint uiVao = 0;
  StreamBuffer meshInstances, faceVertices, quadVertices, quadIndices, ribbonVertices, ribbonIndices, uiVertices, uiIndices;
  // The opaque faces' quads nearest first, for the depth pass of smoothed silhouettes.
  StreamBuffer nearFirstIndices;
  std::vector<uint32_t> nearFirstScratch;

  GLuint whiteTex = 0, blobTex = 0, particleTex = 0;

  // Gathered each frame (capacity kept).
  std::vector<MeshInst> meshLists[kShapeCount * 2];  // [shape * 2 + transparent]
  std::vector<MeshInst> meshUpload;
  std::vector<FaceVertex> faceUpload;
  std::vector<float> boxDepth;  // per entry of meshLists[0]: distance to draw far to near, or
                                // a huge value for the lane's own boxes (drawn first)
  std::vector<uint32_t> boxOrder;
  std::vector<MeshInst> boxSorted;
  std::vector<glm::mat4> casters;
  std::vector<uint8_t> casterPlane;
  std::vector<Receiver> receivers;
  std::vector<QuadInst> shadowQuads;
  std::vector<QuadInst> labelQuads;
  // Label pictures, and the screen layer's pictures (each in one draw call).
  PictureAtlas labelAtlas{"label", kAtlasSize, kAtlasLevels};
  // The screen layer's pictures up to half its size a side: icons, badges, buttons and short
  // texts. They are drawn at about their own size or half of it, which the bilinear filter
  // covers: no smaller levels, which keeps resident memory within its budget.
  PictureAtlas screenAtlas{"screen picture", kAtlasSize, 1};
  SpritePtr whiteBlock;  // plain colour in the screen atlas
  std::vector<Vertex2D> screenVerts;  // the screen layer's vertices, moved into the atlas
  std::vector<uint8_t> screenSeen;
  std::vector<GLuint> screenTex;  // per batch: its texture this frame (0: not drawn)
  uint64_t screenWipeFrame = 0;  // when the screen atlas was last wiped
  bool screenWipeOverflowed = false;  // that frame's pictures did not all fit a fresh atlas
  std::vector<QuadInst> particleQuads[2];  // [additive]
  std::vector<QuadVertex> quadUpload;
  std::vector<uint32_t> quadIndexScratch;
  std::vector<RibbonVertex> ribbonVerts;
  std::vector<uint32_t> ribbonIdx;
  std::vector<glm::vec3> linePoints;

  std::vector<TrackedTexture> tracked;
  uint64_t frames = 0;

  ~Impl() {
    FreeTarget();
    if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
    for (GLuint p : {skyProg, edgeProg})
      if (p) glDeleteProgram(p);
    for (auto& t : tracked) {
      if (auto s = t.sprite.lock()) s->textureId = 0;  // a later context uploads it again
      glDeleteTextures(1, &t.id);
    }
    GLuint texs[] = {whiteTex, blobTex, particleTex, labelAtlas.tex, screenAtlas.tex};
    glDeleteTextures(5, texs);
    glDeleteVertexArrays(1, &sphere.vao);
    glDeleteBuffers(1, &sphere.vbo);
    glDeleteBuffers(1, &sphere.ibo);
    GLuint vaos[] = {faceVao, quadVao, ribbonVao, uiVao};
    glDeleteVertexArrays(4, vaos);
    GLuint bufs[] = {meshInstances.id, faceVertices.id, quadVertices.id, quadIndices.id, ribbonVertices.id,
                     ribbonIndices.id, uiVertices.id, uiIndices.id, nearFirstIndices.id};
    glDeleteBuffers(9, bufs);
    for (GLuint p : {meshProg, faceProg, quadProg, ribbonProg, uiProg})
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

  // Indices 4k + {0, 1, 2, 2, 1, 3} for quads k = 0 .. n-1 (the quad VAO must be bound).
  void EnsureQuadIndices(size_t quads) {
    if (quads <= quadIndexCapacity) return;
    size_t n = std::max(quads, quadIndexCapacity * 2);
    quadIndexScratch.clear();
    for (uint32_t k = 0; k < uint32_t(n); ++k) {
      uint32_t b = k * 4;
      AppendQuadIndices(quadIndexScratch, b);
    }
    quadIndices.Upload(GL_ELEMENT_ARRAY_BUFFER, quadIndexScratch.data(), quadIndexScratch.size() * sizeof(uint32_t));
    quadIndexCapacity = n;
  }

  // World quads made by ExpandQuad (the quad VAO must be bound).
  void DrawWorldQuads(size_t firstQuad, size_t count) {
    glDrawArrays(GL_TRIANGLES, GLint(firstQuad * kQuadVertices), GLsizei(count * kQuadVertices));
  }

  // Faces of four corners each, through the shared quad index pattern.
  void DrawQuads(size_t firstQuad, size_t count) {
    // The range keeps llvmpipe from shading every vertex below the first one used.
    glDrawRangeElements(GL_TRIANGLES, GLuint(firstQuad * 4), GLuint((firstQuad + count) * 4 - 1),
                        GLsizei(count * 6), GL_UNSIGNED_INT,
                        reinterpret_cast<const void*>(firstQuad * 6 * sizeof(uint32_t)));
  }
};

GlRenderer::GlRenderer() : impl_(std::make_unique<Impl>()) {}
GlRenderer::~GlRenderer() = default;

bool GlRenderer::Init() {
  Impl& d = *impl_;
  d.meshProg = LinkProgram(kMeshVs, kMeshFs, "mesh");
  d.faceProg = LinkProgram(kFaceVs, kMeshFs, "mesh faces");
  d.quadProg = LinkProgram(kQuadVs, kQuadFs, "quad");
  d.ribbonProg = LinkProgram(kRibbonVs, kRibbonFs, "ribbon");
  d.uiProg = LinkProgram(kUiVs, kUiFs, "screen");
  d.skyProg = LinkProgram(kFullVs, kSkyFs, "sky");
  d.edgeProg = LinkProgram(kFullVs, kEdgeFs, "edge filter");
  if (!d.meshProg || !d.faceProg || !d.quadProg || !d.ribbonProg || !d.uiProg || !d.skyProg || !d.edgeProg) return false;
  d.skyTop = glGetUniformLocation(d.skyProg, "uTop");
  d.skyBottom = glGetUniformLocation(d.skyProg, "uBottom");
  d.skyAspect = glGetUniformLocation(d.skyProg, "uAspect");
  d.edgeMax = glGetUniformLocation(d.edgeProg, "uMax");
  glUseProgram(d.edgeProg);
  glUniform1i(glGetUniformLocation(d.edgeProg, "uTex"), 0);
  glGenVertexArrays(1, &d.emptyVao);

  auto loc = [](GLuint p, const char* n) { return glGetUniformLocation(p, n); };
  auto meshLocs = [&](GLuint p) {
    return Impl::MeshUniforms{loc(p, "uViewProj"), loc(p, "uToLight"), loc(p, "uLightColor"),
                              loc(p, "uSky"),      loc(p, "uGround"),  loc(p, "uCamPos"),
                              loc(p, "uFogColor"), loc(p, "uFog"),     loc(p, "uSmoothEdges")};
  };
  d.mu = meshLocs(d.meshProg);
  d.fu = meshLocs(d.faceProg);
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

  for (StreamBuffer* b : {&d.meshInstances, &d.faceVertices, &d.quadVertices, &d.quadIndices, &d.ribbonVertices, &d.ribbonIndices,
                          &d.uiVertices, &d.uiIndices, &d.nearFirstIndices})
    glGenBuffers(1, &b->id);

  // The sphere: its mesh, and a per-instance model matrix, colour and parameters.
  {
    const MeshData data = MakeSphere();
    MeshShape& sh = d.sphere;
    glGenVertexArrays(1, &sh.vao);
    glBindVertexArray(sh.vao);
    glGenBuffers(1, &sh.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, sh.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.vertices.size() * sizeof(MeshVertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(offsetof(MeshVertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
    glGenBuffers(1, &sh.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sh.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data.indices.size() * sizeof(uint16_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    sh.indexCount = GLsizei(data.indices.size());
    for (int i = 0; i < 6; ++i) {
      glEnableVertexAttribArray(GLuint(2 + i));
      glVertexAttribDivisor(GLuint(2 + i), 1);
    }
    d.BindMeshInstances(0);
  }

  // World quads: corners made on the CPU, one shared index pattern.
  glGenVertexArrays(1, &d.quadVao);
  glBindVertexArray(d.quadVao);
  glBindBuffer(GL_ARRAY_BUFFER, d.quadVertices.id);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.quadIndices.id);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                        reinterpret_cast<const void*>(offsetof(QuadVertex, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                        reinterpret_cast<const void*>(offsetof(QuadVertex, st)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                        reinterpret_cast<const void*>(offsetof(QuadVertex, color)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                        reinterpret_cast<const void*>(offsetof(QuadVertex, rect)));
  d.EnsureQuadIndices(256);

  glGenVertexArrays(1, &d.faceVao);
  glBindVertexArray(d.faceVao);
  glBindBuffer(GL_ARRAY_BUFFER, d.faceVertices.id);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.quadIndices.id);
  {
    struct Attr {
      GLint size;
      size_t offset;
    };
    const Attr attrs[] = {{3, offsetof(FaceVertex, pos)},       {3, offsetof(FaceVertex, local)},
                          {4, offsetof(FaceVertex, rot)},       {4, offsetof(FaceVertex, color)},
                          {4, offsetof(FaceVertex, halfShape)}, {4, offsetof(FaceVertex, origin)}};
    for (GLuint i = 0; i < GLuint(std::size(attrs)); ++i) {
      glEnableVertexAttribArray(i);
      glVertexAttribPointer(i, attrs[i].size, GL_FLOAT, GL_FALSE, sizeof(FaceVertex),
                            reinterpret_cast<const void*>(attrs[i].offset));
    }
  }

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
  d.labelAtlas.Create();
  d.screenAtlas.Create();
  d.whiteBlock = std::make_shared<Sprite>();
  d.whiteBlock->name = "white";
  d.whiteBlock->width = d.whiteBlock->height = 4;
  d.whiteBlock->rgba.assign(4 * 4 * 4, 255);
  return true;
}

void GlRenderer::SetAntiAliasing(AntiAliasing mode, int samples) {
  Impl& d = *impl_;
  d.FreeTarget();
  d.aa = mode;
  d.samples = std::clamp(samples, 2, 16);
  d.aaFailed = false;
}

AntiAliasing GlRenderer::antiAliasing() const { return impl_->aaFailed ? AntiAliasing::Off : impl_->aa; }

uint32_t GlRenderer::TextureFor(const SpritePtr& sprite) {
  if (!sprite) return impl_->whiteTex;
  if (sprite->textureId) {
    for (TrackedTexture& t : impl_->tracked)
      if (t.id == sprite->textureId) {
        t.lastUsed = impl_->frames;
        break;
      }
    return sprite->textureId;
  }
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
  impl_->tracked.push_back({sprite, t, impl_->frames});
  return t;
}

size_t GlRenderer::OwnTextureCount() const { return impl_->tracked.size(); }

void GlRenderer::Render(int width, int height, const DrawList& screen) {
  Impl& d = *impl_;
  stats_ = RenderStats{};
  ++d.frames;

  // Textures of sprites that are gone (a label whose text changed, a closed popup's picture),
  // and of those not drawn for a while.
  if (d.frames % 120 == 0) {
    const uint64_t now = d.frames;
    auto dead = std::remove_if(d.tracked.begin(), d.tracked.end(), [now](const TrackedTexture& t) {
      SpritePtr s = t.sprite.lock();
      if (s && now - t.lastUsed < kOwnTextureIdleFrames) return false;
      if (s && s->textureId == t.id) s->textureId = 0;
      glDeleteTextures(1, &t.id);
      return true;
    });
    d.tracked.erase(dead, d.tracked.end());
  }
  // Every two seconds, the heap pages that hold nothing go back to the system. Pictures, popups
  // and their textures come and go all game long (the driver keeps texture storage on the
  // heap), and a scene reload frees a whole scene; malloc keeps what they freed resident, so
  // without this the process would stay as large as the busiest moment it ever had, plus what
  // the pieces between left unused. A trim takes under a millisecond.
  if (d.frames % kTrimFrames == 0) {
    malloc_trim(0);
  }

  Camera* cam = Camera::main();
  const bool offscreen = width > 0 && height > 0 && d.EnsureTarget(width, height);
  const glm::vec4 bg = cam ? cam->backgroundColor : glm::vec4(0.55f, 0.75f, 0.95f, 1.0f);

  // The 3D scene into the bound framebuffer.
  using Clock = std::chrono::steady_clock;
  auto msSince = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
  auto drawScene = [&] {
  const Clock::time_point sceneStart = Clock::now();
  Clock::time_point gatherEnd = sceneStart;
  // Cleared after the frame's buffers are uploaded: with a GL thread an upload waits for the
  // drawing queued before it, so (but for the edge filter's order) nothing is queued before them.
  auto clear = [&] {
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(bg.r, bg.g, bg.b, 1.0f);
    // The backdrop fills every pixel no mesh covers, so then only depth needs clearing; unless
    // smoothed silhouettes blend their outlines with what lies behind them, the background.
    const bool backdropOnly = cam && cam->skyGradient && d.aa != AntiAliasing::Silhouette;
    glClear(backdropOnly ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  };
  if (!cam) {
    clear();
    return;
  }
  {
    static const Environment kDefaults;
    const Environment* env = Environment::current();
    if (!env) env = &kDefaults;
    // The shake offset moves only what is drawn, never the camera the game reads.
    const glm::mat4 viewProj =
        cam->projectionMatrix() * cam->viewMatrix() * glm::translate(glm::mat4(1.0f), -cam->shakeOffset);
    const glm::vec3 camPos = cam->transform().position() + cam->shakeOffset;
    const glm::mat3 camRot = glm::mat3_cast(cam->transform().rotation());
    const glm::vec3 camRight = camRot[0], camUp = camRot[1];
    glm::vec3 toLight = -env->lightDirection;
    toLight = glm::length(toLight) > 1e-6f ? glm::normalize(toLight) : glm::vec3(0, 1, 0);
    const glm::vec3 fogColor = env->fogColor;
    const glm::vec2 fog(env->fogStart, env->fogEnd);

    // ---- gather meshes, shadow casters and receivers ----
    for (auto& l : d.meshLists) l.clear();
    d.boxDepth.clear();
    const bool smoothEdges = d.aa == AntiAliasing::Silhouette;
    d.casters.clear();
    d.casterPlane.clear();
    d.receivers.clear();
    WorldMatrices world;  // transforms do not move while a frame is drawn
    const auto& meshRoster = MeshRenderer::All();
    for (size_t ri = 0; ri < meshRoster.size(); ++ri) {
      PrefetchRoster(meshRoster, ri);
      MeshRenderer* mr = meshRoster[ri];
      if (!mr->isActiveAndEnabled()) continue;
      const MeshRenderer::Shape sh = mr->shape;
      int shape = sh == MeshRenderer::Shape::Plane ? 1 : sh == MeshRenderer::Shape::Sphere ? 2 : 0;
      float bevel = sh == MeshRenderer::Shape::RoundedBox ? std::max(mr->bevel, 0.0f)
                    : sh == MeshRenderer::Shape::Sphere  ? -1.0f
                                                         : 0.0f;
      glm::mat4 m = world.Of(mr->transform());
      const Material* mat = mr->material.get();
      glm::vec4 color = mat ? mat->color : glm::vec4(1.0f);
      glm::vec4 params(mat ? mat->emission : 0.0f, bevel, mat ? mat->metal : 0.0f, mat ? mat->gloss : 0.0f);
      bool transparent = color.a < 0.999f;
      d.meshLists[shape * 2 + (transparent ? 1 : 0)].push_back({m, color, params});
      bool plane = mr->shape == MeshRenderer::Shape::Plane;
      if (smoothEdges && shape == 0 && !transparent)
        d.boxDepth.push_back(mr->castShadow ? glm::distance(glm::vec3(m[3]), camPos) : 1e30f);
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

    // ---- labels: one atlas, only those facing the camera ----
    // When the atlas fills up it is wiped and the labels are gathered again (once per frame).
    for (int pass = 0; pass < 2; ++pass) {
      d.labelQuads.clear();
      bool full = false;
      const auto& textRoster = TextMesh::All();
      for (size_t ri = 0; ri < textRoster.size(); ++ri) {
        PrefetchRoster(textRoster, ri);
        TextMesh* tm = textRoster[ri];
        if (!tm->isActiveAndEnabled() || tm->color.a <= 0.0f) continue;
        glm::mat4 m = world.Of(tm->transform());
        glm::vec3 center(m[3]);
        // The text faces the object's -Z. From behind it is hidden by its own cube anyway, and
        // seen almost edge-on it is a sliver: both are left out (each label costs llvmpipe's
        // main thread its triangle setup).
        // (Facing at least 0.1 of the way towards the camera, squared: no square roots.)
        const glm::vec3 facing = -glm::vec3(m[2]), toCam = camPos - center;
        const float along = glm::dot(facing, toCam);
        if (!(along > 0.0f && along * along > 0.01f * glm::dot(facing, facing) * glm::dot(toCam, toCam))) continue;
        glm::vec2 size(0.0f);
        const SpritePtr& sprite = tm->sprite(size);
        if (!sprite) continue;
        if (size.x <= 0.0f || size.y <= 0.0f) continue;
        const glm::vec4* uv = d.labelAtlas.Uv(sprite, full);
        if (!uv) {
          if (full && pass == 0) break;
          continue;
        }
        d.labelQuads.push_back({center, glm::vec3(m[0]) * size.x, glm::vec3(m[1]) * size.y, tm->color, *uv});
      }
      if (!(full && pass == 0)) break;
      d.labelAtlas.Wipe();
    }
    stats_.labels = int(d.labelQuads.size());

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
        if (!pb->additive) {
          const float a = std::clamp(col.a, 0.0f, 1.0f);
          col = glm::vec4(glm::vec3(col) * a, a * (1.0f - std::clamp(pb->glow, 0.0f, 1.0f)));
        }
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

    // Smoothed silhouettes blend with what is behind them, so opaque boxes go far to near,
    // after the lane's own boxes (which are behind everything that rests on them).
    if (smoothEdges && d.boxDepth.size() == d.meshLists[0].size() && d.meshLists[0].size() > 1) {
      d.boxOrder.resize(d.boxDepth.size());
      for (uint32_t i = 0; i < uint32_t(d.boxOrder.size()); ++i) d.boxOrder[i] = i;
      std::stable_sort(d.boxOrder.begin(), d.boxOrder.end(),
                       [&](uint32_t a, uint32_t b) { return d.boxDepth[a] > d.boxDepth[b]; });
      d.boxSorted.clear();
      for (uint32_t i : d.boxOrder) d.boxSorted.push_back(d.meshLists[0][i]);
      d.meshLists[0].swap(d.boxSorted);
    }

    stats_.gatherMs = msSince(sceneStart);
    gatherEnd = Clock::now();

    // ---- upload ----
    // Boxes and planes go into the face stream (opaque, then transparent, each in list order:
    // boxes before planes); spheres stay instanced.
    d.faceUpload.clear();
    size_t faceFirst[2], faceCount[2];
    for (int t = 0; t < 2; ++t) {
      faceFirst[t] = d.faceUpload.size() / 4;
      for (int shape = 0; shape < 2; ++shape)
        for (const MeshInst& mi : d.meshLists[shape * 2 + t]) ExpandFaces(mi, shape == 1, camPos, d.faceUpload);
      faceCount[t] = d.faceUpload.size() / 4 - faceFirst[t];
    }
    d.meshUpload.clear();
    size_t sphereFirst[2];
    for (int t = 0; t < 2; ++t) {
      sphereFirst[t] = d.meshUpload.size();
      d.meshUpload.insert(d.meshUpload.end(), d.meshLists[4 + t].begin(), d.meshLists[4 + t].end());
    }
    stats_.meshes = 0;
    for (const auto& l : d.meshLists) stats_.meshes += int(l.size());
    stats_.faces = int(d.faceUpload.size() / 4);
    stats_.shadows = int(d.shadowQuads.size());
    if (!d.meshUpload.empty())
      d.meshInstances.Upload(GL_ARRAY_BUFFER, d.meshUpload.data(), d.meshUpload.size() * sizeof(MeshInst));
    if (!d.faceUpload.empty()) {
      glBindVertexArray(d.faceVao);
      d.faceVertices.Upload(GL_ARRAY_BUFFER, d.faceUpload.data(), d.faceUpload.size() * sizeof(FaceVertex));
      d.EnsureQuadIndices(d.faceUpload.size() / 4);
    }
    if (smoothEdges && faceCount[0] > 0) {
      d.nearFirstScratch.clear();
      for (size_t j = faceCount[0]; j-- > 0;) {
        const uint32_t b = uint32_t(faceFirst[0] + j) * 4;
        AppendQuadIndices(d.nearFirstScratch, b);
      }
      // Not through the element binding: that would change the bound vertex array's.
      d.nearFirstIndices.Upload(GL_COPY_WRITE_BUFFER, d.nearFirstScratch.data(),
                                d.nearFirstScratch.size() * sizeof(uint32_t));
    }

    // Quads are counted in quads (kQuadVertices each) from here on.
    d.quadUpload.clear();
    auto expand = [&](const std::vector<QuadInst>& list) {
      size_t first = d.quadUpload.size() / kQuadVertices;
      for (const QuadInst& q : list) ExpandQuad(q, d.quadUpload);
      return first;
    };
    const size_t shadowFirst = expand(d.shadowQuads);
    const size_t labelFirst = expand(d.labelQuads);
    size_t particleFirst[2];
    for (int k = 0; k < 2; ++k) particleFirst[k] = expand(d.particleQuads[k]);
    glBindVertexArray(d.quadVao);
    if (!d.quadUpload.empty()) {
      d.quadVertices.Upload(GL_ARRAY_BUFFER, d.quadUpload.data(), d.quadUpload.size() * sizeof(QuadVertex));
    }

    if (!d.ribbonIdx.empty()) {
      d.ribbonVertices.Upload(GL_ARRAY_BUFFER, d.ribbonVerts.data(), d.ribbonVerts.size() * sizeof(RibbonVertex));
      glBindVertexArray(d.ribbonVao);
      d.ribbonIndices.Upload(GL_ELEMENT_ARRAY_BUFFER, d.ribbonIdx.data(), d.ribbonIdx.size() * sizeof(uint32_t));
    }
    clear();

    // ---- opaque meshes ----
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);  // the view mirrors handedness (see Camera)
    if (smoothEdges) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
    for (GLuint prog : {d.meshProg, d.faceProg}) {
      const Impl::MeshUniforms& u = prog == d.faceProg ? d.fu : d.mu;
      glUseProgram(prog);
      glUniform1i(u.smoothEdges, smoothEdges ? 1 : 0);
      glUniformMatrix4fv(u.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
      glUniform3fv(u.toLight, 1, glm::value_ptr(toLight));
      glUniform3fv(u.lightColor, 1, glm::value_ptr(env->lightColor));
      glUniform3fv(u.sky, 1, glm::value_ptr(env->ambientSky));
      glUniform3fv(u.ground, 1, glm::value_ptr(env->ambientGround));
      glUniform3fv(u.camPos, 1, glm::value_ptr(camPos));
      glUniform3fv(u.fogColor, 1, glm::value_ptr(fogColor));
      glUniform2fv(u.fog, 1, glm::value_ptr(fog));
    }
    auto drawMeshes = [&](bool transparent) {
      const int t = transparent ? 1 : 0;
      if (faceCount[t] > 0) {
        glUseProgram(d.faceProg);
        glBindVertexArray(d.faceVao);
        if (smoothEdges && !transparent) {
          // Smoothed silhouettes blend with what lies behind them, so the opaque boxes go far to
          // near, and so every box would shade all of its pixels, the hidden ones too. A depth
          // pass first, of the pixels inside the outlines, lets the depth test skip those: the
          // colour pass then shades what is seen, and the outlines over what is behind them.
          glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
          glUniform1i(d.fu.smoothEdges, 2);
          glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.nearFirstIndices.id);
          glDrawRangeElements(GL_TRIANGLES, GLuint(faceFirst[0] * 4), GLuint((faceFirst[0] + faceCount[0]) * 4 - 1),
                              GLsizei(faceCount[0] * 6), GL_UNSIGNED_INT, nullptr);
          glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.quadIndices.id);
          glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
          glUniform1i(d.fu.smoothEdges, 1);
          ++stats_.drawCalls;
        }
        d.DrawQuads(faceFirst[t], faceCount[t]);
        ++stats_.drawCalls;
      }
      const auto& spheres = d.meshLists[4 + t];
      if (!spheres.empty()) {
        glUseProgram(d.meshProg);
        glBindVertexArray(d.sphere.vao);
        d.BindMeshInstances(sphereFirst[t]);
        glDrawElementsInstanced(GL_TRIANGLES, d.sphere.indexCount, GL_UNSIGNED_SHORT, nullptr,
                                GLsizei(spheres.size()));
        ++stats_.drawCalls;
      }
    };
    drawMeshes(false);

    // ---- the backdrop, where no mesh is ----
    if (cam->skyGradient) {
      glUseProgram(d.skyProg);
      glUniform3fv(d.skyTop, 1, glm::value_ptr(cam->skyTopColor));
      glUniform3f(d.skyBottom, bg.r, bg.g, bg.b);
      glUniform1f(d.skyAspect, float(std::max(1, width)) / float(std::max(1, height)));
      glDepthMask(GL_FALSE);
      glDisable(GL_CULL_FACE);
      glBindVertexArray(d.emptyVao);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      ++stats_.drawCalls;
    }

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
      d.DrawWorldQuads(shadowFirst, d.shadowQuads.size());
      ++stats_.drawCalls;
    }
    if (!d.labelQuads.empty()) {
      glBindTexture(GL_TEXTURE_2D, d.labelAtlas.tex);
      d.DrawWorldQuads(labelFirst, d.labelQuads.size());
      ++stats_.drawCalls;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);

    // Transparent meshes (ghosts, fading cubes) over the opaque scene and its labels.
    if (!d.meshLists[1].empty() || !d.meshLists[3].empty() || !d.meshLists[5].empty()) {
      glEnable(GL_CULL_FACE);
      drawMeshes(true);
      glDisable(GL_CULL_FACE);
    }

    if (!d.ribbonIdx.empty()) {
      glBindVertexArray(d.ribbonVao);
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
        glUniform1i(d.qu.additive, k == 1 ? 1 : 2);
        if (k == 1) glBlendFunc(GL_ONE, GL_ONE);
        d.DrawWorldQuads(particleFirst[k], d.particleQuads[k].size());
        ++stats_.drawCalls;
      }
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    glDepthMask(GL_TRUE);
  }
  stats_.sceneGlMs = msSince(gatherEnd);
  };

  // The edge filter of the scene in targets[src], into the window.
  auto filterInto = [&](int src) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(d.edgeProg);
    glUniform2i(d.edgeMax, width - 1, height - 1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, d.targets[src].color);
    glBindVertexArray(d.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.drawCalls;
  };

  // The screen layer's texture coordinates moved into the screen atlas and its buffers
  // uploaded, before any drawing of the frame is queued (see clear in drawScene).
  auto prepareScreen = [&] {
  const Clock::time_point screenStart = Clock::now();
  if (!screen.batches.empty() && !screen.indices.empty()) {
    // Pictures up to half the atlas a side (and plain colour, as a white block) are
    // drawn from the screen atlas, their texture coordinates moved into it, so that runs of
    // batches become one draw call: llvmpipe's main thread pays for every draw and every change
    // of texture. Larger pictures keep textures of their own.
    const int kScreenAtlasMax = d.screenAtlas.size / 2;
    const size_t nb = screen.batches.size();
    d.screenTex.assign(nb, 0);
    for (int pass = 0; pass < 2; ++pass) {
      d.screenVerts = screen.vertices;
      d.screenSeen.assign(screen.vertices.size(), 0);
      bool full = false;
      for (size_t i = 0; i < nb && !full; ++i) {
        const DrawBatch& b = screen.batches[i];
        d.screenTex[i] = 0;
        if (b.indexCount == 0 || size_t(b.firstIndex) + b.indexCount > screen.indices.size()) continue;
        const SpritePtr& pic = b.sprite ? b.sprite : d.whiteBlock;
        // A large picture drawn at half its size or less (an icon of 256 texels on a button of
        // 90 pixels) is stored halved, or quartered: the atlas then holds a whole screen's
        // icons, and the smaller copy also samples better than the full one would.
        int halvings = 0;
        if (b.sprite && std::min(pic->width, pic->height) >= 64) {
          glm::vec2 p0(1e30f), p1(-1e30f), t0(1e30f), t1(-1e30f);
          for (uint32_t k = b.firstIndex; k < b.firstIndex + b.indexCount; ++k) {
            const uint32_t v = screen.indices[k];
            if (v >= screen.vertices.size()) continue;
            p0 = glm::min(p0, screen.vertices[v].pos);
            p1 = glm::max(p1, screen.vertices[v].pos);
            t0 = glm::min(t0, screen.vertices[v].uv);
            t1 = glm::max(t1, screen.vertices[v].uv);
          }
          const glm::vec2 texels = (t1 - t0) * glm::vec2(float(pic->width), float(pic->height));
          if (texels.x > 0.0f && texels.y > 0.0f) {
            const float density = std::max((p1.x - p0.x) / texels.x, (p1.y - p0.y) / texels.y);
            halvings = density <= 0.25f ? 2 : density <= 0.5f ? 1 : 0;
            while (halvings > 0 && (std::min(pic->width, pic->height) >> halvings) < 32) --halvings;
          }
        }
        const glm::vec4* r = nullptr;
        if ((pic->width >> halvings) <= kScreenAtlasMax && (pic->height >> halvings) <= kScreenAtlasMax)
          r = d.screenAtlas.Uv(pic, full, halvings);
        // Full: wipe it and start over. Usually the atlas is full of pictures no longer shown
        // (texts that changed): then it may be wiped again half a second later. After a frame
        // whose own pictures did not all fit a fresh atlas, only every few seconds, so that
        // such a screen does not upload them all again every frame. (Pictures left out get
        // textures of their own, which cost memory and uploads of their own.)
        const uint64_t wipeGap = d.screenWipeOverflowed ? 240 : 30;
        if (!r && full && pass == 0 && (d.screenWipeFrame == 0 || d.frames >= d.screenWipeFrame + wipeGap)) break;
        if (!r) {
          // Too large, or this frame's pictures do not all fit (even in a fresh atlas).
          if (full && pass == 1) d.screenWipeOverflowed = true;
          full = false;
          d.screenTex[i] = b.sprite ? TextureFor(b.sprite) : d.whiteTex;  // own texture
          continue;
        }
        d.screenTex[i] = d.screenAtlas.tex;
        // Plain colour samples the middle of the white block whatever its coordinates.
        const glm::vec2 mid((r->x + r->z) * 0.5f, (r->y + r->w) * 0.5f);
        for (uint32_t k = b.firstIndex; k < b.firstIndex + b.indexCount; ++k) {
          const uint32_t v = screen.indices[k];
          if (v >= d.screenVerts.size() || d.screenSeen[v]) continue;
          d.screenSeen[v] = 1;
          glm::vec2& uv = d.screenVerts[v].uv;
          uv = b.sprite ? glm::vec2(r->x + (r->z - r->x) * uv.x, r->y + (r->w - r->y) * uv.y) : mid;
        }
      }
      if (!full) break;
      d.screenAtlas.Wipe();  // full: start it afresh with this frame's pictures
      d.screenWipeFrame = d.frames;
      d.screenWipeOverflowed = false;
    }
    glBindVertexArray(d.uiVao);
    d.uiVertices.Upload(GL_ARRAY_BUFFER, d.screenVerts.data(), d.screenVerts.size() * sizeof(Vertex2D));
    d.uiIndices.Upload(GL_ELEMENT_ARRAY_BUFFER, screen.indices.data(), screen.indices.size() * sizeof(uint32_t));
  }
  stats_.screenGlMs += msSince(screenStart);
  };

  // The screen layer over what the window holds.
  auto drawScreen = [&] {
  const Clock::time_point screenStart = Clock::now();
  if (!screen.batches.empty() && !screen.indices.empty()) {
    const size_t nb = screen.batches.size();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBindVertexArray(d.uiVao);
    glUseProgram(d.uiProg);
    glUniform2f(d.uu.screen, float(std::max(1, width)), float(std::max(1, height)));
    glActiveTexture(GL_TEXTURE0);
    bool scissor = false;
    GLuint bound = 0;
    for (size_t i = 0; i < nb;) {
      const DrawBatch& b = screen.batches[i];
      const GLuint tex = d.screenTex[i];
      const bool clip = b.clip.z > 0.0f;
      if (!tex || (clip && b.clip.w <= 0.0f)) {
        ++i;
        continue;
      }
      // The run: following batches with the same texture and clip whose indices continue.
      uint32_t count = b.indexCount;
      size_t j = i + 1;
      for (; j < nb; ++j) {
        const DrawBatch& n = screen.batches[j];
        if (d.screenTex[j] != tex || n.firstIndex != b.firstIndex + count || n.clip != b.clip) break;
        count += n.indexCount;
      }
      if (clip)
        glScissor(GLint(std::floor(b.clip.x)), GLint(std::floor(b.clip.y)), GLsizei(std::ceil(b.clip.z)),
                  GLsizei(std::ceil(b.clip.w)));
      if (clip != scissor) {
        clip ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        scissor = clip;
      }
      if (tex != bound) glBindTexture(GL_TEXTURE_2D, tex);
      bound = tex;
      glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(size_t(b.firstIndex) * sizeof(uint32_t)));
      stats_.screenBatches += int(j - i);
      stats_.screenTriangles += int(count / 3);
      ++stats_.drawCalls;
      i = j;
    }
    glDisable(GL_SCISSOR_TEST);
  }
  stats_.screenGlMs += msSince(screenStart);
  };

  prepareScreen();
  if (offscreen && d.aa == AntiAliasing::EdgeFilter && d.previousReady) {
    // A software renderer finishes all drawing queued so far whenever the target changes, and
    // the main thread waits for it. So the window gets last frame's filtered scene and this
    // frame's screen layer first, then this frame's scene goes into the other target, where
    // the buffer swap finishes it: the one wait in the frame is for the short filter pass, not
    // for the scene. The 3D picture is one frame older than the screen layer.
    filterInto(d.current ^ 1);
    drawScreen();
    glBindFramebuffer(GL_FRAMEBUFFER, d.targets[d.current].fbo);
    drawScene();
    // Back to the window for read-back and the next frame (binding alone makes nothing wait).
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    d.current ^= 1;
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, offscreen ? d.targets[d.current].fbo : 0);
    drawScene();
    // ---- resolve the anti-aliased scene into the window ----
    if (offscreen && d.aa == AntiAliasing::Msaa) {
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_BLEND);
      glDisable(GL_CULL_FACE);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, d.targets[0].fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      ++stats_.drawCalls;
    } else if (offscreen) {
      // The first frame: nothing older to show.
      filterInto(d.current);
      d.previousReady = true;
      d.current ^= 1;
    }
    drawScreen();
  }
  glBindVertexArray(0);
}

}  // namespace eng

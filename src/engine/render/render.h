#pragma once
// What the 3D renderer draws: components that describe looks (camera, box meshes with a
// material colour, text on cube faces, trails, lines, particle bursts). They are plain data plus
// a little per-frame logic (trails record their path, bursts move their particles) that also
// runs in headless runs; the renderer (engine/render/renderer.h) reads them and draws.
//
// Every drawable component keeps itself on a per-type roster (All()) from construction to
// destruction, so the renderer finds what to draw without walking the scene each frame; it
// draws the members that are active and enabled.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/gui/sprite.h"
#include "engine/scene/scene.h"

namespace eng {

struct Material {
  std::string name;
  glm::vec4 color{1.0f};
  float emission = 0.0f;  // 0..1: how much the colour glows regardless of light
  float metal = 0.0f;     // 0..1: a polished metal look (reflects a sky and a bright horizon)
  float gloss = 0.0f;     // 0..1: a glossy coat (a sharp highlight and a soft top sheen)
};
using MaterialPtr = std::shared_ptr<Material>;

// Colour over a normalised time 0..1, as colour keys and alpha keys (linear in between).
struct Gradient {
  struct ColorKey { glm::vec3 color; float time; };
  struct AlphaKey { float alpha; float time; };
  std::vector<ColorKey> colorKeys{{glm::vec3(1.0f), 0.0f}, {glm::vec3(1.0f), 1.0f}};
  std::vector<AlphaKey> alphaKeys{{1.0f, 0.0f}, {1.0f, 1.0f}};
  void SetKeys(std::vector<ColorKey> c, std::vector<AlphaKey> a) {
    colorKeys = std::move(c);
    alphaKeys = std::move(a);
  }
  glm::vec4 Evaluate(float t) const;
};

class Camera : public Component {
 public:
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClip = 0.1f;
  float farClip = 200.0f;
  glm::vec4 backgroundColor{0.55f, 0.75f, 0.95f, 1.0f};
  // A backdrop instead of the flat background: a gradient from skyTopColor at the top of the
  // screen to backgroundColor lower down, with a soft light and a few clouds.
  bool skyGradient = false;
  glm::vec3 skyTopColor{0.30f, 0.52f, 0.90f};
  // Moves what is drawn (a camera shake), not the camera: screen and world points the game
  // reads through this camera do not shake.
  glm::vec3 shakeOffset{0.0f};

  static Camera* main();  // the first active camera tagged "MainCamera", else the first camera

  // Screen points are pixels with the origin bottom-left; z is the distance in front of the
  // camera along its view axis. The screen size comes from GameScreen().
  glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
  glm::vec3 ScreenToWorldPoint(const glm::vec3& screenAndDepth) const;
  glm::mat4 viewMatrix() const;
  glm::mat4 projectionMatrix() const;

  // The view looks along the camera's +Z (its forward) with +X to the right of the screen and
  // +Y up, as the scene's transforms read; viewMatrix() maps that onto OpenGL's eye space
  // (looking down -Z), which mirrors handedness: the renderer culls clockwise faces.
  Camera();
  ~Camera() override;
  static const std::vector<Camera*>& All();
  size_t rosterIndex_ = 0;  // internal: slot in All()
};

class MeshRenderer : public Component {
 public:
  enum class Shape { Box, Plane /* unit quad in XZ, facing +Y */, RoundedBox, Sphere /* diameter 1 */ };
  Shape shape = Shape::Box;
  float bevel = 0.11f;           // RoundedBox: edge radius as a fraction of the smallest side
  MaterialPtr material;          // shared between objects; swapped to recolour
  bool castShadow = true;        // soft contact shadow under the object
  // Shadows fall on the highest mesh under the object that casts none itself (the lane floor)
  // or is a Plane; when the scene has no such mesh they fall on the plane y = 0.

  MeshRenderer();
  ~MeshRenderer() override;
  static const std::vector<MeshRenderer*>& All();
  size_t rosterIndex_ = 0;  // internal: slot in All()
};

// Text printed on a face of a cube: a child object per face carries one. The text is drawn on
// the object's local XY plane (facing -Z of the object, i.e. towards a viewer in front of it),
// fitted into `size` world units, centred. Textures are made once per text and reused.
// A label seen from behind or almost edge-on is not drawn (its own cube hides it anyway).
class TextMesh : public Component {
 public:
  std::string text;
  glm::vec4 color{1.0f};
  glm::vec2 size{0.8f, 0.8f};    // the box the text is fitted into, world units
  float characterSize = 0.45f;   // world height of a line before fitting
  // Shrinks the drawn text to fit `size` (the label's natural size).
  void ResizeToNatural() { dirty = true; }
  bool dirty = true;
  bool bold = true;              // cube numbers read best in the bold face
  int rasterPixels = 96;         // line height the text is rasterized at
  // A baked outline (alpha 0: none), as a fraction of the raster line height; the glyphs are
  // then white under `color`'s tint, so keep `color` white for a dark outline.
  glm::vec4 outlineColor{0.0f};
  float outlineWidth = 0.0f;
  // Fit by length: every text of the same number of characters gets one size (that of a row of
  // "8"s), instead of each text its own largest size.
  bool fitByLength = false;

  // The picture of `text` (white glyphs, tinted by `color`) and the size it is drawn at in the
  // object's local units: the natural size (characterSize per line) shrunk to fit `size`,
  // keeping its proportions. Refreshed when the text changes or `dirty` is set; the picture
  // comes from the font's cache, so equal texts share one texture. Works headless.
  const SpritePtr& sprite();
  glm::vec2 drawnSize();
  // Both at once, for the renderer, which asks for every label of every frame.
  const SpritePtr& sprite(glm::vec2& drawnSize);

  TextMesh();
  ~TextMesh() override;
  static const std::vector<TextMesh*>& All();
  size_t rosterIndex_ = 0;  // internal: slot in All()

 private:
  void Refresh();
  SpritePtr sprite_;
  std::string spriteText_;
  bool spriteBold_ = true;
  int spritePixels_ = 0;
  glm::vec2 drawnSize_{0.0f};
};

// A fading ribbon behind a moving object. Records its path in Update (game time).
class TrailRenderer : public Component {
 public:
  float time = 0.35f;          // seconds a point lives
  float startWidth = 0.6f;
  float endWidth = 0.0f;
  float minVertexDistance = 0.05f;
  Gradient colorGradient;
  bool emitting = true;

  struct Point { glm::vec3 pos; float born; };
  const std::vector<Point>& points() const { return points_; }  // oldest first
  void Clear() {
    points_.clear();
    hasLast_ = false;
  }
  // Drops points older than `time`; while emitting, adds the object's position once it is
  // minVertexDistance away from the last point added (a resting object adds nothing more).
  void Update() override;
  void OnEnable() override { Clear(); }

  TrailRenderer();
  ~TrailRenderer() override;
  static const std::vector<TrailRenderer*>& All();
  size_t rosterIndex_ = 0;  // internal: slot in All()

 private:
  std::vector<Point> points_;
  glm::vec3 last_{0.0f};  // the last point added (it may have expired since)
  bool hasLast_ = false;
};

class LineRenderer : public Component {
 public:
  std::vector<glm::vec3> positions;
  bool useWorldSpace = false;  // false: positions are in the object's local space
  float width = 0.05f;
  glm::vec4 color{1.0f};
  bool dashed = false;
  float dashLength = 0.25f;    // world length of one dash and of one gap

  LineRenderer();
  ~LineRenderer() override;
  static const std::vector<LineRenderer*>& All();
  size_t rosterIndex_ = 0;  // internal: slot in All()
};

// A short burst of particles, emitted when the object becomes active; particles live in game
// time. Effects are removed by whoever created them (usually 3 s later).
class ParticleBurst : public Component {
 public:
  enum class Shape { Sphere, Ring, Up };
  Shape shape = Shape::Sphere;
  int count = 24;
  float speedMin = 2.0f, speedMax = 5.0f;
  float lifetime = 0.8f;
  float sizeStart = 0.35f, sizeEnd = 0.0f;
  glm::vec4 colorStart{1.0f}, colorEnd{1.0f, 1.0f, 1.0f, 0.0f};
  float gravity = -6.0f;
  bool additive = true;
  // Blended bursts: 0 lays the colour over what is behind, 1 adds it as light; in between the
  // particle both covers and glows (it reads on the pale lane and on the sky alike). Either way
  // it fades to transparent with its alpha, never towards grey.
  float glow = 0.0f;
  enum class Look { Square, Spark, Star } look = Look::Spark;

  struct Particle { glm::vec3 pos, vel; float age; float seed; };
  const std::vector<Particle>& particles() const { return particles_; }
  void OnEnable() override;
  void Update() override;

  ParticleBurst();
  ~ParticleBurst() override;
  static const std::vector<ParticleBurst*>& All();
  size_t rosterIndex_ = 0;  // internal: slot in All()

 private:
  std::vector<Particle> particles_;
};

// Scene-wide look: light direction and colours, fog. One per scene (optional).
class Environment : public Component {
 public:
  glm::vec3 lightDirection{-0.35f, -1.0f, 0.45f};  // direction the light travels
  glm::vec3 lightColor{1.0f, 0.97f, 0.92f};
  glm::vec3 ambientSky{0.62f, 0.68f, 0.80f};
  glm::vec3 ambientGround{0.35f, 0.30f, 0.32f};
  glm::vec4 fogColor{0.55f, 0.75f, 0.95f, 1.0f};
  float fogStart = 40.0f, fogEnd = 120.0f;
  float shadowStrength = 0.38f;  // opacity of a contact shadow right under a resting object
  static Environment* current();  // the first active one, or nullptr (the renderer's defaults)

  Environment();
  ~Environment() override;
  static const std::vector<Environment*>& All();
  size_t rosterIndex_ = 0;  // internal: slot in All()
};

}  // namespace eng

// Turns the screen widgets into the draw list: images (plain, sprite, rounded, filled), texts
// from the font cache, in drawing order, batched by sprite. Geometry goes through each object's
// world matrix, so moved, scaled and tweened widgets draw where they are hit.
#include "engine/gui/drawlist.h"

#include <algorithm>
#include <cmath>

#include "engine/gui/font.h"
#include "engine/gui/gui.h"
#include "engine/gui/gui_internal.h"

namespace eng {

using namespace gui_detail;

namespace {

constexpr float kPi = 3.14159265358979f;

DrawBatch& BatchFor(DrawList& dl, const SpritePtr& sprite, uint32_t firstIndex) {
  if (!dl.batches.empty()) {
    DrawBatch& last = dl.batches.back();
    if (last.sprite == sprite && last.clip.z == 0.0f &&
        last.firstIndex + last.indexCount == firstIndex)
      return last;
  }
  DrawBatch& b = dl.batches.emplace_back();
  b.sprite = sprite;
  b.firstIndex = firstIndex;
  return b;
}

}  // namespace

void DrawList::AddQuad(const SpritePtr& sprite, const glm::vec2 c[4], glm::vec2 uv0, glm::vec2 uv1,
                       const glm::vec4& color) {
  uint32_t base = uint32_t(vertices.size());
  vertices.push_back({c[0], {uv0.x, uv0.y}, color});
  vertices.push_back({c[1], {uv0.x, uv1.y}, color});
  vertices.push_back({c[2], {uv1.x, uv1.y}, color});
  vertices.push_back({c[3], {uv1.x, uv0.y}, color});
  uint32_t first = uint32_t(indices.size());
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
  BatchFor(*this, sprite, first).indexCount += 6;
}

void DrawList::AddFan(const SpritePtr& sprite, glm::vec2 center, glm::vec2 centerUv,
                      const std::vector<glm::vec2>& rim, const std::vector<glm::vec2>& rimUv,
                      const glm::vec4& color) {
  if (rim.size() < 2) return;
  uint32_t base = uint32_t(vertices.size());
  vertices.push_back({center, centerUv, color});
  for (size_t i = 0; i < rim.size(); ++i)
    vertices.push_back({rim[i], i < rimUv.size() ? rimUv[i] : centerUv, color});
  uint32_t first = uint32_t(indices.size());
  for (uint32_t i = 0; i + 1 < uint32_t(rim.size()); ++i) {
    indices.push_back(base);
    indices.push_back(base + 1 + i);
    indices.push_back(base + 2 + i);
  }
  BatchFor(*this, sprite, first).indexCount += uint32_t(indices.size()) - first;
}

namespace {

// Scratch space of the builder, reused frame to frame.
struct Scratch {
  std::vector<glm::vec2> rim, rimUv;
  std::vector<Canvas*> canvases;
};

// uv of a point given as fractions (fx, fy) of the rect from its bottom-left corner; v runs
// from the sprite's top row.
inline glm::vec2 UvAt(float fx, float fy) { return {fx, 1.0f - fy}; }

void AddSubRect(DrawList& dl, const SpritePtr& sprite, const Affine2D& m, const glm::vec4& r,
                float fx0, float fy0, float fx1, float fy1, const glm::vec4& color) {
  float x0 = r.x + r.z * fx0, x1 = r.x + r.z * fx1;
  float y0 = r.y + r.w * fy0, y1 = r.y + r.w * fy1;
  glm::vec2 c[4] = {m({x0, y0}), m({x0, y1}), m({x1, y1}), m({x1, y0})};
  dl.AddQuad(sprite, c, UvAt(fx0, fy0), UvAt(fx1, fy1), color);
}

// A point on the border of the rect in the direction `angle` (radians, counter-clockwise
// from +x) as seen from its centre, in fractions of the rect. Angles are taken in the unit
// square, so the corners are at 45 degrees whatever the rect's aspect.
glm::vec2 BorderPoint(float angle) {
  glm::vec2 d(std::cos(angle), std::sin(angle));
  float k = 1.0f / std::max(std::abs(d.x), std::abs(d.y));
  return 0.5f + 0.5f * d * k;
}

void AddRadial(DrawList& dl, Scratch& s, const SpritePtr& sprite, const Affine2D& m,
               const glm::vec4& r, float amount, int origin, bool clockwise,
               const glm::vec4& color) {
  // Start directions: 0 bottom, 1 right, 2 top, 3 left.
  static const float kStart[4] = {-0.5f * kPi, 0.0f, 0.5f * kPi, kPi};
  float start = kStart[std::clamp(origin, 0, 3)];
  float sweep = amount * 2.0f * kPi * (clockwise ? -1.0f : 1.0f);
  s.rim.clear();
  s.rimUv.clear();
  auto add = [&](float angle) {
    glm::vec2 f = BorderPoint(angle);
    s.rim.push_back(m({r.x + r.z * f.x, r.y + r.w * f.y}));
    s.rimUv.push_back(UvAt(f.x, f.y));
  };
  add(start);
  // Every corner the sweep passes (corners sit at odd multiples of 45 degrees).
  float dir = clockwise ? -1.0f : 1.0f;
  float step = 0.5f * kPi;
  float rel0 = std::fmod(dir * (0.25f * kPi - start), step);  // distance to the first corner
  if (rel0 < 0.0f) rel0 += step;
  if (rel0 <= 1e-6f) rel0 += step;
  for (float rel = rel0; rel < amount * 2.0f * kPi - 1e-6f; rel += step) add(start + dir * rel);
  add(start + sweep);
  glm::vec2 center = m({r.x + 0.5f * r.z, r.y + 0.5f * r.w});
  dl.AddFan(sprite, center, UvAt(0.5f, 0.5f), s.rim, s.rimUv, color);
}

void AddRounded(DrawList& dl, Scratch& s, const Affine2D& m, const glm::vec4& r, float radius,
                const glm::vec4& color) {
  float rad = std::min(radius, 0.5f * std::min(r.z, r.w));
  float pxPerUnit = std::max(glm::length(m.ax), glm::length(m.ay));
  int seg = std::clamp(int(std::ceil(rad * pxPerUnit / 3.0f)), 2, 12);
  s.rim.clear();
  s.rimUv.clear();
  // Corner centres counter-clockwise from bottom-right, each arc covering a quarter turn.
  const glm::vec2 centres[4] = {{r.x + r.z - rad, r.y + rad},
                                {r.x + r.z - rad, r.y + r.w - rad},
                                {r.x + rad, r.y + r.w - rad},
                                {r.x + rad, r.y + rad}};
  const float starts[4] = {-0.5f * kPi, 0.0f, 0.5f * kPi, kPi};
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i <= seg; ++i) {
      float a = starts[c] + 0.5f * kPi * float(i) / float(seg);
      glm::vec2 p = centres[c] + rad * glm::vec2(std::cos(a), std::sin(a));
      s.rim.push_back(m(p));
      s.rimUv.push_back({0.0f, 0.0f});
    }
  }
  s.rim.push_back(s.rim.front());
  s.rimUv.push_back(s.rimUv.front());
  dl.AddFan(nullptr, m({r.x + 0.5f * r.z, r.y + 0.5f * r.w}), {0.0f, 0.0f}, s.rim, s.rimUv, color);
}

// The circle inscribed in `r` (an ellipse in a non-square rect), the sprite mapped as it is on
// the whole rect, so that a square picture comes out cropped round. The rim fades out over the
// outermost pixel so the edge is smooth without anti-aliasing.
void AddCircle(DrawList& dl, Scratch& s, const SpritePtr& sprite, const Affine2D& m, const glm::vec4& r,
               const glm::vec4& color) {
  const float pxPerUnit = std::max(glm::length(m.ax), glm::length(m.ay));
  const float radiusPx = 0.5f * std::min(r.z, r.w) * pxPerUnit;
  if (radiusPx <= 0.0f) return;
  const int seg = std::clamp(int(std::ceil(radiusPx * 0.6f)), 16, 96);
  const float inner = std::max(0.0f, 1.0f - 1.0f / radiusPx);  // one pixel in from the rim
  s.rim.clear();
  s.rimUv.clear();
  auto at = [&](float a, float k) {
    const float fx = 0.5f + 0.5f * k * std::cos(a), fy = 0.5f + 0.5f * k * std::sin(a);
    s.rim.push_back(m({r.x + r.z * fx, r.y + r.w * fy}));
    s.rimUv.push_back(UvAt(fx, fy));
  };
  for (int i = 0; i <= seg; ++i) at(2.0f * kPi * float(i) / float(seg), inner);
  dl.AddFan(sprite, m({r.x + 0.5f * r.z, r.y + 0.5f * r.w}), UvAt(0.5f, 0.5f), s.rim, s.rimUv, color);
  // The soft rim: a ring of quads from the inner circle (full colour) to the outer (clear).
  glm::vec4 clear = color;
  clear.a = 0.0f;
  for (int i = 0; i < seg; ++i) {
    const float a0 = 2.0f * kPi * float(i) / float(seg), a1 = 2.0f * kPi * float(i + 1) / float(seg);
    const glm::vec2 in0 = s.rim[size_t(i)], in1 = s.rim[size_t(i + 1)];
    const glm::vec2 uvIn0 = s.rimUv[size_t(i)], uvIn1 = s.rimUv[size_t(i + 1)];
    const glm::vec2 f0(0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0));
    const glm::vec2 f1(0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1));
    const uint32_t base = uint32_t(dl.vertices.size());
    dl.vertices.push_back({in0, uvIn0, color});
    dl.vertices.push_back({m({r.x + r.z * f0.x, r.y + r.w * f0.y}), UvAt(f0.x, f0.y), clear});
    dl.vertices.push_back({m({r.x + r.z * f1.x, r.y + r.w * f1.y}), UvAt(f1.x, f1.y), clear});
    dl.vertices.push_back({in1, uvIn1, color});
    const uint32_t first = uint32_t(dl.indices.size());
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) dl.indices.push_back(base + k);
    BatchFor(dl, sprite, first).indexCount += 6;
  }
}

void EmitImage(DrawList& dl, Scratch& s, const Image& img, const Affine2D& m, glm::vec4 r) {
  glm::vec4 color = img.color;
  color.r *= img.drawTint_;
  color.g *= img.drawTint_;
  color.b *= img.drawTint_;
  color.a *= img.drawAlpha;
  if (img.preserveAspect && img.sprite && img.sprite->width > 0 && img.sprite->height > 0 &&
      r.z > 0.0f && r.w > 0.0f) {
    // Fit the sprite's aspect inside the rect, keeping the pivot point where it is.
    float aspect = float(img.sprite->width) / float(img.sprite->height);
    glm::vec2 size(r.z, r.w);
    if (size.x / size.y > aspect)
      size.x = size.y * aspect;
    else
      size.y = size.x / aspect;
    glm::vec2 pivotFrac(-r.x / r.z, -r.y / r.w);
    r = {r.x + (r.z - size.x) * pivotFrac.x, r.y + (r.w - size.y) * pivotFrac.y, size.x, size.y};
  }
  if (img.type == Image::Type::Filled) {
    float amount = std::clamp(img.fillAmount, 0.0f, 1.0f);
    if (amount <= 0.0f) return;
    switch (img.fillMethod) {
      case Image::FillMethod::Horizontal:
        if (img.fillOrigin == 1)
          AddSubRect(dl, img.sprite, m, r, 1.0f - amount, 0.0f, 1.0f, 1.0f, color);
        else
          AddSubRect(dl, img.sprite, m, r, 0.0f, 0.0f, amount, 1.0f, color);
        return;
      case Image::FillMethod::Vertical:
        if (img.fillOrigin == 1)
          AddSubRect(dl, img.sprite, m, r, 0.0f, 1.0f - amount, 1.0f, 1.0f, color);
        else
          AddSubRect(dl, img.sprite, m, r, 0.0f, 0.0f, 1.0f, amount, color);
        return;
      case Image::FillMethod::Radial360:
        if (amount >= 1.0f) break;  // a full circle is the whole rect
        AddRadial(dl, s, img.sprite, m, r, amount, img.fillOrigin, img.fillClockwise, color);
        return;
    }
  }
  if (img.circle) {
    AddCircle(dl, s, img.sprite, m, r, color);
    return;
  }
  if (!img.sprite && img.cornerRadius > 0.0f) {
    AddRounded(dl, s, m, r, img.cornerRadius, color);
    return;
  }
  AddSubRect(dl, img.sprite, m, r, 0.0f, 0.0f, 1.0f, 1.0f, color);
}

void EmitText(DrawList& dl, Text& text, const Affine2D& m, const glm::vec4& r, float scale) {
  SpritePtr sp = text.RenderedSprite(scale);
  if (!sp || sp->width <= 0 || sp->height <= 0) return;
  const float pw = float(sp->width), ph = float(sp->height);
  glm::vec2 size(pw / scale, ph / scale);  // local units
  if (text.bestFit && size.x > r.z && size.x > 0.0f) size *= r.z / size.x;  // shrink to the width
  int a = int(text.alignment);
  int col = a % 3, row = a / 3;  // Upper/Middle/Lower x Left/Center/Right
  float x = col == 0 ? r.x : col == 1 ? r.x + 0.5f * (r.z - size.x) : r.x + r.z - size.x;
  float y = row == 0 ? r.y + r.w - size.y : row == 1 ? r.y + 0.5f * (r.w - size.y) : r.y;
  glm::vec2 c[4] = {m({x, y}), m({x, y + size.y}), m({x + size.x, y + size.y}), m({x + size.x, y})};
  // Drawn one texel per pixel (no rotation, no extra scale): snap to whole pixels for crisp
  // glyphs.
  if (std::abs(m.ax.y) < 1e-5f && std::abs(m.ay.x) < 1e-5f && std::abs(c[2].x - c[0].x - pw) < 0.01f &&
      std::abs(c[2].y - c[0].y - ph) < 0.01f) {
    glm::vec2 bl = glm::round(c[0]);
    c[0] = bl;
    c[1] = {bl.x, bl.y + ph};
    c[2] = {bl.x + pw, bl.y + ph};
    c[3] = {bl.x + pw, bl.y};
  }
  // An outlined text, or one with colour emoji, has its fill colour baked into the picture.
  const bool baked = text.outlined() || font::HasColourGlyphs(text.text);
  glm::vec4 color = baked ? glm::vec4(1.0f, 1.0f, 1.0f, text.color.a) : text.color;
  color.r *= text.drawTint_;
  color.g *= text.drawTint_;
  color.b *= text.drawTint_;
  color.a *= text.drawAlpha;
  dl.AddQuad(sp, c, {0.0f, 1.0f}, {1.0f, 0.0f}, color);
}

}  // namespace

void BuildDrawList(DrawList& out) {
  static Scratch scratch;
  out.Clear();
  ActiveCanvases(scratch.canvases);
  for (Canvas* canvas : scratch.canvases) {
    const float scale = canvas->scaleFactor();
    Walk(*canvas, true, [&](const Node& n) {
      if (!n.rt) return;
      for (auto& comp : n.obj->components()) {
        auto* g = dynamic_cast<Graphic*>(comp.get());
        if (!g || !g->enabled() || !(g->color.a > 0.0f)) continue;
        Affine2D m(n.world);
        if (auto* img = dynamic_cast<Image*>(g)) {
          if (n.rect.z > 0.0f && n.rect.w > 0.0f) EmitImage(out, scratch, *img, m, n.rect);
        } else if (auto* txt = dynamic_cast<Text*>(g)) {
          EmitText(out, *txt, m, n.rect, scale);
        }
      }
    });
  }
}

}  // namespace eng

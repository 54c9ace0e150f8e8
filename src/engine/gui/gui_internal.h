#pragma once
// Shared by the widget code and the draw list builder: the walk over a canvas's tree in drawing
// order that lays out each screen object and hands over its world matrix and rectangle, so a
// frame's layout, hit tests and drawing all see the same geometry.
#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/gui/gui.h"

namespace eng::gui_detail {

// The root canvases of the current scene that are active, in drawing order. Fills `out`.
void ActiveCanvases(std::vector<Canvas*>& out);

glm::vec4 RectIn(const RectTransform& rt, const glm::vec4& parentRect);
glm::vec2 AnchorRefIn(const RectTransform& rt, const glm::vec4& parentRect);

inline glm::mat4 LocalMatrix(const Transform& t) {
  return glm::translate(glm::mat4(1.0f), t.localPosition()) * glm::mat4_cast(t.localRotation()) *
         glm::scale(glm::mat4(1.0f), t.localScale());
}

// A 2D view of a world matrix: screen point = origin + ax * x + ay * y for local (x, y).
struct Affine2D {
  glm::vec2 ax, ay, origin;
  explicit Affine2D(const glm::mat4& m)
      : ax(m[0][0], m[0][1]), ay(m[1][0], m[1][1]), origin(m[3][0], m[3][1]) {}
  glm::vec2 operator()(glm::vec2 p) const { return origin + ax * p.x + ay * p.y; }
  bool Inverse(glm::vec2 screen, glm::vec2& local) const {
    float det = ax.x * ay.y - ay.x * ax.y;
    if (!(std::abs(det) > 1e-12f)) return false;
    glm::vec2 d = screen - origin;
    local = {(d.x * ay.y - ay.x * d.y) / det, (ax.x * d.y - d.x * ax.y) / det};
    return true;
  }
};

// One visited screen object: its rectangle (x, y, w, h) in its local units (all zero without a
// RectTransform) and its world matrix.
struct Node {
  GameObject* obj;
  RectTransform* rt;
  const glm::mat4& world;
  const glm::vec4& rect;
};

template <class F>
void WalkChildren(GameObject* obj, const glm::mat4& world, const glm::vec4& rect, bool layout,
                  F& visit);

template <class F>
void WalkNode(GameObject* obj, const glm::mat4& parentWorld, const glm::vec4& parentRect,
              bool layout, F& visit) {
  RectTransform* rt = obj->GetComponent<RectTransform>();
  glm::vec4 rect(0.0f);
  if (rt) {
    if (layout) rt->RelayoutIn(parentRect);
    rect = RectIn(*rt, parentRect);
  }
  glm::mat4 world = parentWorld * LocalMatrix(obj->transform);
  visit(Node{obj, rt, world, rect});
  WalkChildren(obj, world, rect, layout, visit);
}

template <class F>
void WalkChildren(GameObject* obj, const glm::mat4& world, const glm::vec4& rect, bool layout,
                  F& visit) {
  for (Transform* c : obj->transform.children()) {
    GameObject* co = c->gameObject();
    if (!co->activeSelf()) continue;  // inactive objects and everything under them are skipped
    WalkNode(co, world, rect, layout, visit);
  }
}

// Visits the active objects of a root canvas in drawing order (parent before children, siblings
// in order), the canvas object itself first. With `layout`, each RectTransform is laid out on
// the way (the canvas too).
template <class F>
void Walk(Canvas& canvas, bool layout, F&& visit) {
  if (layout) canvas.Apply();
  GameObject* root = canvas.gameObject();
  glm::vec2 size = canvas.size();
  glm::vec4 rect(0.0f, 0.0f, size.x, size.y);
  glm::mat4 world = LocalMatrix(root->transform);
  visit(Node{root, root->GetComponent<RectTransform>(), world, rect});
  WalkChildren(root, world, rect, layout, visit);
}

}  // namespace eng::gui_detail

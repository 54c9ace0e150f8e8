/*
 * Builds small GUI trees for a 540 x 960 window and turns them into draw lists. The constructor
 * installs the screen layer and makes the canvas, under which the builders place their objects
 * unless given another parent. They stack up: Widget makes the laid-out object, Box adds an Image
 * to it, and ButtonAt adds a Button to a Box. SetScreen changes the shared GameScreen() state, and
 * Draw reads whatever state holds at the time of the call.
 */
#pragma once
// A headless app with the screen layer installed and one canvas, plus small builders for the
// widgets the tests poke at.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/screen.h"
#include "engine/gui/drawlist.h"
#include "engine/gui/gui.h"
#include "harness/harness.h"

namespace guitest {

class GuiTest : public ::testing::Test {
 protected:
  GuiTest() : h(Options()) {
    eng::InstallScreenLayer(h.app());
    canvasObj = eng::CreateUIObject(h.scene(), "Canvas", nullptr);
    canvas = canvasObj->AddComponent<eng::Canvas>();
  }

  // Static, because the constructor calls it to initialise h before the members are ready.
  static harness::Harness::Options Options() {
    harness::Harness::Options o;
    o.args = {"--width", "540", "--height", "960"};
    return o;
  }

  void SetScreen(int w, int hgt) {
    eng::GameScreen().width = w;
    eng::GameScreen().height = hgt;
    eng::GameScreen().safeArea = {0, 0, float(w), float(hgt)};
  }

  // A screen object under `parent` (the canvas when null) laid out with one call.
  eng::GameObject* Widget(const std::string& name, glm::vec2 aMin, glm::vec2 aMax, glm::vec2 pivot,
                          glm::vec2 pos, glm::vec2 size, eng::GameObject* parent = nullptr) {
    eng::GameObject* o = eng::CreateUIObject(h.scene(), name, parent ? parent : canvasObj);
    o->GetComponent<eng::RectTransform>()->Set(aMin, aMax, pivot, pos, size);
    return o;
  }
  // A centred plain-colour image.
  eng::Image* Box(const std::string& name, glm::vec2 pos, glm::vec2 size,
                  eng::GameObject* parent = nullptr) {
    // With anchors and pivot all at one half, pos is the offset from the parent's centre to the
    // box's centre.
    eng::GameObject* o = Widget(name, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, size, parent);
    return o->AddComponent<eng::Image>();
  }
  eng::Button* ButtonAt(const std::string& name, glm::vec2 pos, glm::vec2 size,
                        eng::GameObject* parent = nullptr) {
    eng::Image* img = Box(name, pos, size, parent);
    return img->gameObject()->AddComponent<eng::Button>();
  }

  static eng::SpritePtr MakeSprite(const std::string& name, int w = 4, int hgt = 4) {
    auto s = std::make_shared<eng::Sprite>();
    s->name = name;
    s->width = w;
    s->height = hgt;
    // Four bytes per pixel, all 255: opaque white, 64 bytes for the default 4 x 4.
    s->rgba.assign(size_t(w * hgt * 4), 255);
    return s;
  }

  eng::DrawList Draw() {
    eng::DrawList dl;
    eng::BuildDrawList(dl);
    return dl;
  }

  harness::Harness h;
  eng::GameObject* canvasObj = nullptr;
  eng::Canvas* canvas = nullptr;
};

}  // namespace guitest

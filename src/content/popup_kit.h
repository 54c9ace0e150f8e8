#pragma once
// Building blocks of the game screen's layout (reference units, 1080 x 1920): rectangles,
// images, texts, buttons and the common popup frame (a dimmed full-screen background that
// fades, and a rounded panel that pops), plus the palette. Used by the screen, the HUD and the
// popup templates.
#include <string>

#include <glm/glm.hpp>

#include "engine/gui/gui.h"
#include "engine/scene/scene.h"

class PopupController;

namespace content::kit {

// Palette.
inline constexpr glm::vec4 kInk{0.153f, 0.188f, 0.353f, 1.0f};        // #27305A, deep navy
inline constexpr glm::vec4 kInkSoft{0.384f, 0.427f, 0.557f, 1.0f};    // #626D8E
inline constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr glm::vec4 kPanel{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr glm::vec4 kPanelTint{0.933f, 0.945f, 0.973f, 1.0f};  // #EEF1F8, rows and wells
inline constexpr glm::vec4 kGreen{0.298f, 0.780f, 0.392f, 1.0f};      // #4CC764
inline constexpr glm::vec4 kOrange{1.0f, 0.624f, 0.110f, 1.0f};       // #FF9F1C
inline constexpr glm::vec4 kBlue{0.227f, 0.525f, 1.0f, 1.0f};         // #3A86FF
inline constexpr glm::vec4 kRed{0.941f, 0.263f, 0.247f, 1.0f};        // #F0433F
inline constexpr glm::vec4 kGrey{0.604f, 0.639f, 0.710f, 1.0f};       // #9AA3B5
inline constexpr glm::vec4 kDim{0.035f, 0.035f, 0.04f, 0.8f};  // a neutral dark; the fade sets the alpha

glm::vec4 Darker(glm::vec4 c, float f = 0.7f);

// A screen object under `parent`, anchored at `anchor` (a point of the parent's rectangle) with
// its centre at `pos` from there and the given size.
eng::GameObject* Rect(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                      glm::vec2 size, glm::vec2 anchor = {0.5f, 0.5f});
// A screen object covering its parent.
eng::GameObject* Stretch(eng::Scene& s, const std::string& name, eng::GameObject* parent);

eng::Image* AddImage(eng::GameObject* obj, glm::vec4 color, eng::SpritePtr sprite = nullptr,
                     float cornerRadius = 0.0f);
eng::Text* AddText(eng::GameObject* obj, const std::string& text, int fontSize, glm::vec4 color,
                   bool bold = true, eng::Text::Align align = eng::Text::Align::MiddleCenter);
// Adds an outline to a text.
void Outline(eng::Text* t, glm::vec4 color, float width);

// A rectangular text button on the tinted button art, with a white label.
struct ButtonParts {
  eng::GameObject* obj = nullptr;
  eng::Button* button = nullptr;
  eng::Image* image = nullptr;
  eng::Text* label = nullptr;
  eng::Image* icon = nullptr;
};
ButtonParts TextButton(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                       glm::vec2 size, glm::vec4 color, const std::string& label,
                       eng::SpritePtr icon = nullptr);
// A button that plays a rewarded video: the offer's colour with the video sign before its label.
ButtonParts VideoButton(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                        glm::vec2 size, glm::vec4 color, const std::string& label);
// The way out of an offer: a quiet button, pale with a grey label, lower than the offer's.
ButtonParts SecondaryButton(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                            glm::vec2 size, const std::string& label);
// A round icon button (tinted circle art with the icon on top).
ButtonParts RoundButton(eng::Scene& s, const std::string& name, eng::GameObject* parent, glm::vec2 pos,
                        float diameter, glm::vec4 color, eng::SpritePtr icon, float iconScale = 0.72f,
                        glm::vec2 anchor = {0.5f, 0.5f});

// The common popup frame. The root covers the screen with the dimmed background (its fade) and
// carries the PopupController; the panel in its middle pops in and out. The root is stored
// inactive: popups appear only when shown.
struct PopupFrame {
  eng::GameObject* root = nullptr;
  eng::GameObject* panel = nullptr;
  eng::Text* title = nullptr;
  PopupController* controller = nullptr;
};
PopupFrame MakePopupFrame(eng::Scene& s, const std::string& name, glm::vec2 panelSize, const std::string& title,
                          bool withBackgroundFade = true);

}  // namespace content::kit

class ManagerUI;
class PopupManager;

namespace content {

// The heads-up display under the controller's object: top bar (settings/pause button, score
// block, bomb and heart buttons with count badges), logo, slide hint. Fills the controller's
// references and wires the buttons. Returns the anchor of the combo display.
eng::GameObject* BuildHud(eng::Scene& s, eng::GameObject* managerObj, ManagerUI* ui);

// The nine popup templates, handed to the manager.
void MakePopupTemplates(PopupManager& manager);

}  // namespace content

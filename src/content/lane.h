#pragma once
// The lane of the scene "main": floor, walls, light, the camera behind and above the
// launcher, the launcher's parent, the warning zone with its red line and the clearing volume.
//
// Geometry (world units; cubes are 1 unit): the floor's top is y = 0; the launcher holds its
// body at z = 0; the lane runs forward (+z) to the end wall at z = kLaneEndZ; the inner side
// walls stand at x = +-kLaneHalfWidth.
#include "engine/render/render.h"
#include "engine/scene/scene.h"

namespace content {

constexpr float kLaneHalfWidth = 2.6f;
// A short lane keeps the heap near the camera: every unit of lane makes the far cubes smaller
// on screen.
constexpr float kLaneEndZ = 12.0f;
constexpr float kLaneStartZ = -3.5f;      // the floor ends behind the launcher, below the screen
constexpr float kWarningNearZ = 1.0f;     // the warning zone spans [near, far] in z
constexpr float kWarningFarZ = 3.0f;      // the red line lies at its far edge
constexpr float kClearNearZ = 0.9f;       // the clearing volume covers the warning zone
constexpr float kClearFarZ = 5.0f;
constexpr float kLauncherHeight = 0.52f;  // a waiting cube's centre, just clear of the floor
// The launcher's parent is turned half a turn about y (so that the launcher's local x runs
// against world x and "start x - finger dx" moves the body with the finger) and scaled so its
// +-0.17 local travel spans most of the lane; the launcher undoes the scale for its bodies.
constexpr float kLauncherParentScale = 12.0f;
// The home camera's vertical field of view (the drag does not depend on it: the finger moves the
// launcher in screen terms).
constexpr float kCameraFieldOfView = 62.0f;

// The camera's two framings. At home (before the first touch) it stands close to the heap, which
// then fills the middle of the screen, large, under the logo; the launcher is below the picture.
// Play needs the waiting cube in view above the banner and the heap as large as that allows: a
// long lens from far back and high, so the lane in front of the heap is drawn short, the far rows
// lose little to perspective and both the tops and the fronts of the cubes read. From the first
// touch on the camera glides to it in kGlideSeconds (position, angle and field of view together).
struct CameraPose {
  glm::vec3 position;
  float pitch;  // degrees down from the horizon
  float fov = kCameraFieldOfView;  // vertical, degrees
};
constexpr CameraPose kHomeCamera{{0.0f, 8.0f, 3.0f}, 42.0f, kCameraFieldOfView};
constexpr CameraPose kPlayCamera{{0.0f, 36.0f, -26.0f}, 48.0f, 16.0f};
// The farthest the home framing moves back for a heap too big for it (the field of view of home):
// from here even a full lane (the frame benchmark's 200 cubes) shows whole below the logo.
constexpr CameraPose kHomeFarCamera{{0.0f, 16.5f, -5.5f}, 47.0f, kCameraFieldOfView};
constexpr float kGlideSeconds = 0.8f;

// The pose a share k (0..1) of the way from a to b: the point each looks at (on the plane of the
// cubes' centres) and the angle move linearly, the field of view too, and the distance so that
// the size of the picture at that point changes evenly (no zoom past either end on the way).
CameraPose MixPoses(const CameraPose& a, const CameraPose& b, float k);

struct LaneRefs {
  eng::Camera* camera = nullptr;
  eng::GameObject* launcherParent = nullptr;
  eng::GameObject* warningZone = nullptr;  // carries HintLineCheck
  eng::GameObject* redLine = nullptr;      // hidden until play starts
  eng::GameObject* destroyArea = nullptr;  // switched off until a continue
};

LaneRefs BuildLane(eng::Scene& scene);

// Moves the lane camera between its home and play framings (see CameraPose). `comboAnchor` is
// the combo bonus text's starting point, kept 5 units in front of the camera and 50 pixels below
// `comboDisplay` wherever the camera goes.
void DirectCamera(eng::Scene& scene, eng::Camera* camera, eng::GameObject* comboAnchor, eng::Transform* comboDisplay);

// A short shake of the main camera's picture (a bomb blast): `strength` in world units at its
// start, dying away over `seconds`. Only the drawing shakes (Camera::shakeOffset), so aiming and
// screen points do not; nothing happens when the player turned the shake off
// (--camera-shake off) or there is no lane camera.
void ShakeCamera(float strength, float seconds);
bool CameraShakeEnabled();

}  // namespace content

// vesk.scene.camera: a perspective camera looking from `eye` at `target`,
// in double precision, whose view and projection follow GL's conventions
// (right-handed view space looking down -z, clip depth -1 .. 1, matrices
// column-major as linvec stores them).
//
//   Camera(rectangle)   rectangle: a linvec Rectanglef or Rectanglei whose
//                       width / height is the aspect ratio (the object is
//                       kept, not copied; SceneState.set_viewport replaces it)
//   eye, target, up     Vector3; the camera owns exact copies of what is
//                       set, and changing them in place moves the camera
//   vertical_fov        radians, 0 < vertical_fov < pi (default pi / 4)
//   near, far           0 < near < far (defaults 0.1 and 1000)
//   view, projection    new Matrix4 objects computed from the above
//   logz_fcoef          2 / log2(far + 1): the coefficient of logarithmic
//                       depth, z_clip = (log2(max(1e-6, 1 + w)) * logz_fcoef - 1) * w
//   compute_depth(p)    the distance of p in front of the eye along the view
//                       direction (negative behind the eye): larger is farther
//
// An eye at the target, an up parallel to the view direction or a zero
// height raises ZeroDivisionError "float division" where a matrix or depth
// needs them; near/far or vertical_fov out of range raise ValueError.
//
// Layout and method table are cross-module contracts (size checked at
// import).
//     0  compute_depth(position) -> float object   position a Vector3 or
//                                                  Vector3f; overridable
//                                                  (skip flag last)
//     1  fill_scene_block(out)   the camera's part of the SceneStateBlock:
//                                everything but the viewport. 0, or -1 with
//                                an exception. Not overridable.
#pragma once

#include "frame/frame.hpp"
#include "linvec/vector3.hpp"
#include "vesk/opengl/scene_state.hpp"

namespace vesk::camera {

struct Camera;

struct CameraVtab {
    PyObject* (*compute_depth)(Camera* self, PyObject* position, int skip);
    int (*fill_scene_block)(Camera* self, scene_state::SceneStateBlock* out);
};

struct Camera {
    PyObject_HEAD
    CameraVtab* vtab;
    linvec::vector3::Vector3* eye;     // exact Vector3 objects owned by the camera
    linvec::vector3::Vector3* target;
    linvec::vector3::Vector3* up;
    double vertical_fov;               // radians
    double near;
    double far;
    PyObject* rectangle;               // Rectanglef or Rectanglei
};

inline constexpr const char* kModule = "vesk.scene.camera";
inline constexpr const char* kClass = "Camera";
inline constexpr const char* kHeader = "vesk\\scene\\camera.hpp";

}  // namespace vesk::camera

"""Camera: view and projection against numpy references, the logarithmic
depth coefficient, compute_depth ordering, the attributes an orbit camera
is read through, and the errors of degenerate settings."""
import math
import pickle

import numpy as np
import pytest

from linvec.matrix4 import Matrix4
from linvec.matrix4f import Matrix4f
from linvec.rectanglef import Rectanglef
from linvec.rectanglei import Rectanglei
from linvec.vector3 import Vector3
from linvec.vector3f import Vector3f
from vesk.scene.camera import Camera


def matrix(m):
    """A column-major linvec matrix as a numpy matrix (row, column)."""
    return np.array(list(m), dtype=np.float64).T


def look_at(eye, target, up):
    """The view matrix: the eye at the origin looking down -z (gluLookAt)."""
    eye, target, up = (np.asarray(v, dtype=np.float64) for v in (eye, target, up))
    f = (target - eye) / np.linalg.norm(target - eye)
    s = np.cross(f, up)
    s /= np.linalg.norm(s)
    u = np.cross(s, f)
    rotation = np.identity(4)
    rotation[0, :3], rotation[1, :3], rotation[2, :3] = s, u, -f
    translation = np.identity(4)
    translation[:3, 3] = -eye
    return rotation @ translation


def perspective(fovy, aspect, near, far):
    """gluPerspective."""
    f = 1.0 / math.tan(fovy / 2.0)
    return np.array([[f / aspect, 0, 0, 0], [0, f, 0, 0],
                     [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)],
                     [0, 0, -1, 0]])


CAMERAS = [
    # (eye, target, up, fovy, near, far, rectangle)
    ((0, 0, 1), (0, 0, 0), (0, 1, 0), math.pi / 4, 0.1, 1000.0, Rectanglef(0, 0, 800, 600)),
    ((7000.5, -20.25, 3100.0), (0, 0, 0), (0, 0, 1), 0.6, 10.0, 1e6, Rectanglei(0, 0, 1920, 1080)),
    ((1, 2, 3), (-4, 5, -6), (0.3, 1, 0.2), 1.2, 0.5, 2.0, Rectanglei(10, 20, 300, 500)),
]


def make(eye, target, up, fovy, near, far, rect):
    c = Camera(rect)
    c.eye, c.target, c.up = Vector3(*eye), Vector3(*target), Vector3(*up)
    c.vertical_fov, c.near, c.far = fovy, near, far
    return c


@pytest.mark.parametrize("settings", CAMERAS)
def test_view_and_projection(settings):
    eye, target, up, fovy, near, far, rect = settings
    c = make(*settings)
    assert isinstance(c.view, Matrix4) and isinstance(c.projection, Matrix4)
    assert np.allclose(matrix(c.view), look_at(eye, target, up), rtol=1e-12, atol=1e-9)
    ref = perspective(fovy, rect.width / rect.height, near, far)
    assert np.allclose(matrix(c.projection), ref, rtol=1e-12, atol=1e-12)
    assert c.logz_fcoef == pytest.approx(2.0 / math.log2(far + 1.0), rel=1e-15)


@pytest.mark.parametrize("settings", CAMERAS)
def test_the_target_lands_in_the_middle_of_the_screen(settings):
    c = make(*settings)
    target = np.array(list(settings[1]) + [1.0])
    clip = matrix(c.projection) @ matrix(c.view) @ target
    assert clip[3] > 0.0 and np.allclose(clip[:2] / clip[3], 0.0, atol=1e-9)


def test_defaults():
    c = Camera(Rectanglei(0, 0, 4, 2))
    assert (tuple(c.eye), tuple(c.target), tuple(c.up)) == ((0, 0, 1), (0, 0, 0), (0, 1, 0))
    assert (c.vertical_fov, c.near, c.far) == (math.pi / 4, 0.1, 1000.0)
    assert matrix(c.projection)[0, 0] == pytest.approx(1.0 / math.tan(math.pi / 8) / 2.0)


def test_the_orbit_camera_attributes():
    # As the globe reads them.
    c = make(*CAMERAS[1])
    assert c.eye.magnitude() == pytest.approx(math.sqrt(7000.5 ** 2 + 20.25 ** 2 + 3100.0 ** 2))
    assert isinstance(c.eye.to_float(), Vector3f)
    wvp = c.projection.multiply(c.view).to_float()
    assert isinstance(wvp, Matrix4f)
    assert np.allclose(matrix(wvp), matrix(c.projection) @ matrix(c.view), rtol=1e-6, atol=1e-4)


def test_vectors_are_copied_and_changed_in_place():
    c = Camera(Rectanglei(0, 0, 1, 1))
    eye = Vector3(0.0, 0.0, 10.0)
    c.eye = eye
    assert c.eye == eye and c.eye is not eye
    eye.z = 50.0
    assert c.eye.z == 10.0
    c.eye.z = 20.0  # the camera's own vector
    assert matrix(c.view)[2, 3] == pytest.approx(-20.0)
    with pytest.raises(TypeError):
        c.eye = None
    with pytest.raises(TypeError):
        c.up = (0, 1, 0)


def test_rectangle_is_kept_and_sets_the_aspect():
    r = Rectanglef(0, 0, 200, 100)
    c = Camera(r)
    assert c.rectangle is r
    assert matrix(c.projection)[1, 1] / matrix(c.projection)[0, 0] == pytest.approx(2.0)
    r.width = 100  # read when the projection is computed
    assert matrix(c.projection)[1, 1] / matrix(c.projection)[0, 0] == pytest.approx(1.0)
    c.rectangle = Rectanglei(0, 0, 30, 10)
    assert matrix(c.projection)[1, 1] / matrix(c.projection)[0, 0] == pytest.approx(3.0)
    for bad in (None, (0, 0, 1, 1)):
        with pytest.raises(TypeError) as e:
            Camera(bad)
        assert "Argument 'rectangle' has incorrect type (expected Rectanglef or Rectanglei" in str(e.value)
        with pytest.raises(TypeError):
            c.rectangle = bad


def test_compute_depth_orders_far_to_near():
    c = Camera(Rectanglei(0, 0, 1, 1))
    c.eye, c.target = Vector3(10.0, 0.0, 0.0), Vector3(0.0, 0.0, 0.0)
    points = [Vector3(5.0, 3.0, 0.0), Vector3(-100.0, 0.0, 0.0), Vector3(9.0, -50.0, 7.0),
              Vector3(20.0, 0.0, 0.0), Vector3f(0.0, 1.0, 2.0)]
    depths = [c.compute_depth(p) for p in points]
    # Distance in front of the eye along the view direction (-x here).
    assert depths == [5.0, 110.0, 1.0, -10.0, 10.0]
    assert sorted(range(5), key=lambda i: -depths[i]) == [1, 4, 0, 2, 3]
    with pytest.raises(TypeError):
        c.compute_depth((1, 2, 3))


def test_compute_depth_override():
    class Flat(Camera):
        def compute_depth(self, position):
            return 1.0

    assert Flat(Rectanglei(0, 0, 1, 1)).compute_depth(Vector3()) == 1.0
    assert Camera.compute_depth.__doc__.startswith("Camera.compute_depth(self, position) -> double")


@pytest.mark.parametrize("change, attribute, error", [
    (lambda c: setattr(c, "target", Vector3(0, 0, 1)), "view", ZeroDivisionError),
    (lambda c: setattr(c, "up", Vector3(0, 0, 5)), "view", ZeroDivisionError),
    (lambda c: setattr(c, "rectangle", Rectanglei(0, 0, 5, 0)), "projection", ZeroDivisionError),
    (lambda c: setattr(c, "near", 0.0), "projection", ValueError),
    (lambda c: setattr(c, "far", 0.05), "logz_fcoef", ValueError),
    (lambda c: setattr(c, "far", float("inf")), "projection", ValueError),
    (lambda c: setattr(c, "vertical_fov", math.pi), "projection", ValueError),
    (lambda c: setattr(c, "vertical_fov", 0.0), "projection", ValueError),
])
def test_degenerate_settings_raise(change, attribute, error):
    c = Camera(Rectanglei(0, 0, 4, 3))
    change(c)
    with pytest.raises(error) as e:
        getattr(c, attribute)
    if error is ZeroDivisionError:
        assert str(e.value) == "float division"


def test_target_at_the_eye_has_no_depth():
    c = Camera(Rectanglei(0, 0, 1, 1))
    c.target = c.eye
    with pytest.raises(ZeroDivisionError):
        c.compute_depth(Vector3())


def test_pickling_refused():
    with pytest.raises(TypeError) as e:
        pickle.dumps(Camera(Rectanglei(0, 0, 1, 1)))
    assert str(e.value) == "no default __reduce__ due to non-trivial __cinit__"

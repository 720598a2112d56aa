"""The demo scene: the earth seen from orbit, 5,700 km above the Sahara
looking north over western Europe, five translucent sensor volumes at real
places, and two UI windows over it.

Everything is in the globe's frame, earth-centred kilometres. Each object
is a renderable in its own local frame, placed by a `Transform` whose world
matrix the renderable sends to its shaders as high and low single-precision
parts, so a vertex 6,400 km from the origin keeps its metre-level precision.

One frame (`DemoScene.frame`), through the frame protocol:

1. the pick pass: `PickSurface.begin()`; `Context.set_scene_state` (the
   surface stays bound, the clear writes id -1 = no object); the globe; each
   object queued in the `FarFirstBatch` and drawn far to near, its colour
   blended into attachment 0 and its id written to attachment 1;
   `PickSurface.end()` copies the ids for `get_pixel_id`;
2. the overlay pass: `OverlayDesk.draw` (the scene view's `draw_scene` is
   step 1), its sprites drawn into the same surface over the scene (the
   desk's scene state does not clear);
3. the finished picture is the surface's colour texture: the headless host
   reads it back, the windowed host copies it to the window.
"""
from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Any, Callable, Sequence

from linvec.matrix4 import Matrix4
from linvec.rectanglef import Rectanglef
from linvec.rectanglei import Rectanglei
from linvec.transform import Transform
from linvec.vector3 import Vector3
from linvec.vector4 import Vector4
from linvec.vector4f import Vector4f
from vesk.opengl.buffers.frame_buffer import BackBuffer
from vesk.opengl.buffers.pick_surface import PickSurface
from vesk.opengl.context import Context
from vesk.opengl.scene_state import SceneState
from vesk.scene.camera import Camera
from vesk.scene.renderable.dome_shell import DomeShell
from vesk.scene.renderable.far_first_batch import FarFirstBatch
from vesk.scene.renderable.frustum import Frustum
from vesk.scene.renderable.scattering_globe import ScatteringGlobe
from vesk.scene.renderable.sensor_sector import SensorSector
from vesk.scene.ui.overlay_desk import OverlayDesk

from . import geo
from .ui import Layout, Legend, Painter, PickPanel, SceneView, white_region

GL_LEQUAL = 0x0203
NO_OBJECT = -1.0  # the id the clear writes where nothing is drawn
SPACE = (0.0, 0.0, 0.0, 1.0)

# The sun straight above 12 N, 20 W: early afternoon over western Europe,
# the terminator beyond the picture's eastern edge. (The plain globe's sun
# stands above 0 N, 135 E, which leaves Europe in the night.)
SUBSOLAR = (12.0, -20.0)


@dataclass
class DemoObject:
    """One object of the scene: its pick id, what and where it is, its
    colour (RGBA, alpha the opacity it is blended with), the renderable, the
    transform that places it and a point inside it (world, km) whose pixel
    shows it."""

    id: float
    name: str
    color: tuple[float, float, float, float]
    renderable: Any
    transform: Transform
    centre: Vector3


def _placed(matrix: Matrix4) -> Transform:
    """A transform at the local frame's origin with that frame's matrix."""
    return Transform(matrix.transform_point(Vector3(0.0, 0.0, 0.0)), matrix)


def _depth_tested(renderable: Any) -> Any:
    """The renderables leave the depth test off; the scene turns it on
    (not writing depth) so the earth hides what lies behind or below it."""
    renderable.render_state.depth_test.enabled = True
    renderable.render_state.depth_test.function = GL_LEQUAL
    return renderable


def build_objects() -> list[DemoObject]:
    """The five objects, ids 1 to 5."""
    objects: list[DemoObject] = []

    def add(name: str, color: tuple[float, float, float, float], renderable: Any, matrix: Matrix4,
            local_centre: Vector3) -> None:
        objects.append(DemoObject(float(len(objects) + 1), name, color, _depth_tested(renderable),
                                  _placed(matrix), matrix.transform_point(local_centre)))

    # A rounded sector: the coverage of the space-surveillance radar at RAF
    # Fylingdales, North Yorkshire, looking out over the North Sea.
    az_min, az_max = geo.bearings(-20.0, 100.0)
    el_min, el_max, near, far = math.radians(3.0), math.radians(45.0), 150.0, 1000.0
    color = (1.0, 0.55, 0.10, 0.55)
    add("radar, RAF Fylingdales (rounded sector)", color,
        SensorSector(az_min, az_max, el_min, el_max, near, far, 24, 8, True, Vector4f(*color)),
        geo.sector_frame(54.36, -0.67),
        geo.sector_point((az_min + az_max) / 2, (el_min + el_max) / 2, (near + far) / 2))

    # A capped sector: the GRAVES space-surveillance radar in Burgundy,
    # looking south.
    az_min, az_max = geo.bearings(110.0, 250.0)
    el_min, el_max, near, far = math.radians(12.0), math.radians(45.0), 300.0, 1000.0
    color = (0.80, 0.25, 0.95, 0.55)
    add("radar, GRAVES (capped sector)", color,
        SensorSector(az_min, az_max, el_min, el_max, near, far, 16, 6, False, Vector4f(*color)),
        geo.sector_frame(47.35, 5.52),
        geo.sector_point((az_min + az_max) / 2, (el_min + el_max) / 2, (near + far) / 2))

    # A dome: the radio horizon of the deep-space ground station at
    # Cebreros, Spain (a flattened half ellipsoid above the ground).
    ecc, radius = 0.6, 520.0
    color = (0.20, 0.95, 0.45, 0.45)
    add("ground station, Cebreros (dome)", color, DomeShell(ecc, radius, 4, Vector4f(*color)),
        geo.enu_frame(40.45, -4.37),
        Vector3(0.0, 0.0, 0.5 * radius * math.sqrt(1.0 - ecc * ecc)))

    # A satellite's camera 700 km above the Adriatic, looking straight down.
    height = 700.0
    color = (1.0, 0.92, 0.15, 0.55)
    add("satellite camera over the Adriatic (frustum)", color,
        Frustum.create_from_fov_aspect(math.radians(34.0), 1.4, 60.0, height - 5.0, Vector4f(*color)),
        geo.nadir_frame(43.5, 15.5, height), Vector3(0.0, 0.0, 0.6 * height))

    # The telescope of the optical ground station on Tenerife, looking up
    # to the north-east at 40 degrees of elevation.
    east, north, up = geo.east_north_up(28.30, -16.51)
    bearing, elevation = math.radians(30.0), math.radians(40.0)
    horizontal = north * math.cos(bearing) + east * math.sin(bearing)
    direction = horizontal * math.cos(elevation) + up * math.sin(elevation)
    near, far = 20.0, 1400.0
    color = (1.0, 0.22, 0.25, 0.55)
    add("optical ground station, Tenerife (frustum)", color,
        Frustum.create_from_fov_aspect(math.radians(12.0), 1.0, near, far, Vector4f(*color)),
        geo.pointing_frame(geo.ecef(28.30, -16.51, 2.4), direction, up), Vector3(0.0, 0.0, 0.6 * far))
    return objects


class SunlitGlobe(ScatteringGlobe):
    """The globe with the sun above a chosen place (the plain globe's sun
    stands above 0 N, 135 E, night over Europe): an override of the
    overridable uniform step, called by the globe's draw through its method
    table."""

    def __init__(self, subsolar: tuple[float, float] = SUBSOLAR) -> None:
        s = geo.ecef(subsolar[0], subsolar[1]).normalized()
        self.sun = (s.x, s.y, s.z)

    def _set_uniform_variable(self, program: Any, orbit_camera: Any) -> None:
        super()._set_uniform_variable(program, orbit_camera)
        program.uniforms["v3LightPos"].value = self.sun


class OrbitView:
    """A camera looking at a point on the ground from `distance` km away,
    from the compass bearing `heading` and `pitch` degrees above the local
    horizon, with the local up at the top of the picture. Dragging turns
    heading and pitch; the wheel scales the distance."""

    MIN_PITCH, MAX_PITCH = 8.0, 88.0
    MIN_DISTANCE, MAX_DISTANCE = 800.0, 60000.0

    def __init__(self, target: tuple[float, float] = (46.0, 2.0), heading: float = 185.0, pitch: float = 50.0,
                 distance: float = 6500.0, vertical_fov_deg: float = 40.0) -> None:
        self.target = target
        self.heading = heading
        self.pitch = pitch
        self.distance = distance
        self.vertical_fov = math.radians(vertical_fov_deg)

    def orbit(self, dx: float, dy: float) -> None:
        """A drag of dx, dy pixels: a quarter of a degree of heading or pitch each."""
        self.heading = (self.heading - 0.25 * dx) % 360.0
        self.pitch = min(self.MAX_PITCH, max(self.MIN_PITCH, self.pitch + 0.25 * dy))

    def zoom(self, wheel: float) -> None:
        """Each wheel step up brings the eye 15 % closer."""
        self.distance = min(self.MAX_DISTANCE, max(self.MIN_DISTANCE, self.distance * 0.85 ** wheel))

    def apply(self, camera: Camera) -> None:
        east, north, up = geo.east_north_up(*self.target)
        target = geo.ecef(*self.target)
        h, p = math.radians(self.heading), math.radians(self.pitch)
        toward_eye = (north * math.cos(h) + east * math.sin(h)) * math.cos(p) + up * math.sin(p)
        camera.eye = target + toward_eye * self.distance
        camera.target = target
        camera.up = up
        camera.vertical_fov = self.vertical_fov
        camera.near = 1.0
        camera.far = 100000.0


class _SurfaceTarget:
    """The overlay's frame buffer: binding it binds the pick surface's
    frame buffer again (the surface has no other handle on it), so the
    sprites land in the picture the scene pass drew."""

    def __init__(self, surface: PickSurface) -> None:
        self.surface = surface

    def bind(self) -> None:
        self.surface.begin()


class DemoScene:
    """The whole demo for a drawing area of width x height pixels. Needs a
    current GL context (the hidden one or a window's)."""

    def __init__(self, width: int, height: int, view: OrbitView | None = None) -> None:
        self.width, self.height = width, height
        self.view = view or OrbitView()
        self.context = Context()
        self.globe = SunlitGlobe()
        self.objects = build_objects()  # queued every frame; a host may change the list
        self.by_id = {o.id: o for o in self.objects}
        self.batch = FarFirstBatch()
        self.surface = PickSurface(width, height)

        self.camera = Camera(Rectanglei(0, 0, width, height))
        self.scene_state = SceneState()
        self.scene_state.camera = self.camera
        self.scene_state.frame_buffer = None  # the pick surface stays bound
        self.scene_state.clear_state.color = Vector4f(*SPACE)
        self.scene_state.clear_state.id = NO_OBJECT
        self.scene_state.set_viewport(Rectanglei(0, 0, width, height))

        self.picked: float | None = None  # the id under the last pick, None for no object
        self.pick_point: tuple[int, int] | None = None

        layout = Layout(height)
        painter = Painter(white_region())
        self.desk = OverlayDesk()
        self.default_target = BackBuffer(1, 1)
        self.desk.scene_state.frame_buffer = _SurfaceTarget(self.surface)
        self.desk.scene_state.auto_clear = False
        lw, lh = Legend.size(len(self.objects), layout)
        self.legend = Legend(Rectanglef(layout.margin, layout.margin, lw, lh), "objects",
                             [(o.id, o.color) for o in self.objects], painter, layout)
        pw, ph = PickPanel.size(layout)
        self.pick_panel = PickPanel(Rectanglef(width - layout.margin - pw, layout.margin, pw, ph), "picked",
                                    painter, layout, self.picked_object)
        self.scene_view = SceneView(Rectanglef(0, 0, width, height), None, painter, layout, self)
        self.scene_view.stays_behind = 1
        for w in (self.legend, self.pick_panel, self.scene_view):
            self.desk.add_window(w)
        self.desk.resize_application(Rectanglef(0, 0, width, height))

    # -------------------------------------------------------------- frame

    def draw_scene(self) -> None:
        """The pick pass: globe and objects into the pick surface, ids copied
        for get_pixel_id; then the pick under the pointer is refreshed."""
        self.view.apply(self.camera)
        self.surface.begin()
        try:
            self.context.set_scene_state(self.scene_state)
            self.globe.draw(self.context, self.camera)
            for o in self.objects:
                self.batch.queue_draw(o.renderable, self.scene_state, o.transform, o.id)
            self.batch.draw(self.context)
        finally:
            self.surface.end()
            self.context.end_frame()
        if self.pick_point is not None:
            self.picked = self.id_at(*self.pick_point)

    def frame(self) -> None:
        """One whole frame into the pick surface: the scene, then the UI. The
        surface's frame buffer is left bound (see `release_target`)."""
        self.desk.draw(self.context, self)

    def release_target(self) -> None:
        """Bind the default frame buffer again."""
        self.default_target.bind()

    def read_rgba(self) -> bytes:
        """The finished picture, RGBA, 8 bits each, bottom row first."""
        texture = self.surface.color_texture
        if texture is None:
            raise RuntimeError("the pick surface has no colour texture")
        return texture.read()

    # -------------------------------------------------------------- picking

    def id_at(self, x: int, y: int) -> float | None:
        """The id drawn at overlay pixel (x, y) (origin top left) in the last
        frame; None where no object was drawn, outside the picture or before
        the first frame."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        try:
            value = self.surface.get_pixel_id(x, self.height - 1 - y)
        except IndexError:
            return None
        return value if value in self.by_id else None

    def pick_at(self, x: int, y: int) -> None:
        """Pick at overlay pixel (x, y) now and at every later frame."""
        self.pick_point = (x, y)
        self.scene_view.pointer = (x, y)
        self.picked = self.id_at(x, y)

    def picked_object(self) -> tuple[float | None, Sequence[float] | None]:
        """The picked id and its object's colour (None, None: nothing)."""
        o = self.by_id.get(self.picked) if self.picked is not None else None
        return (self.picked, o.color) if o else (self.picked, None)

    def pixel_of(self, point: Vector3) -> tuple[int, int] | None:
        """The overlay pixel (origin top left) showing a world point, None
        when it lies behind the eye or outside the picture."""
        self.view.apply(self.camera)
        clip = self.camera.projection @ (self.camera.view @ Vector4(point.x, point.y, point.z, 1.0))
        if clip.w <= 0.0:
            return None
        x = int(math.floor((clip.x / clip.w + 1.0) * 0.5 * self.width))
        y = int(math.floor((1.0 - clip.y / clip.w) * 0.5 * self.height))
        if 0 <= x < self.width and 0 <= y < self.height:
            return x, y
        return None

    # -------------------------------------------------------------- size

    def resize(self, width: int, height: int) -> None:
        """A new drawing-area size (the window was resized)."""
        self.width, self.height = width, height
        self.surface.resize(width, height)
        self.scene_state.set_viewport(Rectanglei(0, 0, width, height))
        self.desk.resize_application(Rectanglef(0, 0, width, height))

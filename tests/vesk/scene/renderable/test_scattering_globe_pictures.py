"""The pictures the globe draws, checked by pixels against the geography of
WGS 84 earth-centred coordinates (km): the day side from above the
sub-solar point (a red desert, a blue ocean, a blue limb), the night side
with its city lights, the sky from 2 km above the ground, the depth it
writes, and frustums standing on the surface hidden exactly where the earth
is in front of them. Every picture is saved under the test's tmp_path."""
import math

import numpy as np
import pytest
from PIL import Image

from linvec.matrix4 import Matrix4
from linvec.rectanglei import Rectanglei
from linvec.transform import Transform
from linvec.vector3 import Vector3
from linvec.vector4f import Vector4f
from vesk import resource
from vesk.opengl.buffers.frame_buffer import FrameBuffer
from vesk.opengl.buffers.texture import TextureParameters2D
from vesk.opengl.context import Context
from vesk.opengl.scene_state import SceneState
from vesk.scene.camera import Camera
from vesk.scene.renderable.frustum import Frustum
from vesk.scene.renderable.scattering_globe import ScatteringGlobe

pytestmark = pytest.mark.usefixtures("gl")

SIZE = 256
A_EARTH = 6378.137
F_EARTH = 1 / 298.257223563
B_EARTH = A_EARTH * (1 - F_EARTH)
ATMOSPHERE = 1.025
SUBSOLAR = (0.0, 135.0)  # the sun direction (-1, 1, 0) / sqrt(2)
SUN = np.array([-1.0, 1.0, 0.0]) / math.sqrt(2.0)
MAGENTA = (1.0, 0.0, 1.0, 0.75)

# ------------------------------------------------------------------ geography


def ecef(lat, lon, height=0.0):
    """WGS 84 earth-centred position (km) of a geodetic latitude and
    longitude (degrees) and height (km)."""
    lat, lon = math.radians(lat), math.radians(lon)
    e2 = F_EARTH * (2 - F_EARTH)
    n = A_EARTH / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    return np.array([(n + height) * math.cos(lat) * math.cos(lon), (n + height) * math.cos(lat) * math.sin(lon),
                     (n * (1 - e2) + height) * math.sin(lat)])


def up_at(lat, lon):
    """The outward normal of the ellipsoid at a geodetic latitude and longitude."""
    lat, lon = math.radians(lat), math.radians(lon)
    return np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])


def east_at(lon):
    lon = math.radians(lon)
    return np.array([-math.sin(lon), math.cos(lon), 0.0])


def ellipsoid_hits(eye, directions, scale=1.0):
    """Ray parameter of the first point of eye + t d (t > 0) on the earth
    ellipsoid scaled by `scale`: where the ray enters it, or leaves it from
    inside; inf where the ray misses it or it lies behind."""
    r = 1.0 / (np.array([A_EARTH, A_EARTH, B_EARTH]) * scale) ** 2
    qa = (directions ** 2 * r).sum(-1)
    qb = (eye * directions * r).sum(-1)
    qc = (eye ** 2 * r).sum() - 1.0
    disc = qb * qb - qa * qc
    root = np.sqrt(np.maximum(disc, 0.0))
    near, far = (-qb - root) / qa, (-qb + root) / qa
    t = np.where(near > 0, near, far)
    return np.where((disc >= 0) & (t > 0), t, np.inf)


def geodetic(points):
    """Latitude and longitude (degrees) of points on the ellipsoid (normals)."""
    n = points / np.array([A_EARTH, A_EARTH, B_EARTH]) ** 2
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    return np.degrees(np.arcsin(n[..., 2])), np.degrees(np.arctan2(n[..., 1], n[..., 0])), n


# ------------------------------------------------------------------ frames


class View:
    """A camera and its pixels' rays (rows bottom first, as GL reads)."""

    def __init__(self, eye, target, up=(0.0, 0.0, 1.0), fov=45.0, near=1.0, far=100000.0):
        self.camera = Camera(Rectanglei(0, 0, SIZE, SIZE))
        self.camera.eye, self.camera.target, self.camera.up = (Vector3(*map(float, v)) for v in (eye, target, up))
        self.camera.vertical_fov, self.camera.near, self.camera.far = math.radians(fov), near, far
        self.eye = np.asarray(eye, float)
        clip_to_world = np.linalg.inv(np.asarray(self.camera.projection).T @ np.asarray(self.camera.view).T)
        centres = (np.arange(SIZE) + 0.5) / SIZE * 2 - 1
        x, y = np.meshgrid(centres, centres)
        far_points = np.stack([x, y, np.ones_like(x), np.ones_like(x)], -1) @ clip_to_world.T
        d = far_points[..., :3] / far_points[..., 3:] - self.eye
        self.directions = d / np.linalg.norm(d, axis=-1, keepdims=True)
        self.ground_t = ellipsoid_hits(self.eye, self.directions)
        self.ground = np.isfinite(self.ground_t)
        self.air = np.isfinite(ellipsoid_hits(self.eye, self.directions, ATMOSPHERE))

    def pixel(self, point):
        clip = np.asarray(self.camera.projection).T @ np.asarray(self.camera.view).T @ np.append(point, 1.0)
        ndc = clip[:3] / clip[3]
        return int((ndc[0] + 1) / 2 * SIZE), int((ndc[1] + 1) / 2 * SIZE)

    def interior(self, mask):
        """The pixels of `mask` whose eight neighbours are in it too."""
        m = np.pad(mask, 1)
        return np.logical_and.reduce([m[1 + dy:SIZE + 1 + dy, 1 + dx:SIZE + 1 + dx]
                                      for dy in (-1, 0, 1) for dx in (-1, 0, 1)])


GL_FRAGMENT_SHADER_INVOCATIONS = 0x82F4  # ARB_pipeline_statistics_query


def render(gl, view, globe=None, frustums=(), clear=(0.0, 0.0, 0.0, 1.0), counted=None):
    """One frame through the frame protocol into a SIZE x SIZE frame
    buffer: the globe, then each (frustum, transform) with its depth test
    on. Returns the colour (H, W, 4) and the depth (H, W), rows bottom first;
    with a dict `counted`, the samples the globe's draw wrote and the
    fragment-shader invocations it cost are put into it."""
    fb = FrameBuffer(SIZE, SIZE)
    fb.initialize()
    fb.add_color_attachment("color", TextureParameters2D.NEAREST_CLAMP, gl.GL_RGBA8, gl.GL_RGBA,
                            gl.GL_UNSIGNED_BYTE)
    context = Context()
    scene = SceneState()
    scene.camera = view.camera
    scene.frame_buffer = fb
    scene.set_viewport(Rectanglei(0, 0, SIZE, SIZE))
    scene.clear_state.color = Vector4f(*clear)
    queries = {"samples": gl.GL_SAMPLES_PASSED, "invocations": GL_FRAGMENT_SHADER_INVOCATIONS}
    try:
        context.set_scene_state(scene)
        if globe is not None:
            names = {kind: gl.glGenQueries(1)[0] for kind in queries} if counted is not None else {}
            for kind, name in names.items():
                gl.glBeginQuery(queries[kind], name)
            globe.draw(context, view.camera)
            for kind, name in names.items():
                gl.glEndQuery(queries[kind])
                counted[kind] = int(gl.glGetQueryObjectuiv(name, gl.GL_QUERY_RESULT))
                gl.glDeleteQueries(1, [name])
        for i, (frustum, transform) in enumerate(frustums):
            frustum.draw(context, scene, transform, float(i))
        gl.glPixelStorei(gl.GL_PACK_ALIGNMENT, 4)
        depth = np.frombuffer(gl.glReadPixels(0, 0, SIZE, SIZE, gl.GL_DEPTH_COMPONENT, gl.GL_FLOAT),
                              np.float32).reshape(SIZE, SIZE)
    finally:
        context.end_frame()
        fb.unbind()
    color = np.frombuffer(fb.color_attachments[0].read(), np.uint8).reshape(SIZE, SIZE, 4)
    return color, depth


def save(tmp_path, name, color):
    path = tmp_path / f"{name}.png"
    Image.fromarray(np.ascontiguousarray(color[::-1, :, :3])).save(path)
    return path


def above(lat, lon, height):
    return ecef(lat, lon) + up_at(lat, lon) * height


@pytest.fixture(scope="module")
def globe():
    return ScatteringGlobe()


# ------------------------------------------------------------------ from orbit


def test_day_side_from_above_the_subsolar_point(gl, globe, tmp_path):
    view = View(above(*SUBSOLAR, 20000.0), (0.0, 0.0, 0.0))
    color, _ = render(gl, view, globe)
    save(tmp_path, "day_side", color)
    rgb = color[..., :3].astype(int)

    def around(lat, lon):
        x, y = view.pixel(ecef(lat, lon))
        assert view.interior(view.ground)[y, x]
        return rgb[y - 1:y + 2, x - 1:x + 2].reshape(-1, 3).mean(0)

    red, green, blue = around(-25.0, 133.0)  # central Australia
    assert red > blue + 15
    red, green, blue = around(0.0, 170.0)  # the open Pacific
    assert blue > red + 40
    # The whole disc is lit; space beyond the atmosphere stays clear.
    assert (rgb[view.ground].sum(-1) > 60).all()
    assert (rgb[view.interior(~view.air)].sum(-1) == 0).all()
    # The limb: rays passing the solid earth 10 to 95 km above it.
    limb = ~np.isfinite(ellipsoid_hits(view.eye, view.directions, 1.0015)) & \
        np.isfinite(ellipsoid_hits(view.eye, view.directions, 1.015))
    assert limb.sum() > 300
    r, g, b = rgb[limb].T
    assert (r + g + b > 150).all() and (b > r).all() and (b >= g).all()


def test_night_side_shows_the_city_lights(gl, globe, tmp_path):
    view = View(above(30.0, -90.0, 20000.0), (0.0, 0.0, 0.0))
    color, _ = render(gl, view, globe)
    save(tmp_path, "night_side", color)
    lum = color[..., :3].astype(float).mean(-1)
    # Ground pixels where the sun is well down, over North America.
    t = np.where(view.ground, view.ground_t, 0.0)
    lat, lon, normal = geodetic(view.eye + view.directions * t[..., None])
    dark = view.interior(view.ground) & (normal @ SUN < -0.3) & (lat > 25) & (lat < 50) & (lon > -110) & (lon < -70)
    assert dark.sum() > 2000
    # The lights where the night imagery has them, dark land elsewhere.
    night = np.asarray(Image.open(resource.get_texture_path("earth\\night_8192.png"))).astype(float).mean(-1)
    rows = np.clip(((90 - lat) / 180 * night.shape[0]).astype(int), 0, night.shape[0] - 1)
    cols = np.clip(((lon + 180) / 360 * night.shape[1]).astype(int), 0, night.shape[1] - 1)
    imagery = night[rows, cols]
    cities, countryside = dark & (imagery > 120), dark & (imagery < 5)
    assert cities.sum() > 20 and countryside.sum() > 200
    assert np.median(lum[countryside]) < 15
    assert np.median(lum[cities]) > 6 * max(np.median(lum[countryside]), 1.0)
    assert lum[dark].max() > 150
    # City lights are yellow-white, not the blue of the day side's air.
    r, g, b = color[cities][:, :3].astype(int).T
    assert (r >= b).mean() > 0.9


def test_sky_from_2_km_is_blue_and_brightest_at_the_horizon(gl, globe, tmp_path):
    eye = above(*SUBSOLAR, 2.0)
    view = View(eye, eye + east_at(SUBSOLAR[1]) * 100.0, up=up_at(*SUBSOLAR), fov=60.0)
    color, _ = render(gl, view, globe)
    save(tmp_path, "sky_from_2_km", color)
    rgb = color[..., :3].astype(int)
    sky = view.interior(~view.ground)
    column = SIZE // 2
    horizon = np.flatnonzero(view.ground[:, column]).max()  # the highest ground row (rows go up)
    assert SIZE // 2 - 10 < horizon < SIZE // 2  # just below the view's centre: the dip of the horizon
    rows = [r for r in range(horizon + 3, SIZE) if sky[r, column]]
    assert len(rows) > 100
    r, g, b = rgb[rows, column].T
    assert (b > r).all() and (b > g).all()  # blue all the way up
    brightness = r + g + b
    assert brightness[0] > brightness[-1] + 100  # brighter near the horizon than 30 degrees up
    assert (np.diff(brightness) <= 2).all()  # and darkening steadily upward
    # The ground below: the ocean, darker than the sky just above it.
    below = rgb[horizon - 20, column]
    assert below.sum() < brightness[0] and below[2] > below[0]


def test_depth_is_the_scenes_log_depth_of_the_surface(gl, globe, tmp_path):
    view = View(above(10.0, 120.0, 15000.0), ecef(0.0, 125.0))
    color, depth = render(gl, view, globe)
    save(tmp_path, "depth_view", color)
    ground = view.interior(view.ground)
    points = view.eye + view.directions[ground] * view.ground_t[ground][:, None]
    w = np.array([view.camera.compute_depth(Vector3(*p)) for p in points[::37]])
    expected = np.log2(1.0 + w) * view.camera.logz_fcoef * 0.5
    assert np.abs(depth[ground][::37] - expected).max() < 2e-6
    # The sky writes the far plane; where nothing was drawn the clear stays.
    assert (depth[~view.ground] == 1.0).all()


@pytest.mark.parametrize("where, view_of, spare", [
    # From outside, the square around the atmosphere's silhouette: 4 / pi
    # of the disc, and the pixels of 2x2 quads along the edges.
    ("from_orbit", lambda: View(above(*SUBSOLAR, 20000.0), (0.0, 0.0, 0.0)), 1.5),
    ("from_400_km", lambda: View(above(-10.0, 140.0, 400.0), ecef(-10.0, 155.0), up=up_at(-10.0, 140.0),
                                 fov=60.0), 1.5),
    # From inside, the whole picture, through the cube's faces.
    ("from_2_km", lambda: View(above(*SUBSOLAR, 2.0), above(*SUBSOLAR, 2.0) + east_at(SUBSOLAR[1]) * 100.0,
                               up=up_at(*SUBSOLAR), fov=60.0), 1.1),
])
def test_each_pixel_is_shaded_once_and_only_where_the_atmosphere_is(gl, globe, tmp_path, where, view_of, spare):
    """A software rasteriser runs the whole fragment stage for every pixel
    the bounding geometry covers, discarded or not: none is covered twice,
    and little beyond the atmosphere is covered at all."""
    view = view_of()
    counted = {}
    color, _ = render(gl, view, globe, clear=(1.0, 0.0, 1.0, 0.0), counted=counted)
    save(tmp_path, f"coverage_{where}", color)
    drawn = color[..., 3] == 255  # the globe writes alpha 1 over the clear alpha 0
    assert counted["samples"] == drawn.sum()  # each drawn pixel written once
    assert drawn.sum() <= counted["invocations"] <= spare * drawn.sum()
    # Drawn where the ray meets the atmosphere (edge pixels aside), and
    # nowhere else.
    assert drawn[view.interior(view.air)].all()
    assert not drawn[view.interior(~view.air)].any()


# ------------------------------------------------------------------ shared depth with the objects


def frustum_on(lat, lon, near, far, half_angle=5.0):
    """A frustum standing on the surface at (lat, lon): apex on the ground,
    axis up, from `near` to `far` km above it; depth-tested (its own render
    state leaves the test off) so the earth can hide it."""
    frustum = Frustum.create_from_fov_aspect(math.radians(2 * half_angle), 1.0, near, far, Vector4f(*MAGENTA))
    frustum.render_state.depth_test.enabled = True
    z = up_at(lat, lon)
    x = east_at(lon)
    y = np.cross(z, x)
    p = ecef(lat, lon)
    matrix = Matrix4([[*x, 0.0], [*y, 0.0], [*z, 0.0], [*p, 1.0]])
    return frustum, Transform(Vector3(*p), matrix)


def hidden_and_visible(gl, globe, view, placed, tmp_path, name):
    """Draw the globe alone, the frustum alone and both; the frustum's
    pixels (interior ones) split by whether the pixel's ray meets the
    earth, and whether the frustum changed them over the globe."""
    alone, _ = render(gl, view, None, [placed])
    globe_only, _ = render(gl, view, globe)
    both, _ = render(gl, view, globe, [placed])
    save(tmp_path, name, both)
    footprint = view.interior((alone[..., :3] != 0).any(-1))
    changed = (both != globe_only).any(-1)
    behind_earth = footprint & view.interior(view.ground)
    against_sky = footprint & view.interior(~view.ground)
    return changed, behind_earth, against_sky


@pytest.mark.parametrize("where, view_of", [
    ("from_orbit", lambda: View(above(*SUBSOLAR, 20000.0), (0.0, 0.0, 0.0))),
    ("from_2_km", lambda: View(above(*SUBSOLAR, 2.0), above(*SUBSOLAR, 2.0) + east_at(SUBSOLAR[1]) * 100.0,
                               up=up_at(*SUBSOLAR), fov=20.0)),
])
def test_a_frustum_beyond_the_earth_shows_only_where_the_earth_is_not(gl, globe, tmp_path, where, view_of):
    view = view_of()
    if where == "from_orbit":
        placed = frustum_on(0.0, SUBSOLAR[1] + 120.0, 10.0, 6000.0, half_angle=10.0)  # rising past the limb
    else:
        placed = frustum_on(0.0, SUBSOLAR[1] + 7.0, 1.0, 90.0, half_angle=8.0)  # 780 km away, past the horizon
    changed, behind_earth, against_sky = hidden_and_visible(gl, globe, view, placed, tmp_path, f"beyond_{where}")
    assert behind_earth.sum() > 30 and against_sky.sum() > 30
    assert not changed[behind_earth].any()
    assert changed[against_sky].all()


@pytest.mark.parametrize("where, view_of, lat_lon, near, far", [
    ("from_orbit", lambda: View(above(*SUBSOLAR, 20000.0), (0.0, 0.0, 0.0)), (-10.0, 150.0), 50.0, 500.0),
    ("from_2_km", lambda: View(above(*SUBSOLAR, 2.0), above(*SUBSOLAR, 2.0) + east_at(SUBSOLAR[1]) * 100.0,
                               up=up_at(*SUBSOLAR), fov=60.0), (0.0, SUBSOLAR[1] + 0.09), 0.2, 4.0),
])
def test_a_frustum_in_front_of_the_earth_shows_whole(gl, globe, tmp_path, where, view_of, lat_lon, near, far):
    view = view_of()
    placed = frustum_on(*lat_lon, near, far, half_angle=30.0 if where == "from_orbit" else 20.0)
    changed, behind_earth, against_sky = hidden_and_visible(gl, globe, view, placed, tmp_path, f"front_{where}")
    assert behind_earth.sum() > 30  # drawn over the ground...
    assert changed[behind_earth | against_sky].all()  # ...and nowhere hidden

"""What the sector and dome renderable tests share: a PickSurface frame on
the hidden context (begin, scene state with its frame buffer None so the
surface stays bound, draws, end, the context's frame ended), placement,
the expected blend, and the checks every translucent mesh renderable must
pass. Importable as `translucent_scene` from this directory's tests."""
import math

import numpy as np
from glhelpers import vertex_attrib

from linvec.matrix4 import Matrix4
from linvec.rectanglei import Rectanglei
from linvec.transform import Transform
from linvec.vector3 import Vector3
from linvec.vector4f import Vector4f

W, H = 96, 72
CLEAR = (0.1, 0.1, 0.1, 1.0)
CLEAR_RGBA = np.array([round(255 * c) for c in CLEAR])
NO_OBJECT = -1.0
GL_TRIANGLES, GL_LINES = 4, 1
GL_CW, GL_FRONT, GL_BACK = 0x0900, 0x0404, 0x0405


def save_png(path, rgba, ids=None):
    """Colour rows bottom-up (GL's order) as an upright RGB picture; with
    `ids`, the id attachment beside it (one grey level per id, black where
    nothing was drawn)."""
    from PIL import Image

    pictures = [np.ascontiguousarray(rgba[::-1, :, :3])]
    if ids is not None:
        levels = np.zeros(ids.shape + (3,), np.uint8)
        for k, v in enumerate(sorted(set(np.unique(ids)) - {NO_OBJECT})):
            levels[ids == v] = (80 + 40 * k) % 256
        pictures.append(levels[::-1])
    height, width = rgba.shape[:2]
    Image.fromarray(np.hstack(pictures)).resize((width * 4 * len(pictures), height * 4), Image.NEAREST).save(path)


class Scene:
    """A PickSurface of W x H, a Context, a camera and a scene state whose
    frame buffer is None (the surface, begun, stays bound)."""

    def __init__(self, gl, context=None, eye=(0.0, 0.0, 10.0), target=(0.0, 0.0, 0.0), fov=math.pi / 4,
                 up=(0.0, 1.0, 0.0)):
        from vesk.opengl.buffers.pick_surface import PickSurface
        from vesk.opengl.context import Context
        from vesk.opengl.scene_state import SceneState
        from vesk.scene.camera import Camera

        self.gl = gl
        self.surface = PickSurface(W, H)
        self.context = context if context is not None else Context()
        self.state = SceneState()
        self.state.frame_buffer = None
        self.state.clear_state.color = Vector4f(*CLEAR)
        self.camera = Camera(Rectanglei(0, 0, W, H))
        self.camera.vertical_fov = fov
        self.camera.eye = Vector3(*eye)
        self.camera.target = Vector3(*target)
        self.camera.up = Vector3(*up)
        self.state.camera = self.camera
        self.state.set_viewport(Rectanglei(0, 0, W, H))

    @classmethod
    def seen_in(cls, gl, transform, eye, target, up, **kw):
        """A scene whose camera is given in the frame of `transform` (eye,
        target and up in the renderable's own coordinates)."""
        m = transform.matrix
        world_up = tuple(m.transform_direction(Vector3(*up)))
        return cls(gl, eye=placed(transform, eye), target=placed(transform, target), up=world_up, **kw)

    def frame(self, draw):
        """One frame: begin, scene state, draw(context, scene_state), end.
        Returns (colour rows bottom-up as H x W x 4 uint8, ids H x W float32)."""
        self.surface.begin()
        self.context.set_scene_state(self.state)
        try:
            draw(self.context, self.state)
        finally:
            self.surface.end()
            self.context.end_frame()
        return self.color(), self.ids()

    def color(self):
        return np.frombuffer(self.surface.color_texture.read(), np.uint8).reshape(H, W, 4)

    def ids(self):
        return np.frombuffer(self.surface.id_texture.read(), np.float32).reshape(H, W)

    def pixel(self, point):
        """The pixel (x, y) a world point lands in (origin bottom-left)."""
        p = np.asarray(self.camera.projection).T @ np.asarray(self.camera.view).T @ np.array([*point, 1.0])
        ndc = p[:2] / p[3]
        return int((ndc[0] + 1) / 2 * W), int((ndc[1] + 1) / 2 * H)


def at(x, y, z, rotation=None):
    """A Transform at (x, y, z), rotated by `rotation` (axis, angle)."""
    m = Matrix4.create_translation(x, y, z)
    if rotation is not None:
        m = m @ Matrix4.create_rotation(Vector3(*rotation[0]), rotation[1])
    return Transform(Vector3(x, y, z), m)


def placed(transform, local):
    """A point of the renderable's own frame in the world."""
    return tuple(transform.matrix.transform_point(Vector3(*local)))


def blend(color, under):
    """color over `under` (0..255 RGB) by color's alpha, as the blend unit
    computes it in 8-bit storage; the destination alpha becomes the source's."""
    a = color[3]
    rgb = [round(255 * (c * a) + u * (1 - a)) for c, u in zip(color[:3], under)]
    return np.array(rgb + [round(255 * a)])


def most_common(pixels):
    values, counts = np.unique(pixels.reshape(-1, pixels.shape[-1]), axis=0, return_counts=True)
    return values[counts.argmax()]


def translucent_settings(render_state):
    """The settings that make a renderable translucent, by name."""
    rs = render_state
    return {
        "blending": (rs.blending.enabled, rs.blending.equation, rs.blending.source_rgb_factor,
                     rs.blending.destination_rgb_factor, rs.blending.source_alpha_factor,
                     rs.blending.destination_alpha_factor),
        "culling": (rs.facet_culling.enabled, int(rs.facet_culling.turn_sense), rs.facet_culling.face),
        "depth": (rs.depth_mask, rs.depth_clamp_enabled, rs.depth_test.enabled, rs.depth_test.function),
        "stencil": rs.stencil_test.enabled,
        "mask": (rs.color_mask.red, rs.color_mask.green, rs.color_mask.blue, rs.color_mask.alpha),
    }


# ------------------------------------------------------------------ shared checks


def vertex_array_buffers(gl, binding, locations):
    """(index buffer, [(vertex buffer, stride, offset) per location]) that
    the vertex array of `binding` records."""
    gl.glBindVertexArray(binding.gl_id)
    try:
        ib = int(gl.glGetIntegerv(gl.GL_ELEMENT_ARRAY_BUFFER_BINDING))
        attributes = [(a["buffer"], a["stride"], a["offset"]) for a in (vertex_attrib(gl, k) for k in locations)]
    finally:
        gl.glBindVertexArray(0)
    return ib, attributes


def check_built_like_a_frustum(gl, renderable, mesh_type, color, stride):
    """Fields, shaders and render state: those of a Frustum, over its own
    mesh, whose vertex array (the draw state's binding) reads the position's
    high and low parts at locations 0 and 1 of records `stride` bytes
    long."""
    from vesk.opengl.glsl.program import Program
    from vesk.opengl.render_state.draw_state import DrawState
    from vesk.opengl.render_state.render_state import RenderState
    from vesk.scene.renderable.frustum import Frustum

    r = renderable
    assert r.color is color
    assert type(r.geometry) is mesh_type
    assert type(r.program) is Program and type(r.render_state) is RenderState and type(r.draw_state) is DrawState
    ds = r.draw_state
    assert ds.render_state is r.render_state and ds.program is r.program
    mesh = r.geometry
    if hasattr(mesh, "binding"):
        assert ds.binding is mesh.binding
    vb = mesh.vertex_buffer.gl_id
    assert vertex_array_buffers(gl, ds.binding, (0, 1)) == (mesh.indexbuffer.gl_id, [(vb, stride, 0), (vb, stride, 12)])
    assert r.program.vertex_shader.source_file.endswith("cone_vs.glsl")
    assert r.program.fragment_shader.source_file.endswith("cone_fs.glsl")
    assert r.program.geometry_shader is None
    assert set(r.program.uniforms) == {"u_world_hi", "u_world_lo", "u_color", "u_id"}
    assert set(r.program.uniform_blocks) == {"SceneStateBlock"}
    frustum = Frustum(-1, 1, -1, 1, 1, 2, color)
    got = translucent_settings(r.render_state)
    assert got == translucent_settings(frustum.render_state)
    assert got["culling"][:2] == (True, GL_CW) and got["depth"][0] is False


def check_id_and_colour(scene, renderable, transform, id_, inside, outside, png):
    """One draw into the surface: its id exactly under each `inside` point
    (its own frame) and in a region of some size, the clear id under each
    `outside` point and at the corners; over the region the most common
    colour is the renderable's colour blended once over the clear colour.
    Returns the id image."""
    rgba = tuple(renderable.color)
    color, ids = scene.frame(lambda context, state: renderable.draw(context, state, transform, id_))
    save_png(png, color, ids)
    for p in inside:
        x, y = scene.pixel(placed(transform, p))
        assert scene.surface.get_pixel_id(x, y) == id_, f"inside point {p} at pixel {(x, y)}"
    for p in outside:
        x, y = scene.pixel(placed(transform, p))
        assert 0 <= x < W and 0 <= y < H
        assert scene.surface.get_pixel_id(x, y) == NO_OBJECT, f"outside point {p} at pixel {(x, y)}"
        assert tuple(color[y, x]) == tuple(CLEAR_RGBA)
    for corner in ((0, 0), (W - 1, 0), (0, H - 1), (W - 1, H - 1)):
        assert scene.surface.get_pixel_id(*corner) == NO_OBJECT
    region = ids == np.float32(id_)
    assert region.sum() > 200
    assert set(np.unique(ids)) == {NO_OBJECT, np.float32(id_)}
    # Each covered pixel sees one outside face (lines aside): the colour
    # blended once over the clear colour.
    assert np.abs(most_common(color[region]).astype(int) - blend(rgba, CLEAR_RGBA[:3])).max() <= 1
    return ids


def triangles_only(gl):
    """A Context whose draw override passes the triangles on and drops the
    lines (which no culling removes), so a picture shows the faces alone."""
    from vesk.opengl.context import Context

    class TrianglesOnly(Context):
        def draw(self, mode, count, draw_state):
            if mode != GL_LINES:
                super().draw(mode, count, draw_state)

    return TrianglesOnly()


def check_culling_from_inside(gl, renderable, eye, target, png, up=(0.0, 1.0, 0.0)):
    """Seen from a point inside its volume every face shows its inner side:
    with the outside faces clockwise (the front faces of the render state)
    all are culled and no face is drawn, neither colour nor id; culling the
    front faces instead (the control) draws the inner sides everywhere in
    view. Faces only: the lines are dropped."""
    s = Scene(gl, context=triangles_only(gl), eye=eye, target=target, up=up, fov=math.radians(60))
    ident = at(0.0, 0.0, 0.0)
    culled = s.frame(lambda context, state: renderable.draw(context, state, ident, 5.0))
    culling = renderable.render_state.facet_culling
    assert culling.face == GL_BACK
    culling.face = GL_FRONT
    try:
        inner = s.frame(lambda context, state: renderable.draw(context, state, ident, 5.0))
    finally:
        culling.face = GL_BACK
    save_png(png, np.hstack([culled[0], inner[0]]), np.hstack([culled[1], inner[1]]))
    assert (culled[1] == NO_OBJECT).all()
    assert (culled[0] == CLEAR_RGBA).all()
    assert (inner[1] == 5.0).all()


class Recording:
    """A Context subclass whose draw override records every draw a renderable
    makes through the context's C-level entry, with the vertex array bound
    after it."""

    @staticmethod
    def make(gl):
        from vesk.opengl.context import Context

        class RecordingContext(Context):
            def __init__(self):
                self.calls = []

            def draw(self, mode, count, draw_state):
                super().draw(mode, count, draw_state)
                self.calls.append((mode, count, draw_state, int(gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING))))

        return RecordingContext()


def check_two_draw_calls(gl, renderable, transform, view):
    """One draw: triangles then lines, each over the mesh's whole index
    buffer with the renderable's draw state, then the vertex array unbound.
    `view`: eye, target and up in the renderable's frame."""
    context = Recording.make(gl)
    s = Scene.seen_in(gl, transform, context=context, **view)
    after = []

    def draw(context, state):
        renderable.draw(context, state, transform, 7.0)
        after.append(int(gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING)))

    _, ids = s.frame(draw)
    n = len(renderable.geometry.indexbuffer)
    vao = renderable.draw_state.binding.gl_id
    assert n > 0 and n % 3 == 0
    assert context.calls == [(GL_TRIANGLES, n, renderable.draw_state, vao), (GL_LINES, n, renderable.draw_state, vao)]
    assert after == [0]
    assert (ids == 7.0).any()


def check_far_first_with_frustum(gl, renderable, centre, renderable_is_far, png):
    """The renderable (its own point `centre` on the view axis) and a
    Frustum overlapping it in the middle of the picture, one at 3 units
    behind the origin and one 3 in front (the camera at 10 on +z), queued
    near first in a FarFirstBatch: the picture equals the two drawn far
    first by hand, and differs from near first where they overlap."""
    from vesk.scene.renderable.far_first_batch import FarFirstBatch
    from vesk.scene.renderable.frustum import Frustum

    frustum = Frustum(-0.6, 0.6, -0.6, 0.6, 1.0, 2.0, Vector4f(0.1, 0.2, 0.9, 0.5))
    z_r, z_f = (-3.0, 3.0) if renderable_is_far else (3.0, -3.0)
    cx, cy, cz = centre
    requests = {"renderable": (renderable, at(-cx, -cy, z_r - cz), 21.0),
                "frustum": (frustum, at(0.0, 0.0, z_f - 1.5), 22.0)}
    far, near = ("renderable", "frustum") if renderable_is_far else ("frustum", "renderable")
    s = Scene(gl)
    depth = {k: s.camera.compute_depth(t.position) for k, (_, t, _) in requests.items()}
    assert depth[far] > depth[near] + 3

    def by_hand(*order):
        def draw(context, state):
            for name in order:
                r, t, i = requests[name]
                r.draw(context, state, t, i)
        return draw

    batch = FarFirstBatch()

    def through_batch(context, state):
        for name in (near, far):
            r, t, i = requests[name]
            batch.queue_draw(r, state, t, i)
        batch.draw(context)

    pictures = {"batch": s.frame(through_batch), "far_first": s.frame(by_hand(far, near)),
                "near_first": s.frame(by_hand(near, far))}
    save_png(png, np.hstack([c for c, _ in pictures.values()]), np.hstack([i for _, i in pictures.values()]))
    (batch_color, batch_ids), (far_color, far_ids) = pictures["batch"], pictures["far_first"]
    near_color, near_ids = pictures["near_first"]
    assert np.array_equal(batch_color, far_color) and np.array_equal(batch_ids, far_ids)
    x, y = W // 2, H // 2
    assert far_ids[y, x] == requests[near][2] and near_ids[y, x] == requests[far][2]
    assert np.abs(far_color[y, x].astype(int) - near_color[y, x].astype(int)).max() > 20
    assert np.any(far_color != near_color, axis=2).sum() > 100

"""No GL call without a current context; GL names owned by the context that made them."""
import pytest

import glhelpers

from linvec.vector3f import Vector3f
from vesk.opengl.buffers.attrib_binding import AttribBinding, VertexAttribute, VertexDescription
from vesk.opengl.buffers.index_buffer import IndexBuffer, IntIndexBuffer
from vesk.opengl.buffers.vertex_buffer import VertexBuffer
from vesk.opengl.buffers.vertex_types import PosVertexBuffer

NO_CONTEXT = "^no current OpenGL context$"


def binding_with_indices():
    ib = IntIndexBuffer()
    ib.add(0)
    vb = PosVertexBuffer()
    description = VertexDescription()
    description.add(VertexAttribute(vb, 0, 3, 5126, False, 0))
    return AttribBinding(description, ib)


@pytest.mark.parametrize("make", [
    VertexBuffer, IndexBuffer, IntIndexBuffer, PosVertexBuffer,
    lambda: AttribBinding(VertexDescription(), None),
], ids=["VertexBuffer", "IndexBuffer", "IntIndexBuffer", "PosVertexBuffer", "AttribBinding"])
def test_construction_needs_a_context(no_context, make):
    with pytest.raises(RuntimeError, match=NO_CONTEXT):
        make()


def test_layouts_are_described_without_gl(gl, gl_session):
    vb = PosVertexBuffer()
    gl_session.close_test_gl_context()
    try:
        description = VertexDescription()
        description.add(VertexAttribute(vb, 0, 3, 5126, False, 0))
        assert len(description.attributes) == 1
    finally:
        gl_session.create_test_gl_context()


@pytest.mark.parametrize("operation", [
    lambda objs: objs["vb"].bind(),
    lambda objs: objs["vb"].unbind(),
    lambda objs: objs["pos"].buffer_data(),
    lambda objs: objs["ib"].bind(),
    lambda objs: objs["ib"].unbind(),
    lambda objs: objs["ib"].buffer_data(),
    lambda objs: objs["binding"].bind(),
    lambda objs: objs["binding"].unbind(),
    lambda objs: objs["binding"].initialize(),
], ids=["vb.bind", "vb.unbind", "pos.buffer_data", "ib.bind", "ib.unbind", "ib.buffer_data",
        "binding.bind", "binding.unbind", "binding.initialize"])
def test_operations_need_a_context(gl, gl_session, operation):
    pos = PosVertexBuffer()
    pos.add(Vector3f(1, 2, 3))
    objs = {"vb": VertexBuffer(), "pos": pos, "ib": IntIndexBuffer(),
            "binding": binding_with_indices()}
    gl_session.close_test_gl_context()
    try:
        with pytest.raises(RuntimeError, match=NO_CONTEXT):
            operation(objs)
        objs.clear()  # released without a context: nothing to delete, nothing called
    finally:
        gl_session.create_test_gl_context()


def test_attach_without_context_is_reported(gl, gl_session, unraisable):
    class Stride(VertexBuffer):
        def get_stride_size(self):
            return 12

    attribute = VertexAttribute(Stride(), 0, 3, 5126, False, 0)
    gl_session.close_test_gl_context()
    try:
        assert attribute.attach() is None
    finally:
        gl_session.create_test_gl_context()
    assert [(u.exc_type, str(u.exc_value), u.object) for u in unraisable] == [
        (RuntimeError, "no current OpenGL context",
         "vesk.opengl.buffers.attrib_binding.VertexAttribute.attach")]


def make_vertex_buffer():
    vb = PosVertexBuffer()
    vb.buffer_data()
    return vb, vb.gl_id


def make_index_buffer():
    ib = IntIndexBuffer()
    ib.buffer_data()
    return ib, ib.gl_id


def make_binding():
    binding = AttribBinding(VertexDescription(), None)
    return binding, binding.gl_id


@pytest.mark.parametrize("make, kind", [
    (make_vertex_buffer, "buffer"), (make_index_buffer, "buffer"), (make_binding, "vertex array"),
], ids=["PosVertexBuffer", "IntIndexBuffer", "AttribBinding"])
def test_release_under_a_new_context_keeps_its_names(gl, gl_session, make, kind):
    obj, name = make()
    # A new context hands out the same numbers to new owners.
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    if kind == "buffer":
        names = list(gl.glGenBuffers(name + 2))
        for n in names:
            gl.glBindBuffer(gl.GL_ARRAY_BUFFER, n)
        gl.glBindBuffer(gl.GL_ARRAY_BUFFER, 0)
        is_live, delete = gl.glIsBuffer, gl.glDeleteBuffers
    else:
        names = list(gl.glGenVertexArrays(name + 2))
        for n in names:
            gl.glBindVertexArray(n)
        gl.glBindVertexArray(0)
        is_live, delete = gl.glIsVertexArray, gl.glDeleteVertexArrays
    assert name in names
    del obj
    try:
        assert all(is_live(n) for n in names)
    finally:
        delete(len(names), names)


def _filled_pos(*points):
    vb = PosVertexBuffer()
    for p in points:
        vb.add(Vector3f(*p))
    return vb


def _filled_index(*indices):
    ib = IntIndexBuffer()
    for i in indices:
        ib.add(i)
    return ib


# Each row: make the old object, use it under the new context, make the
# new object of the same kind (which may receive the old GL name), and read
# the new object's data back.
OLD_USES = [
    ("PosVertexBuffer.buffer_data", lambda: _filled_pos((1, 2, 3)), lambda o: o.buffer_data(),
     lambda: _filled_pos((7, 8, 9)), glhelpers.buffer_bytes),
    ("PosVertexBuffer.bind", lambda: _filled_pos((1, 2, 3)), lambda o: o.bind(),
     lambda: _filled_pos((7, 8, 9)), glhelpers.buffer_bytes),
    ("IntIndexBuffer.buffer_data", lambda: _filled_index(1, 2), lambda o: o.buffer_data(),
     lambda: _filled_index(5, 6, 7), glhelpers.buffer_bytes),
    ("IntIndexBuffer.bind", lambda: _filled_index(1, 2), lambda o: o.bind(),
     lambda: _filled_index(5, 6, 7), glhelpers.buffer_bytes),
]


@pytest.mark.parametrize("use", [row[1:] for row in OLD_USES], ids=[row[0] for row in OLD_USES])
def test_old_objects_refuse_a_recreated_context(gl, gl_session, use):
    make_old, operate, make_new, read = use
    old = make_old()
    old.buffer_data()
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    new = make_new()
    new.buffer_data()
    before = read(gl, new.gl_id)
    with pytest.raises(RuntimeError, match="belongs to another OpenGL context"):
        operate(old)
    assert read(gl, new.gl_id) == before == bytes(new.raw)
    assert gl.glGetIntegerv(gl.GL_ARRAY_BUFFER_BINDING) == 0


def test_old_binding_refuses_a_recreated_context(gl, gl_session):
    old = binding_with_indices()
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    new = binding_with_indices()
    with pytest.raises(RuntimeError, match="AttribBinding's vertex array object belongs to another "
                                           "OpenGL context"):
        old.bind()
    assert gl.glGetError() == gl.GL_NO_ERROR
    assert gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING) == 0
    new.bind()
    assert gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING) == new.gl_id
    new.unbind()

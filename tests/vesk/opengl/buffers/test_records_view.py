"""`records`: the vertex and index buffers' numpy-ready view, checked against
the per-record Python form (`vertices`, `indices`) of the same buffers."""
import importlib

import numpy as np
import pytest

from linvec.vector3 import Vector3
from linvec.vector3f import Vector3f

POINTS = [(1.0, 2.0, 3.0), (1e8 + 0.3, -2.5e-9, 6378137.123456), (-0.1, 0.2, -0.3), (7.0, 8.0, 9.0)]


def cls(path):
    module, name = path.rsplit(".", 1)
    return getattr(importlib.import_module(module), name)


def fill_positions(make_vector):
    def fill(b, k):
        b.add(make_vector(*POINTS[k]))
    return fill


def fill_index(b, k):
    b.add(3 * k + 1)


def sphere_record(k):
    x, y, z = POINTS[k]
    return {"_position": {"hi": {"x": x, "y": y, "z": z}, "lo": {"x": 0.5, "y": 0.25, "z": 0.125}},
            "_normal": {"x": 0.0, "y": 0.6, "z": 0.8},
            "_texture_coord": {"x": 0.25, "y": k / 8}}


def fill_sphere(b, k):
    # Records enter this class through the mesh only; the pickling state
    # rebuilds them whole.
    b.__setstate__((b.gl_id, [sphere_record(i) for i in range(k + 1)]))


POSITION = [("position_hi", ("_position", "hi")), ("position_lo", ("_position", "lo"))]

# class, filler, the record's fields (record_fields name -> path in `vertices`)
VERTEX_BUFFERS = [
    pytest.param("vesk.opengl.buffers.vertex_types.PosVertexBuffer", fill_positions(Vector3f),
                 [("position", ())], id="pos"),
    pytest.param("vesk.scene.geometry.sensor_sector_mesh.ConeVertexBuffer", fill_positions(Vector3),
                 POSITION, id="cone"),
    pytest.param("vesk.scene.geometry.view_pyramid_mesh.FrustumVertexBuffer", fill_positions(Vector3),
                 POSITION, id="frustum"),
    pytest.param("vesk.scene.geometry.dome_shell_mesh.CappedSphereVertexBuffer", fill_sphere,
                 POSITION + [("normal", ("_normal",)), ("texture_coord", ("_texture_coord",))], id="sphere"),
]


def at(record, path):
    for key in path:
        record = record[key]
    return list(record.values())


def expected_rows(b, fields):
    return np.float32([[x for _, path in fields for x in at(v, path)] for v in b.vertices])


@pytest.mark.parametrize("path, fill, fields", VERTEX_BUFFERS)
def test_vertex_records_are_rows_of_floats(gl, path, fill, fields):
    b = cls(path)()
    for k in range(3):
        fill(b, k)
    floats = b.get_stride_size() // 4
    r = b.records
    assert (r.format, r.itemsize, r.ndim, r.shape) == ("f", 4, 2, (3, floats))
    assert not r.readonly and r.c_contiguous
    a = np.asarray(r)
    assert a.dtype == np.float32 and a.shape == (3, floats)
    assert np.array_equal(a.view(np.uint32), expected_rows(b, fields).view(np.uint32))
    # In place: the same storage as `raw`, in the uploaded order.
    assert np.shares_memory(a, np.asarray(b.raw))
    assert a.tobytes() == bytes(b.raw)


@pytest.mark.parametrize("path, fill, fields", VERTEX_BUFFERS)
def test_record_fields_name_the_columns(gl, path, fill, fields):
    b = cls(path)()
    for k in range(3):
        fill(b, k)
    got = b.record_fields
    assert [name for name, _, _ in got] == [name for name, _ in fields]
    dtype = np.dtype(got)
    assert dtype.itemsize == b.get_stride_size()
    named = np.frombuffer(b.records, dtype)
    assert named.shape == (3,)
    for name, path_in_record in fields:
        assert named[name].tolist() == [at(v, path_in_record) for v in b.vertices]
    # The docstring gives the same columns.
    doc, first = type(b).records.__doc__, 0
    for name, _, (count,) in got:
        if len(got) > 1:
            assert f"{name} {first}-{first + count - 1}" in doc
        first += count
    assert f"({first})" in doc or f", {first})" in doc


@pytest.mark.parametrize("path, fill, fields", VERTEX_BUFFERS)
def test_records_write_through(gl, path, fill, fields):
    b = cls(path)()
    for k in range(2):
        fill(b, k)
    a = np.asarray(b.records)
    a[1, :] = np.arange(a.shape[1], dtype=np.float32)
    del a
    assert expected_rows(b, fields)[1].tolist() == list(range(b.get_stride_size() // 4))


@pytest.mark.parametrize("path, fill, fields", VERTEX_BUFFERS)
def test_a_live_records_array_keeps_the_buffer_from_growing(gl, path, fill, fields):
    b = cls(path)()
    fill(b, 0)
    a = np.asarray(b.records)[:, :1]  # a slice of the array still holds the view
    before = bytes(b.raw)
    with pytest.raises(BufferError):
        fill(b, 1)
    assert bytes(b.raw) == before
    del a
    fill(b, 1)  # released with the last array over it
    assert b.records.shape[0] == 2
    with b.records as r:  # and by an explicit release
        with pytest.raises(BufferError):
            fill(b, 2)
    fill(b, 2)
    assert b.records.shape[0] == 3
    with pytest.raises(ValueError, match="released"):
        r.tolist()


@pytest.mark.parametrize("path, fill, fields", VERTEX_BUFFERS)
def test_empty_buffer_gives_empty_records(gl, path, fill, fields):
    b = cls(path)()
    floats = b.get_stride_size() // 4
    r = b.records
    assert (r.format, r.shape, r.readonly) == ("f", (0, floats), False)
    a = np.asarray(r)
    assert a.dtype == np.float32 and a.shape == (0, floats)
    assert np.frombuffer(r, np.dtype(b.record_fields)).shape == (0,)
    fill(b, 0)  # an empty view covers no storage and holds nothing
    assert r.shape == (0, floats)
    assert b.records.shape == (1, floats)


def test_index_records(gl):
    from vesk.opengl.buffers.index_buffer import IntIndexBuffer

    ib = IntIndexBuffer()
    assert ib.records.shape == (0,) and np.asarray(ib.records).dtype == np.uint32
    for k in range(5):
        fill_index(ib, k)
    ib.add(2**32 - 1)
    r = ib.records
    assert (r.format, r.itemsize, r.ndim, r.shape, r.readonly) == ("I", 4, 1, (6,), False)
    a = np.asarray(r)
    assert a.dtype == np.uint32 and a.tolist() == ib.indices == [1, 4, 7, 10, 13, 2**32 - 1]
    assert np.shares_memory(a, np.asarray(ib.raw))
    a[0] = 99
    assert ib.indices[0] == 99
    with pytest.raises(BufferError):
        ib.add(5)
    del a, r
    ib.add(5)
    assert len(ib) == 7


def test_bare_index_buffer_records_are_empty(gl):
    from vesk.opengl.buffers.index_buffer import IndexBuffer

    r = IndexBuffer().records
    assert r.shape == (0,) and r.nbytes == 0

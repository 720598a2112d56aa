"""FarFirstBatch: the far-to-near order with its ties, the depths taken at
queue time, what each renderable receives, the failure rules (a failing
depth queues nothing; a failing draw keeps the frame queued), argument
checks, re-entrant renderables and the C-level method table. Renderables
and cameras are written in Python."""
import ctypes
import gc
import inspect
import math
import pickle
import random
import traceback
import weakref

import numpy as np
import pytest

from linvec.rectanglei import Rectanglei
from linvec.transform import Transform
from linvec.vector3 import Vector3
from vesk.opengl.context import Context
from vesk.opengl.scene_state import SceneState
from vesk.scene.camera import Camera
from vesk.scene.renderable.far_first_batch import FarFirstBatch

CLS = "vesk.scene.renderable.far_first_batch.FarFirstBatch"
DRAW, QUEUE = f"{CLS}.draw", f"{CLS}.queue_draw"


def f32(x):
    with np.errstate(over="ignore"):  # past the float range: infinite
        return float(np.float32(x))


class XCamera:
    """A camera whose depth of a point is its x coordinate."""

    def compute_depth(self, position):
        return position.x


class Scene(SceneState):
    """A scene state whose `camera` is any object."""

    def __init__(self, camera=None):
        self._camera = XCamera() if camera is None else camera

    @property
    def camera(self):
        return self._camera


class Renderable:
    def __init__(self, log, name):
        self.log, self.name = log, name

    def draw(self, context, scene_state, transform, id):
        self.log.append(self.name)
        return "ignored"


class Recorder(Renderable):
    def draw(self, context, scene_state, transform, id):
        self.log.append((self.name, context, scene_state, transform, id))


def at(x):
    return Transform(Vector3(x, 0.0, 0.0))


@pytest.fixture
def scene(gl):
    return Scene()


@pytest.fixture
def context(gl):
    return Context()


def queue_depths(batch, scene, depths, log):
    for k, d in enumerate(depths):
        batch.queue_draw(Renderable(log, k), scene, at(d), float(k))


def reference_order(depths):
    """Farthest first, ties later first: sorted on (float32 depth, index)
    descending; NaN after every number."""
    def key(k):
        d = f32(depths[k])
        return (0, 0.0, k) if math.isnan(d) else (1, d, k)
    return sorted(range(len(depths)), key=key, reverse=True)


# ------------------------------------------------------------------ interface

def test_interface(gl):
    assert FarFirstBatch.draw.__doc__ == "FarFirstBatch.draw(self, Context context) -> void"
    assert FarFirstBatch.queue_draw.__doc__ == (
        "FarFirstBatch.queue_draw(self, renderable, SceneState scene_state, Transform transform, "
        "float id) -> void")
    assert str(inspect.signature(FarFirstBatch.queue_draw)) == "(self, /, renderable, scene_state, transform, id)"
    assert type(FarFirstBatch.__dict__["__vtable__"]).__name__ == "PyCapsule"
    b = FarFirstBatch(1, 2, key=3)  # arguments ignored
    with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
        pickle.dumps(b)
    assert not hasattr(b, "requests") and not hasattr(b, "depth_keys")


# ------------------------------------------------------------------ order

ORDER_CASES = {
    "empty": [],
    "one": [4.0],
    "5, 10, 1": [5.0, 10.0, 1.0],
    "tie": [3.0, 3.0],
    "ties among others": [2.0, 1.0, 2.0, 1.0, 2.0],
    "equal in 32 bits": [1.0, 1.0 + 1e-9],
    "equal in 32 bits, later larger in 64": [1.0 + 1e-9, 1.0],
    "distinct in 32 bits": [1.0 + 1e-6, 1.0],
    "negative and infinite": [-1.0, math.inf, 0.0, -math.inf],
    "past the float range is infinite": [1e39, math.inf, 3.0],
    "signed zeros tie": [0.0, -0.0],
    "NaN last": [math.nan, 2.0, math.nan, 1.0],
}


@pytest.mark.parametrize("depths", list(ORDER_CASES.values()), ids=list(ORDER_CASES))
def test_far_first_order(scene, context, depths):
    log = []
    b = FarFirstBatch()
    queue_depths(b, scene, depths, log)
    b.draw(context)
    assert log == reference_order(depths)


def test_three_requests_drawn_10_5_1(scene, context):
    log = []
    b = FarFirstBatch()
    for name, d in [("five", 5), ("ten", 10), ("one", 1)]:
        b.queue_draw(Renderable(log, name), scene, at(d), 0.0)
    b.draw(context)
    assert log == ["ten", "five", "one"]


def test_many_depths_with_ties_against_a_reference(scene, context):
    rng = random.Random(7)
    depths = [rng.choice([1.0, 2.5, 1e30, -4.0, 7.0 + rng.random() * 1e-9, rng.uniform(-10, 10)])
              for _ in range(500)]
    log = []
    b = FarFirstBatch()
    queue_depths(b, scene, depths, log)
    b.draw(context)
    assert log == reference_order(depths)


def test_depths_are_taken_at_queue_time(gl, context):
    cam = Camera(Rectanglei(0, 0, 4, 4))
    cam.eye, cam.target, cam.up = Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0)
    scene = SceneState()
    scene.camera = cam
    log = []
    b = FarFirstBatch()
    near, far = Transform(Vector3(0, 0, -5)), Transform(Vector3(0, 0, -10))
    b.queue_draw(Renderable(log, "near"), scene, near, 1.0)
    b.queue_draw(Renderable(log, "far"), scene, far, 2.0)
    # Turned round, the camera would see them the other way; the frame keeps
    # the order of queue time.
    cam.eye, cam.target = Vector3(0, 0, -20), Vector3(0, 0, 0)
    b.draw(context)
    assert log == ["far", "near"]
    log.clear()
    b.queue_draw(Renderable(log, "near"), scene, near, 1.0)
    b.queue_draw(Renderable(log, "far"), scene, far, 2.0)
    b.draw(context)
    assert log == ["near", "far"]


def test_a_camera_subclass_override_gives_the_depth(gl, context):
    class Reversed(Camera):
        def compute_depth(self, position):
            return -position.x

    scene = SceneState()
    scene.camera = Reversed(Rectanglei(0, 0, 1, 1))
    log = []
    b = FarFirstBatch()
    queue_depths(b, scene, [1.0, 3.0, 2.0], log)
    b.draw(context)
    assert log == [0, 2, 1]


def test_each_renderable_receives_its_own_arguments(gl, context):
    log = []
    b = FarFirstBatch()
    scenes = [Scene(), Scene()]
    transforms = [at(2.0), at(1.0)]
    renderables = [Recorder(log, "a"), Recorder(log, "b")]
    b.queue_draw(renderables[0], scenes[0], transforms[0], 0.1)
    b.queue_draw(renderables[1], scenes[1], transforms[1], 2 ** 24 + 1)
    b.draw(context)
    assert [e[0] for e in log] == ["a", "b"]
    for (name, ctx, s, t, id_), s0, t0, id0 in zip(log, scenes, transforms, [0.1, 2 ** 24 + 1]):
        assert ctx is context and s is s0 and t is t0
        assert type(id_) is float and id_ == f32(id0)
    log.clear()
    b.queue_draw(renderables[0], scenes[0], transforms[0], 1.0)
    b.draw(None)  # None passes the check and reaches the renderable
    assert log[0][1] is None


def test_a_completed_draw_empties_the_queue(scene, context):
    log = []
    b = FarFirstBatch()
    b.draw(context)
    assert log == []
    queue_depths(b, scene, [1.0, 2.0], log)
    b.draw(context)
    b.draw(context)
    assert log == [1, 0]


def test_requests_hold_their_objects_until_drawn(gl, context):
    log = []
    b = FarFirstBatch()
    r = Renderable(log, "r")
    ref = weakref.ref(r)
    b.queue_draw(r, Scene(), at(1.0), 0.0)
    del r
    gc.collect()
    assert ref() is not None
    b.draw(context)
    gc.collect()
    assert ref() is None and log == ["r"]


def test_cycles_through_the_queue_are_collected(gl):
    class Holder(Renderable):
        pass

    b = FarFirstBatch()
    r = Holder([], "r")
    r.batch = b
    b.queue_draw(r, Scene(), at(1.0), 0.0)
    ref = weakref.ref(r)
    del r, b
    gc.collect()
    assert ref() is None


# ------------------------------------------------------------------ failures

class NoDepth:
    pass


class RaisingCamera:
    def compute_depth(self, position):
        raise ArithmeticError("no depth")


class TextCamera:
    def compute_depth(self, position):
        return "far"


DEPTH_FAILURES = {
    "no scene state": (lambda: None, lambda: at(1.0), AttributeError,
                       "'NoneType' object has no attribute 'camera'"),
    "no camera": (lambda: SceneState(), lambda: at(1.0), AttributeError,
                  "'NoneType' object has no attribute 'compute_depth'"),
    "no compute_depth": (lambda: Scene(NoDepth()), lambda: at(1.0), AttributeError,
                         "'NoDepth' object has no attribute 'compute_depth'"),
    "compute_depth raises": (lambda: Scene(RaisingCamera()), lambda: at(1.0), ArithmeticError,
                             "no depth"),
    "not a number": (lambda: Scene(TextCamera()), lambda: at(1.0), TypeError,
                     "must be real number, not str"),
    "no transform": (lambda: Scene(), lambda: None, AttributeError,
                     "'NoneType' object has no attribute 'position'"),
}


@pytest.mark.parametrize("make_scene, make_transform, error, message", list(DEPTH_FAILURES.values()),
                         ids=list(DEPTH_FAILURES))
def test_a_failing_depth_queues_nothing(gl, context, unraisable, capfd, make_scene, make_transform,
                                        error, message):
    log = []
    b = FarFirstBatch()
    b.queue_draw(Renderable(log, "before"), Scene(), at(1.0), 0.0)
    assert b.queue_draw(Renderable(log, "failing"), make_scene(), make_transform(), 0.0) is None
    b.queue_draw(Renderable(log, "after"), Scene(), at(2.0), 0.0)
    assert [(u.object, u.exc_type, str(u.exc_value)) for u in unraisable] == [(QUEUE, error, message)]
    names = [e.name for e in traceback.extract_tb(unraisable[0].exc_traceback)]
    assert QUEUE in names
    assert message in capfd.readouterr().err
    b.draw(context)
    assert log == ["after", "before"]


class FailOnce(Renderable):
    def __init__(self, log, name, error):
        super().__init__(log, name)
        self.error = error

    def draw(self, context, scene_state, transform, id):
        if self.error is not None:
            error, self.error = self.error, None
            raise error
        super().draw(context, scene_state, transform, id)


@pytest.mark.parametrize("failing", [
    lambda log: FailOnce(log, "B", KeyError("drawn badly")),
    lambda log: FailOnce(log, "B", SystemExit(3)),
    lambda log: NoDepth(),  # no draw at all: it fails every time
])
def test_a_failing_draw_keeps_the_frame_queued(scene, context, unraisable, failing):
    log = []
    b = FarFirstBatch()
    bad = failing(log)
    b.queue_draw(Renderable(log, "C"), scene, at(1.0), 0.0)
    b.queue_draw(bad, scene, at(2.0), 0.0)
    b.queue_draw(Renderable(log, "A"), scene, at(3.0), 0.0)
    b.draw(context)
    # Drawing ended at the failing request; nothing after it was drawn.
    assert log == ["A"]
    assert len(unraisable) == 1 and unraisable[0].object == DRAW
    # The whole frame is still queued and is drawn with the next frame's.
    b.queue_draw(Renderable(log, "D"), scene, at(2.5), 0.0)
    log.clear()
    b.draw(context)
    if isinstance(bad, FailOnce):
        assert log == ["A", "D", "B", "C"] and len(unraisable) == 1
        log.clear()
        b.draw(context)
        assert log == []
    else:
        assert log == ["A", "D"] and len(unraisable) == 2


# ------------------------------------------------------------------ arguments

def test_argument_errors(scene, context, unraisable):
    log = []
    b = FarFirstBatch()
    r = Renderable(log, "r")
    cases = [
        (lambda: b.queue_draw(r, "scene", at(1.0), 0.0), TypeError,
         "Argument 'scene_state' has incorrect type (expected vesk.opengl.scene_state.SceneState, got str)"),
        (lambda: b.queue_draw(r, scene, Vector3(1, 2, 3), 0.0), TypeError,
         "Argument 'transform' has incorrect type (expected linvec.transform.Transform, got linvec.vector3.Vector3)"),
        (lambda: b.queue_draw(r, scene, at(1.0), "id"), TypeError, "must be real number, not str"),
        (lambda: b.queue_draw(r, scene, at(1.0)), TypeError,
         "queue_draw() takes exactly 4 positional arguments (3 given)"),
        (lambda: b.queue_draw(r, scene, at(1.0), 0.0, colour=1), TypeError,
         "queue_draw() got an unexpected keyword argument 'colour'"),
        (lambda: b.draw("context"), TypeError,
         "Argument 'context' has incorrect type (expected vesk.opengl.context.Context, got str)"),
        (lambda: b.draw(), TypeError, "draw() takes exactly 1 positional argument (0 given)"),
        (lambda: b.draw(context, context), TypeError, "draw() takes exactly 1 positional argument (2 given)"),
    ]
    for call, error, message in cases:
        with pytest.raises(error) as info:
            call()
        assert str(info.value) == message
    b.queue_draw(renderable=r, scene_state=scene, transform=at(1.0), id=2.0)
    b.draw(context)
    assert log == ["r"] and unraisable == []


# ------------------------------------------------------------------ re-entrant renderables

def test_requests_queued_while_drawing_wait_for_the_next_draw(scene, context, unraisable):
    log = []
    b = FarFirstBatch()

    class Spawner(Renderable):
        def draw(self, context, scene_state, transform, id):
            super().draw(context, scene_state, transform, id)
            b.queue_draw(Renderable(log, self.name + "'"), scene_state, at(9.0), id)

    b.queue_draw(Spawner(log, "s"), scene, at(1.0), 0.0)
    b.queue_draw(Renderable(log, "r"), scene, at(2.0), 0.0)
    b.draw(context)
    assert log == ["r", "s"]
    b.draw(context)
    assert log == ["r", "s", "s'"] and unraisable == []


def test_a_failing_frame_keeps_what_was_queued_while_it_ran(scene, context, unraisable):
    log = []
    b = FarFirstBatch()

    class SpawnThenFail(Renderable):
        def draw(self, context, scene_state, transform, id):
            b.queue_draw(Renderable(log, "new"), scene_state, at(0.5), id)
            raise RuntimeError("after queueing")

    b.queue_draw(Renderable(log, "r"), scene, at(2.0), 0.0)
    b.queue_draw(SpawnThenFail(log, "x"), scene, at(1.0), 0.0)
    b.draw(context)
    assert log == ["r"] and len(unraisable) == 1
    b.draw(context)  # "x" fails again, after "r" and before "new"
    assert log == ["r", "r"] and len(unraisable) == 2


def test_a_draw_inside_a_draw_draws_only_what_was_queued_meanwhile(scene, context, unraisable):
    log = []
    b = FarFirstBatch()

    class Nested(Renderable):
        def draw(self, context, scene_state, transform, id):
            super().draw(context, scene_state, transform, id)
            b.queue_draw(Renderable(log, "inner"), scene_state, at(5.0), id)
            b.draw(context)

    b.queue_draw(Nested(log, "outer"), scene, at(2.0), 0.0)
    b.queue_draw(Renderable(log, "last"), scene, at(1.0), 0.0)
    b.draw(context)
    assert log == ["outer", "inner", "last"] and unraisable == []
    b.draw(context)
    assert log == ["outer", "inner", "last"]


# ------------------------------------------------------------------ method table

def c_entries():
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    obj = ctypes.py_object
    protos = [ctypes.PYFUNCTYPE(None, obj, obj, ctypes.c_int),
              ctypes.PYFUNCTYPE(None, obj, obj, obj, obj, ctypes.c_float, ctypes.c_int)]
    table = (ctypes.c_void_p * 2).from_address(get(FarFirstBatch.__dict__["__vtable__"], None))
    return [proto(table[i]) for i, proto in enumerate(protos)]


def test_c_entries_run_the_bodies(scene, context):
    draw, queue_draw = c_entries()
    log = []
    b = FarFirstBatch()
    queue_draw(b, Renderable(log, "near"), scene, at(1.0), 0.5, 0)
    queue_draw(b, Renderable(log, "far"), scene, at(4.0), 0.5, 0)
    draw(b, context, 0)
    assert log == ["far", "near"]


def test_c_entries_reach_python_overrides(scene, context, unraisable):
    draw, queue_draw = c_entries()
    calls = []

    class Tracked(FarFirstBatch):
        def queue_draw(self, renderable, scene_state, transform, id):
            calls.append(("queue", renderable, id))
            super().queue_draw(renderable, scene_state, transform, id)

        def draw(self, context):
            calls.append("draw")
            raise LookupError("override")

    log = []
    b = Tracked()
    r = Renderable(log, "r")
    queue_draw(b, r, scene, at(1.0), 0.25, 0)
    draw(b, context, 0)
    assert calls == [("queue", r, 0.25), "draw"]
    assert [(u.object, u.exc_type) for u in unraisable] == [(DRAW, LookupError)]
    draw(b, context, 1)  # skip flag 1: the compiled body
    assert log == ["r"] and calls == [("queue", r, 0.25), "draw"]

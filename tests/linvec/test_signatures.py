"""inspect.signature() and help() on every public linvec class and method:
the text signature, the docstring's signature line and the parser come
from one declaration, so they name the same parameters."""
import importlib
import inspect
import re

import pytest

MODULES = [
    "vector2", "vector2f", "vector3", "vector3f", "vector4", "vector4f",
    "quaternion", "quaternionf", "matrix4", "matrix4f", "rectanglef", "rectanglei",
    "transform", "math_structs", "ds_math",
]


def public_classes():
    for m in MODULES:
        mod = importlib.import_module("linvec." + m)
        for name, obj in sorted(vars(mod).items()):
            if isinstance(obj, type) and obj.__module__ == mod.__name__:
                yield obj


CLASSES = list(public_classes())


def public_methods():
    for cls in CLASSES:
        for name in sorted(vars(cls)):
            if name.startswith("_"):
                continue
            attr = getattr(cls, name)
            if callable(attr):
                yield cls, name, attr


METHODS = list(public_methods())
FUNCTIONS = [
    f
    for m in MODULES
    for name, f in sorted(vars(importlib.import_module("linvec." + m)).items())
    if callable(f) and not isinstance(f, type) and not name.startswith(("_", "unpickle_"))
]


def doc_parameters(doc):
    """The parameter names of a docstring's signature line
    "Class.name(self, Type a, b) -> r"."""
    head = doc.split("\n", 1)[0]
    inside = re.match(r"[\w.]+\((.*)\)", head).group(1)
    return [p.split("=")[0].split()[-1] for p in inside.split(",") if p.strip()]


@pytest.mark.parametrize("cls, name, method", METHODS, ids=[f"{c.__name__}.{n}" for c, n, _ in METHODS])
def test_methods_have_signatures_matching_their_docstrings(cls, name, method):
    sig = inspect.signature(method)
    assert method.__doc__.startswith(f"{cls.__name__}.{name}(")
    want = [p for p in doc_parameters(method.__doc__) if p != "self"]
    got = [p for p in sig.parameters if p != "self"]
    assert got == want
    assert method.__text_signature__ is not None


@pytest.mark.parametrize("fn", FUNCTIONS, ids=[f.__name__ for f in FUNCTIONS])
def test_module_functions_have_signatures(fn):
    sig = inspect.signature(fn)
    assert list(sig.parameters) == doc_parameters(fn.__doc__)


@pytest.mark.parametrize("cls", CLASSES, ids=[c.__name__ for c in CLASSES])
def test_class_signature_is_the_constructor(cls):
    sig = inspect.signature(cls)
    # The docstring keeps its own first line; the signature agrees with it.
    assert cls.__doc__.startswith(f"{cls.__name__}(")
    assert list(sig.parameters) == doc_parameters(cls.__doc__)
    # The defaults shown are the constructor's: passing them by keyword
    # builds what no arguments build.
    defaults = {p.name: p.default for p in sig.parameters.values()}
    assert all(d is not inspect.Parameter.empty for d in defaults.values())
    assert cls(**defaults) == cls()


@pytest.mark.parametrize(
    "path, doc",
    [
        ("vector3.Vector3.magnitude", "Vector3.magnitude(self) -> double\n\nThe Euclidean length."),
        ("vector3f.Vector3f.dot", "Vector3f.dot(self, Vector3f other) -> float\n\nThe dot product (also self @ other)."),
        ("vector3.Vector3.to_float", "Vector3.to_float(self) -> Vector3f\n\nThe vector rounded to single precision."),
        ("matrix4.Matrix4.multiply", "Matrix4.multiply(self, Matrix4 other) -> Matrix4\n\nThe product self x other (also self @ other)."),
        ("matrix4.Matrix4.to_float", "Matrix4.to_float(self) -> Matrix4f\n\nThe matrix rounded to single precision."),
        ("matrix4f.Matrix4f.identity", "Matrix4f.identity() -> Matrix4f\n\nA new identity matrix."),
        ("matrix4.Matrix4.create_perspective",
         "Matrix4.create_perspective(double fov_y, double aspect, double near, double far) -> Matrix4\n\n"
         "The GL perspective projection: vertical field of view in radians, width / height,\n"
         "near and far plane distances."),
        ("quaternion.Quaternion.dot", "Quaternion.dot(self, Quaternion other) -> double"),
        ("rectanglei.Rectanglei.contains",
         "Rectanglei.contains(self, double x, double y) -> bool\n\n"
         "Whether the point lies inside: the lower and left edges included, the\n"
         "upper and right edges excluded."),
        ("ds_math.to_matrix4ds", "to_matrix4ds(Matrix4 m) -> Matrix4ds\n\nThe split of each element."),
        ("ds_math.Vector4ds.to_vector4", "Vector4ds.to_vector4(self) -> Vector4\n\nhi + lo per component, in double precision."),
        ("vector3.Vector3",
         "Vector3(x=0.0, y=0.0, z=0.0)\n\n"
         "A 3-vector of 64-bit floats. Supports + and - with Vector3, * and / with\n"
         "numbers (or componentwise with Vector3), @ (dot product), indexing,\n"
         "iteration and the buffer protocol (numpy.asarray gives shape (3,), float64)."),
        ("transform.Transform",
         "Transform(position=None, matrix=None)\n\n"
         "The placement of a scene object: a world position (Vector3) and a world\n"
         "matrix (Matrix4). Both are copied in. position defaults to the origin;\n"
         "matrix defaults to the translation to position."),
    ],
)
def test_docstrings_are_unchanged(path, doc):
    module, *names = path.split(".")
    obj = importlib.import_module("linvec." + module)
    for n in names:
        obj = getattr(obj, n)
    assert obj.__doc__ == doc

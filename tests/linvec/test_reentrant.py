"""Sequences that change while linvec converts them.

Converting an item runs Python code (__float__, __index__) that may empty or
refill the very list being read. Every site that takes a caller's sequence
must then convert the items the sequence held when the call began, or raise;
it must never read the freed storage of the list (which crashed the
interpreter, or showed as heap-use-after-free under AddressSanitizer)."""
import zlib

import numpy as np
import pytest

from linvec.matrix4 import Matrix4
from linvec.matrix4f import Matrix4f


class Meddler:
    """A value whose conversion changes the list in `box`: "clear" empties it
    (its item array is freed), "refill" replaces its items by more than it
    had (the item array is reallocated and the old items released)."""

    def __init__(self, value, how):
        self.value = value
        self.how = how
        self.box = None
        self.calls = 0

    def meddle(self):
        self.calls += 1
        if self.how == "clear":
            self.box.clear()
        else:
            self.box[:] = [object() for _ in range(64)]


class FloatMeddler(Meddler):
    def __float__(self):
        self.meddle()
        return float(self.value)


class IndexMeddler(Meddler):
    def __index__(self):
        self.meddle()
        return int(self.value)


COLUMN_MAJOR = [float(i) for i in range(16)]


def column(c):
    return [float(4 * c + r) for r in range(4)]


# Each site builds (call, meddler): `call()` converts a list that `meddler`
# changes from inside the conversion, and returns the converted matrix.


def flat(cls, meddler):
    """cls(values), 16 numbers: the first changes the list."""
    values = [meddler] + COLUMN_MAJOR[1:]
    meddler.box = values
    return lambda: cls(values)


def columns_outer(cls, meddler):
    """cls(columns): the first number changes the outer list, which alone
    holds the later columns."""
    values = [[meddler] + column(0)[1:]] + [column(c) for c in range(1, 4)]
    meddler.box = values
    return lambda: cls(values)


def columns_inner(cls, meddler):
    """cls(columns): the first number changes its own column."""
    values = [[meddler] + column(0)[1:]] + [column(c) for c in range(1, 4)]
    meddler.box = values[0]
    return lambda: cls(values)


def set_column(cls, meddler):
    """m[0] = column: the first number changes the column."""
    target = cls([99.0] * 4 + COLUMN_MAJOR[4:])
    col = [meddler] + column(0)[1:]
    meddler.box = col

    def call():
        target[0] = col
        return target

    return call


def set_column_by_key(cls, meddler):
    """m[key] = column: the key's conversion changes the column before any
    of its numbers is read."""
    target = cls([99.0] * 4 + COLUMN_MAJOR[4:])
    col = column(0)
    meddler.box = col

    def call():
        target[meddler] = col
        return target

    return call


def setstate(cls, meddler):
    """__setstate__((values,)) with a list in place of the pickled tuple."""
    target = cls([99.0] * 16)
    values = [meddler] + COLUMN_MAJOR[1:]
    meddler.box = values

    def call():
        target.__setstate__((values,))
        return target

    return call


def unpickle(cls, meddler):
    """The module's unpickle function with such a state."""
    mod = __import__(cls.__module__, fromlist=["_"])
    fn = getattr(mod, "unpickle_" + cls.__name__)
    values = [meddler] + COLUMN_MAJOR[1:]
    meddler.box = values
    return lambda: fn(cls, zlib.crc32(b"m"), (values,))


SITES = [
    (flat, FloatMeddler),
    (flat, IndexMeddler),
    (columns_outer, FloatMeddler),
    (columns_outer, IndexMeddler),
    (columns_inner, FloatMeddler),
    (set_column, FloatMeddler),
    (set_column, IndexMeddler),
    (set_column_by_key, IndexMeddler),
    (setstate, FloatMeddler),
    (unpickle, FloatMeddler),
]


@pytest.mark.parametrize("cls", [Matrix4, Matrix4f], ids=["Matrix4", "Matrix4f"])
@pytest.mark.parametrize("how", ["clear", "refill"])
@pytest.mark.parametrize(
    "site, kind", SITES, ids=[f"{s.__name__}-{k.__name__}" for s, k in SITES]
)
def test_sequence_changed_during_conversion(site, kind, how, cls):
    meddler = kind(0, how)
    call = site(cls, meddler)
    result = call()
    assert meddler.calls >= 1 and len(meddler.box) == (0 if how == "clear" else 64)
    # The numbers the list held when the call began: 0, 1, ..., 15 column-major.
    assert type(result) is cls
    assert np.asarray(result).ravel().tolist() == COLUMN_MAJOR


def test_the_list_itself_is_changed_and_reread_later():
    """The snapshot is of that one call: the list refilled with objects
    that are not numbers fails the next conversion as usual."""
    meddler = FloatMeddler(0, "refill")
    values = [meddler] + COLUMN_MAJOR[1:]
    meddler.box = values
    assert Matrix4(values) == Matrix4(COLUMN_MAJOR)
    assert len(values) == 64
    with pytest.raises(TypeError, match="must be real number, not object"):
        Matrix4(values[:16])

"""A perspective camera in double precision."""
from typing import Self, SupportsFloat

from typing_extensions import disjoint_base

from linvec.matrix4 import Matrix4
from linvec.rectanglef import Rectanglef
from linvec.rectanglei import Rectanglei
from linvec.vector3 import Vector3
from linvec.vector3f import Vector3f

@disjoint_base
class Camera:
    """Looks from eye at target with up towards +y of the view; the
    rectangle's width / height is the aspect ratio."""

    def __new__(cls, rectangle: Rectanglef | Rectanglei) -> Self: ...
    eye: Vector3
    target: Vector3
    up: Vector3
    @property
    def vertical_fov(self) -> float: ...
    @vertical_fov.setter
    def vertical_fov(self, value: SupportsFloat) -> None: ...
    @property
    def near(self) -> float: ...
    @near.setter
    def near(self, value: SupportsFloat) -> None: ...
    @property
    def far(self) -> float: ...
    @far.setter
    def far(self, value: SupportsFloat) -> None: ...
    rectangle: Rectanglef | Rectanglei
    @property
    def view(self) -> Matrix4: ...
    @property
    def projection(self) -> Matrix4: ...
    @property
    def logz_fcoef(self) -> float: ...
    def compute_depth(self, position: Vector3 | Vector3f) -> float:
        """Distance of position in front of the eye along the view direction."""

"""Draw requests collected during a frame and drawn at its end from far to
near, the order blended, translucent objects need.

queue_draw() takes the request's depth at once (the scene state's
camera.compute_depth of the transform's position, rounded to a 32-bit
float); draw() sorts once, farthest first, of equal depths the one queued
later first (NaN depths last), calls each renderable's
draw(context, scene_state, transform, id) and empties the queue. Both never
raise: errors go to sys.unraisablehook under the method's dotted name. A
failing depth queues nothing; a renderable's draw that raises ends the
drawing there and keeps the whole frame queued, to be drawn again with the
next frame's requests. Requests queued by a renderable while draw() runs
wait for the next draw()."""

from typing_extensions import Self, disjoint_base
from typing import Any, Protocol, SupportsFloat

from linvec.transform import Transform
from vesk.opengl.context import Context
from vesk.opengl.scene_state import SceneState


class _Renderable(Protocol):
    def draw(self, context: Context | None, scene_state: SceneState | None,
             transform: Transform | None, id: float) -> Any: ...


@disjoint_base
class FarFirstBatch:
    """An empty queue; arguments are ignored."""

    def __new__(cls) -> Self: ...
    def queue_draw(self, renderable: _Renderable, scene_state: SceneState | None,
                   transform: Transform | None, id: SupportsFloat) -> None:
        """Queue a request with its camera depth; id rounded to 32 bits.
        TypeError for a scene_state or transform of another class."""
    def draw(self, context: Context | None, /) -> None:
        """Draw the queued requests farthest first, then empty the queue.
        TypeError unless context is a Context or None."""

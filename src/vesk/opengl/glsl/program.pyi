"""Linked GL programs with their uniforms and uniform blocks."""
from typing import Any, final, Mapping, Optional, Self

from typing_extensions import disjoint_base

from .shader import Shader

@final
class Uniform:
    """One active uniform. Setting ``value`` needs the program's context
    current but not the program bound; a value that does not fit the
    uniform's GL type raises TypeError naming the uniform and its type.
    Under another context, or once its Program is released, setting or
    reading it raises RuntimeError naming the uniform."""

    value: Any
    @property
    def name(self) -> str: ...
    @property
    def location(self) -> int: ...
    @property
    def type(self) -> int: ...
    @property
    def type_name(self) -> str: ...
    @property
    def size(self) -> int: ...
    @property
    def program(self) -> int: ...

@final
class UniformBlockMember:
    @property
    def name(self) -> str: ...
    @property
    def type(self) -> int: ...
    @property
    def offset(self) -> int: ...
    @property
    def size(self) -> int: ...
    @property
    def array_stride(self) -> int: ...
    @property
    def matrix_stride(self) -> int: ...

@final
class UniformBlock:
    @property
    def name(self) -> str: ...
    @property
    def members(self) -> Mapping[str, UniformBlockMember]: ...
    @property
    def program(self) -> int: ...
    @property
    def index(self) -> int: ...
    @property
    def binding(self) -> int: ...
    @property
    def data_size(self) -> int: ...
    def bind(self, buffer: Any, /) -> None:
        """Bind a uniform buffer (an object with ``_gl_id``, an int GL buffer
        name, or None to unbind) at this block's binding point."""

@disjoint_base
class Program:
    """Program(vertex_file, fragment_file, geometry_file=None): Shader stages
    from the files, linked; GlslException with the link log on failure.
    Releasing it deletes its GL program (each stage deletes its own shader);
    its uniforms and blocks refuse to be used afterwards."""

    def __new__(cls, vertex_file: str, fragment_file: str,
                 geometry_file: Optional[str] = None) -> Self: ...
    @property
    def _gl_id(self) -> int: ...
    @property
    def vertex_shader(self) -> Shader: ...
    @property
    def fragment_shader(self) -> Shader: ...
    @property
    def geometry_shader(self) -> Optional[Shader]: ...
    @property
    def uniforms(self) -> Mapping[str, Uniform]: ...
    @property
    def uniform_blocks(self) -> Mapping[str, UniformBlock]: ...

def create_uniform_from_type(program: int, name: str, location: int, type: int, size: int) -> Uniform:
    """A Uniform of the program named ``program`` in the current context
    (ValueError when there is none); made for a live Program, it is
    released with it."""
def create_uniform_block_member(name: str, type: int, offset: int, size: int,
                                array_stride: int, matrix_stride: int) -> UniformBlockMember: ...
def glew_enum_to_name(value: int, /) -> str: ...

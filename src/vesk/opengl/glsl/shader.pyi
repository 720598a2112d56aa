"""One GL shader object made from a GLSL file with include directives."""
from typing import Any, Dict, List, Self, Sequence

from typing_extensions import disjoint_base

from .glsl_message import IncludeSite, SourceMapEntry

@disjoint_base
class Shader:
    """Shader(source_file, shader_type): resolve ``source_file`` with
    ``vesk.resource.get_shader_path``, expand its "#include_file" and
    "#include_reference" lines, compile it. A failed compile raises
    GlslException at the file and line of the first error. Needs a current
    GL context.

    Preprocessing raises GlslException (``message.kind``) for
    IncludeFileNotFound, IncludeReferenceNotFound, IncludeCycle,
    IncludeOutsideRoots (an include that resolves, through symbolic links,
    outside the shader folders of ``vesk.resource.search_paths()``),
    InvalidEncoding (a file that is not UTF-8, at its line) and
    ExpansionTooLarge: one expansion stops past 1,000,000 lines of source,
    64 MiB of text, 10,000 included units or a 256 MiB file.

    The Shader owns its GL shader object: it is deleted when the Shader is
    released (while its context is current). ``_process_errors`` raises
    RuntimeError under another context."""

    def __new__(cls, source_file: str, shader_type: int) -> Self: ...
    @property
    def _gl_id(self) -> int: ...
    @property
    def source_file(self) -> str: ...
    @property
    def source(self) -> str: ...
    @property
    def source_map(self) -> List[SourceMapEntry]: ...
    @property
    def shader_type(self) -> int: ...
    @property
    def aux_dict(self) -> Dict[Any, Any]: ...
    def _process_errors(self) -> None: ...
    def _process_source(self) -> None: ...
    def _process_include_file(
        self, src_info: str, src_lines: Sequence[str], parent_refs: List[IncludeSite]
    ) -> None: ...
    def _load_include_file(self, include_file_path: str, /) -> List[str]: ...

def load_shader_source(shader: int, source: str) -> None:
    """Set a shader object's source; errors are reported as unraisable."""

def get_shader_parameter(shader: int, parameter: int) -> int: ...
def get_shader_info_log(shader: int, /) -> str: ...
def get_shader_compile_status(shader: int, /) -> int: ...

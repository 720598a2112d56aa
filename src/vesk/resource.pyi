"""Lookup of the package's data files (shaders, textures, other data)."""
import os
from typing import TypeVar, overload

__all__ = [
    "add_search_path",
    "get_path",
    "get_shader_path",
    "get_texture_path",
    "remove_search_path",
    "search_paths",
]

_T = TypeVar("_T")

def add_search_path(path: str | os.PathLike[str]) -> None: ...
def remove_search_path(path: str | os.PathLike[str]) -> None: ...
def search_paths() -> tuple[str, ...]: ...
@overload
def get_path(name: str) -> str: ...
@overload
def get_path(name: str, *, default: _T) -> str | _T: ...
@overload
def get_shader_path(name: str) -> str: ...
@overload
def get_shader_path(name: str, *, default: _T) -> str | _T: ...
@overload
def get_texture_path(name: str) -> str: ...
@overload
def get_texture_path(name: str, *, default: _T) -> str | _T: ...

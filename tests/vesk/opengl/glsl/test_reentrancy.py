"""Sequences changed while they are being converted.

Converting an item can run Python code: a number's __float__, __index__ or
__bool__, a unit name's __str__ or __eq__, a resource lookup, a source-map
entry's __getitem__. Each case below has that code empty the very list the
compiled code is walking. The call must convert the items the list held when
it began (or raise), never read the freed items: the old code read the
emptied item array or a freed item at every one of these sites (a crash, or
the sanitizer build's report).
"""
import pytest

from vesk.opengl.glsl.glsl_message import GlslMessage
from vesk.opengl.glsl.program import Program
from vesk.opengl.glsl.shader import Shader

GL_FRAGMENT_SHADER = 0x8B30

VS = """#version 330
uniform vec4 u_v4;
uniform mat4 u_m4;
uniform float u_arr[3];
uniform ivec3 u_iv3;
uniform bvec2 u_bv2;
out vec4 v_color;
void main() {
    v_color = u_v4 * (u_arr[0] + u_arr[2] + float(u_iv3.z) + (u_bv2.y ? 1.0 : 0.0));
    gl_Position = u_m4 * vec4(0.0, 0.0, 0.0, 1.0);
}
"""
FS = """#version 330
in vec4 v_color;
out vec4 frag;
void main() { frag = v_color; }
"""
ROOT = "#version 330\nout vec4 frag;\nvoid main() { frag = vec4(1.0); }\n"


class Emptying:
    """A number that empties `target` (a list) the first time it is converted.
    The other items are fresh objects only the list holds, so emptying the
    list frees them."""

    def __init__(self, value):
        self.value = value
        self.target = None

    def _empty(self):
        if self.target is not None:
            self.target.clear()
            self.target = None

    def __float__(self):
        self._empty()
        return float(self.value)

    def __index__(self):
        self._empty()
        return int(self.value)

    def __bool__(self):
        self._empty()
        return bool(self.value)


def emptying_list(values, at=0):
    """A list of fresh numbers whose item `at` empties the list."""
    e = Emptying(values[at])
    items = [e if i == at else type(v)(v) + type(v)(0) for i, v in enumerate(values)]
    e.target = items
    return items


class EmptyingStr(str):
    """A unit name whose __str__ / __eq__ empties `target`."""

    target = None

    def _empty(self):
        if self.target is not None:
            self.target.clear()
            self.target = None

    def __str__(self):
        self._empty()
        return str.__str__(self)

    def __eq__(self, other):
        self._empty()
        return str.__eq__(self, other)

    __hash__ = str.__hash__


# ----------------------------------------------------------------- the sites

def uniform_vector(env):
    u = env.program.uniforms["u_v4"]
    u.value = emptying_list([1.5, 2.5, 3.5, 4.5], at=1)
    assert u.value == (1.5, 2.5, 3.5, 4.5)


def uniform_matrix_columns(env):
    columns = [[float(4 * c + r) + 0.0 for r in range(4)] for c in range(4)]
    e = Emptying(5.0)
    columns[1][1] = e
    e.target = columns  # the outer list of columns
    u = env.program.uniforms["u_m4"]
    u.value = columns
    assert u.value == tuple(float(i) for i in range(16))


def uniform_matrix_column_itself(env):
    columns = [[float(4 * c + r) + 0.0 for r in range(4)] for c in range(4)]
    e = Emptying(9.0)
    columns[2][1] = e
    e.target = columns[2]  # the column being read
    u = env.program.uniforms["u_m4"]
    u.value = columns
    assert u.value == tuple(float(i) for i in range(16))


def uniform_float_array(env):
    u = env.program.uniforms["u_arr"]
    u.value = emptying_list([7.0, 8.0, 9.0], at=0)
    assert u.value == (7.0, 8.0, 9.0)


def uniform_int_vector(env):
    u = env.program.uniforms["u_iv3"]
    u.value = emptying_list([4, 5, 6], at=0)
    assert u.value == (4, 5, 6)


def uniform_bool_vector(env):
    u = env.program.uniforms["u_bv2"]
    u.value = emptying_list([1, 0], at=0)
    assert u.value == (True, False)


def message_include_sites(env):
    sites = [("/a.glsl", 0), (EmptyingStr("/b.glsl"), 3)]
    sites[1][0].target = sites  # visited first: innermost site
    m = GlslMessage(sites, "/a.glsl", 5, "/c.glsl", 1, "error", "GLSL", "boom", "")
    assert str(m) == ("/c.glsl:2: error: boom\n  included from /b.glsl:4\n"
                      "  included from /a.glsl:1")


def message_include_site_items(env):
    class Site(tuple):
        def __getitem__(self, i):
            sites.clear()
            return tuple.__getitem__(self, i)

    sites = [Site(("/a.glsl", 0)), Site(("/b.glsl", 3))]
    m = GlslMessage(sites, "/a.glsl", 5, "/c.glsl", 1, "error", "GLSL", "boom", "")
    assert str(m) == ("/c.glsl:2: error: boom\n  included from /b.glsl:4\n"
                      "  included from /a.glsl:1")


def include_lines_changed_by_the_lookup(env):
    from vesk import resource

    inc = env.shaders.write("inc.glsl", "float inc;\n")
    shader = env.shader()
    lines = ["#include_file inc.glsl\n"] + [f"float line_{i};\n" for i in range(3)]
    real = resource.get_shader_path

    def lookup(name, **kw):
        lines.clear()
        return real(name, **kw)

    env.monkeypatch.setattr(resource, "get_shader_path", lookup)
    shader.source_map.clear()
    shader._process_include_file("unit", lines, [])
    assert [(t, u, i) for t, u, i, _ in shader.source_map] == [
        ("float inc;", inc, 0), ("float line_0;", "unit", 1), ("float line_1;", "unit", 2),
        ("float line_2;", "unit", 3)]


def include_chain_changed_by_the_cycle_check(env):
    env.shaders.write("inc.glsl", "float inc;\n")
    shader = env.shader()
    chain = [(EmptyingStr("/x.glsl"), 0), ("/y.glsl" + "", 1), ("/z.glsl" + "", 2)]
    chain[0][0].target = chain
    shader.source_map.clear()
    shader._process_include_file("unit", ["#include_file inc.glsl\n"], chain)
    (text, _, _, refs), = shader.source_map
    assert text == "float inc;" and [i for _, i in refs] == [0, 1, 2, 0]


def source_map_changed_while_joined(env):
    class Entry:
        def __init__(self, shader, text):
            self.shader, self.text = shader, text

        def __getitem__(self, i):
            self.shader.source_map.clear()
            return (self.text, "unit", 0, [])[i]

    class Filling(Shader):
        def _process_include_file(self, src_info, src_lines, parent_refs):
            self.source_map.extend(Entry(self, f"// line {i}") for i in range(3))
            self.source_map.extend((text, "unit", 3 + i, []) for i, text in enumerate(
                ["#version 330", "out vec4 frag;", "void main() { frag = vec4(1.0); }"]))

    env.shaders.write("root.glsl", ROOT)
    try:
        s = Filling("root.glsl", GL_FRAGMENT_SHADER)
    except (TypeError, ValueError):
        return  # refusing the odd entries is fine too
    assert s.source.split("\n")[:3] == ["// line 0", "// line 1", "// line 2"]


SITES = [uniform_vector, uniform_matrix_columns, uniform_matrix_column_itself, uniform_float_array,
         uniform_int_vector, uniform_bool_vector, message_include_sites,
         message_include_site_items, include_lines_changed_by_the_lookup,
         include_chain_changed_by_the_cycle_check, source_map_changed_while_joined]


class Env:
    def __init__(self, shaders, monkeypatch):
        self.shaders = shaders
        self.monkeypatch = monkeypatch
        shaders.write("r\\vs.glsl", VS)
        shaders.write("r\\fs.glsl", FS)
        self.program = Program("r\\vs.glsl", "r\\fs.glsl", None)

    def shader(self):
        self.shaders.write("root.glsl", ROOT)
        return Shader("root.glsl", GL_FRAGMENT_SHADER)


@pytest.mark.parametrize("site", SITES, ids=[s.__name__ for s in SITES])
def test_sequence_emptied_during_conversion(gl, shaders, monkeypatch, site):
    site(Env(shaders, monkeypatch))

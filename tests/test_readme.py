"""The README's examples run as written: every code block marked ```python
runs as a program of its own in a fresh interpreter (in a temporary
folder), and ends without an error. The pictures the README shows exist.

VESK_README names another file to check (a proposed README) instead of the
repository's README.md."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = pathlib.Path(os.environ.get("VESK_README") or ROOT / "README.md")
BLOCK = re.compile(r"^```python[ \t]*\n(.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)
PICTURE = re.compile(r"!\[[^\]]*\]\(([^)\s]+)\)")


def python_blocks():
    text = README.read_text(encoding="utf-8")
    return [(text.count("\n", 0, m.start()) + 2, m.group(1)) for m in BLOCK.finditer(text)]


BLOCKS = python_blocks()


def test_the_readme_has_examples():
    assert len(BLOCKS) >= 1, f"no ```python block in {README}"


@pytest.mark.parametrize("line, code", BLOCKS, ids=[f"line{line}" for line, _ in BLOCKS])
def test_example_runs_as_written(line, code, tmp_path):
    script = tmp_path / f"readme_line{line}.py"
    script.write_text(code, encoding="utf-8")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path if p))
    run = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True, env=env,
                         timeout=600)
    assert run.returncode == 0, f"{README.name}, the example at line {line}:\n{run.stderr}"
    assert "Traceback" not in run.stderr, run.stderr


def test_the_pictures_it_shows_exist():
    from PIL import Image

    pictures = PICTURE.findall(README.read_text(encoding="utf-8"))
    for name in pictures:
        path = ROOT / name
        assert path.is_file(), f"{README.name} shows {name}, which does not exist"
        with Image.open(path) as image:
            assert image.format == "PNG"
        assert path.stat().st_size < 300 * 1024, f"{name} is larger than 300 KB"

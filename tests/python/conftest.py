"""What the Python package's tests share: the built tool and module, the
frames they render, and the tool run on the same pixels for comparison."""

import os
import subprocess

import numpy as np
import pytest

TOOL = os.environ.get("INNERGLOW_TOOL", "")
# Where interpreters the tests start run: not a build folder, whose
# innerglow.so (the effect module) Python would take for the package.
TESTS = os.path.dirname(os.path.abspath(__file__))
MODULE = os.environ.get("INNERGLOW_TEST_MODULE", "")


def needs(module, package):
    """The Python module, or the test skips naming its Debian package."""
    return pytest.importorskip(module, reason=f"needs Debian package {package}")


def shape_frame(height, width, seed=7):
    """An RGBA frame with what the glow reacts to: an opaque disc, a soft
    alpha ramp, a transparent hole and a margin, colour noise underneath."""
    rng = np.random.RandomState(seed)
    y, x = np.mgrid[0:height, 0:width]
    alpha = np.zeros((height, width), np.float64)
    disc = (x - width * 0.35) ** 2 + (y - height * 0.5) ** 2 < (min(width, height) * 0.3) ** 2
    alpha[disc] = 255
    ramp = (x > width * 0.55) & (x < width * 0.95) & (y > height * 0.1) & (y < height * 0.9)
    alpha[ramp] = 255 * (x[ramp] - width * 0.55) / (width * 0.4)
    hole = (x - width * 0.35) ** 2 + (y - height * 0.5) ** 2 < (min(width, height) * 0.08) ** 2
    alpha[hole] = 0
    frame = np.empty((height, width, 4), np.uint8)
    frame[..., :3] = rng.randint(0, 256, (height, width, 3))
    frame[..., 3] = np.round(alpha).astype(np.uint8)
    return frame


def tool_arguments(settings):
    """The tool's options for a dict of apply() keywords."""
    arguments = []
    for key, value in settings.items():
        if key == "downsample":
            value = ",".join(f"{f.numerator}/{f.denominator}" for f in value)
        arguments += [f"--{key}", str(value)]
    return arguments


def run_tool(tmp_path, pixels, settings, matte=False):
    """The tool's output for an image array written as a PNG of its kind
    (gray, RGB, RGBA), read back as RGBA, and the origin it printed."""
    image = needs("PIL.Image", "python3-pil")
    source, result = tmp_path / "in.png", tmp_path / "out.png"
    image.fromarray(pixels).save(source)
    command = [TOOL, "--module", MODULE, *tool_arguments(settings), str(source), "-o", str(result)]
    if matte:
        command.insert(1, "--matte")
    run = subprocess.run(command, capture_output=True, text=True, check=True)
    origin = None
    if matte:
        words = run.stdout.split()
        origin = (int(words[1]), int(words[2]))
    with image.open(result) as written:
        return np.asarray(written.convert("RGBA")), origin


def tool_message(tmp_path, option, value):
    """What the tool says of one bad option, on a frame it would render."""
    image = needs("PIL.Image", "python3-pil")
    source = tmp_path / "message.png"
    image.fromarray(shape_frame(8, 8)).save(source)
    run = subprocess.run([TOOL, "--module", MODULE, f"--{option}", value, str(source), "-o",
                          str(tmp_path / "never.png")], capture_output=True, text=True)
    assert run.returncode == 2, run.stderr
    return run.stderr.strip().removeprefix("innerglow: ")


@pytest.fixture(scope="session")
def innerglow():
    return needs("innerglow", "python3-innerglow (build the python folder)")

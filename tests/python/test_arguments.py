"""Bad arguments raise TypeError or ValueError with the tool's message for
the same value, the keyword named as the tool names its option; a module
that is missing or is not one raises OSError; a frame beyond the module's
output or the memory budget is refused from its size."""

import os
import resource
import shutil
import subprocess
import sys
from fractions import Fraction

import numpy as np
import pytest

from conftest import MODULE, shape_frame, tool_message, TESTS

FRAME = shape_frame(8, 8)

# keyword value, and the same value as the tool's option text
TOOL_REFUSALS = [
    ("blur", 70, "70"),
    ("blur", -1, "-1"),
    ("blur", 50.5, "50.5"),
    ("blur", float("nan"), "nan"),
    ("intensity", 600.25, "600.25"),
    ("intensity", 1e300, "1" + "0" * 300),
    ("type", "outer", "outer"),
    ("type", "", ""),
    ("color", "FAFAB", "FAFAB"),
    ("color", "#GGGGGG", "#GGGGGG"),
    ("opacity", 100.5, "100.5"),
    ("opacity", -3, "-3"),
    ("mode", "glow", "glow"),
    ("mode", "Screen", "Screen"),
    ("quality", "best", "best"),
    ("downsample", (Fraction(3, 2), 1), "3/2,1/1"),
    ("downsample", "0/1", "0/1"),
    ("downsample", 2, "2/1"),
]


@pytest.mark.parametrize("keyword,value,text", TOOL_REFUSALS,
                         ids=[f"{k}={t[:12]}" for k, _, t in TOOL_REFUSALS])
def test_a_refused_value_says_what_the_tool_says(innerglow, tmp_path, keyword, value, text):
    expected = tool_message(tmp_path, keyword, text).replace(f"--{keyword}", keyword, 1)
    with pytest.raises(ValueError) as raised:
        innerglow.apply(FRAME, module=MODULE, **{keyword: value})
    assert str(raised.value) == expected
    with pytest.raises(ValueError) as raised:
        innerglow.Effect(module=MODULE, **{keyword: value})
    assert str(raised.value) == expected


WRONG_TYPES = [
    ("blur", "12", "blur: expected a number, got str"),
    ("intensity", True, "intensity: expected a number, got bool"),
    ("type", 2, "type: expected a str, got int"),
    ("color", (250, 250, 190), "color: expected a str, got tuple"),
    ("opacity", [75], "opacity: expected a number, got list"),
    ("mode", None and 1 or b"screen", "mode: expected a str, got bytes"),
    ("downsample", object(), "downsample: expected a factor"),
    ("premultiplied", 1, "premultiplied: expected a bool or None, got int"),
    ("order", 4, "order: expected a str, got int"),
]


@pytest.mark.parametrize("keyword,value,message", WRONG_TYPES, ids=[w[0] for w in WRONG_TYPES])
def test_a_value_of_the_wrong_type_raises_type_error(innerglow, keyword, value, message):
    with pytest.raises(TypeError, match="^" + message):
        innerglow.apply(FRAME, module=MODULE, **{keyword: value})


BAD_IMAGES = [
    ([[0, 0], [0, 0]], TypeError, "image: expected a numpy array, got list"),
    (np.zeros((4, 4, 2), np.uint8), ValueError, r"image: expected H x W, H x W x 3 or H x W x 4"),
    (np.zeros((4, 4, 4, 1), np.uint8), ValueError, r"got shape \(4, 4, 4, 1\)"),
    (np.zeros(16, np.uint8), ValueError, r"got shape \(16,\)"),
    (np.zeros((0, 4, 4), np.uint8), ValueError, "image: the image is empty"),
    (np.zeros((4, 4, 4), np.int32), TypeError, "image: dtype int32 is not one of uint8, uint16"),
    (np.zeros((4, 4, 4), np.float64), TypeError, "image: dtype float64 is not one of"),
]


@pytest.mark.parametrize("image,error,message", BAD_IMAGES,
                         ids=["list", "two_channels", "four_axes", "one_axis", "empty", "int32",
                              "float64"])
def test_an_image_that_is_not_one_is_refused(innerglow, image, error, message):
    with pytest.raises(error, match=message):
        innerglow.apply(image, module=MODULE)
    with pytest.raises(error, match=message):
        innerglow.Effect(module=MODULE).apply(image)


def test_an_unknown_order_is_refused(innerglow):
    with pytest.raises(ValueError, match="^order: 'argb' is not one of rgba, bgra$"):
        innerglow.apply(FRAME, order="argb", module=MODULE)


@pytest.mark.parametrize("make", ["missing", "not_a_module", "folder"])
def test_a_module_that_cannot_be_loaded_raises_os_error(innerglow, tmp_path, make):
    path = tmp_path / "innerglow.so"
    if make == "not_a_module":
        path.write_text("not a shared object\n")
    elif make == "folder":
        path.mkdir()
    for call in (lambda: innerglow.apply(FRAME, module=path),
                 lambda: innerglow.Effect(module=str(path)),
                 lambda: innerglow.parameters(module=path)):
        with pytest.raises(OSError, match=str(path)):
            call()


def test_without_a_module_beside_it_the_package_says_where_it_looked(tmp_path):
    import innerglow
    package = tmp_path / "site" / "innerglow"
    shutil.copytree(os.path.dirname(innerglow.__file__), package)
    environment = {k: v for k, v in os.environ.items() if k != "INNERGLOW_MODULE"}
    environment["PYTHONPATH"] = str(tmp_path / "site")
    script = ("import innerglow, numpy\n"
              "try:\n    innerglow.apply(numpy.zeros((2, 2, 4), numpy.uint8))\n"
              "except OSError as error:\n    print(error)\n")
    run = subprocess.run([sys.executable, "-c", script], env=environment, cwd=TESTS,
                         capture_output=True,
                         text=True, check=True)
    assert run.stdout.startswith("cannot find the module: looked for " + str(tmp_path))
    assert "module=PATH names another module file" in run.stdout


def test_a_bare_module_name_is_the_file_in_the_working_folder(innerglow, tmp_path, monkeypatch):
    shutil.copy(MODULE, tmp_path / "glow.so")
    monkeypatch.chdir(tmp_path)
    assert innerglow.Effect(module="glow.so").module == "./glow.so"
    np.testing.assert_array_equal(innerglow.apply(FRAME, module="glow.so"),
                                  innerglow.apply(FRAME, module=MODULE))


def huge(height, width):
    """A frame of any size that takes no memory: one pixel seen everywhere."""
    return np.broadcast_to(np.full((1, 1, 4), 255, np.uint8), (height, width, 4))


def test_a_glow_beyond_the_modules_output_is_refused_naming_its_limit(innerglow):
    with pytest.raises(ValueError, match="the module limits its output to 30000 pixels wide"):
        innerglow.apply(huge(10, 30000), module=MODULE)


def test_a_frame_over_the_memory_budget_is_refused_before_its_storage_exists():
    # Under an address-space limit of 4 GiB the budget is less; an 18000 x
    # 18000 frame needs more, and is refused from its size.
    script = ("import numpy, innerglow\n"
              "frame = numpy.broadcast_to(numpy.zeros((1, 1, 4), numpy.uint8), (18000, 18000, 4))\n"
              "try:\n    innerglow.apply(frame, module=%r)\n"
              "except MemoryError as error:\n    print(error)\n" % MODULE)

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))

    run = subprocess.run([sys.executable, "-c", script], preexec_fn=limit, cwd=TESTS,
                         capture_output=True,
                         text=True, check=True)
    import re
    found = re.match(r"image: 18000 x 18000 pixels would need about (\d+) MiB, over the memory "
                     r"budget of (\d+) MiB$", run.stdout.strip())
    assert found, run.stdout
    needed, budget = int(found[1]), int(found[2])
    assert budget < 4096 < needed  # within the limit, and the frame beyond it


def stub_keywords():
    """The keywords each function of the package's type stub declares."""
    import ast
    import innerglow
    tree = ast.parse(open(os.path.join(os.path.dirname(innerglow.__file__),
                                       "__init__.pyi")).read())
    declared = {}
    for node in ast.walk(tree):
        if isinstance(node, ast.FunctionDef):
            owner = "Effect." if node.args.args and node.args.args[0].arg == "self" else ""
            declared[owner + node.name] = [a.arg for a in node.args.kwonlyargs]
    return declared


def test_the_type_stub_declares_what_the_extension_accepts(innerglow):
    declared = stub_keywords()
    assert set(declared) >= {"apply", "matte", "parameters", "Effect.__init__", "Effect.apply",
                             "Effect.matte"}
    calls = {"apply": lambda **k: innerglow.apply(FRAME, **k),
             "matte": lambda **k: innerglow.matte(FRAME, **k),
             "parameters": lambda **k: innerglow.parameters(**k),
             "Effect.__init__": lambda **k: innerglow.Effect(**k)}
    for name, call in calls.items():
        assert declared[name], name
        for keyword in declared[name]:  # each one taken, None meaning its default
            call(**{keyword: MODULE if keyword == "module" else None})
        with pytest.raises(TypeError):
            call(module=MODULE, undeclared=1)
    for function in (innerglow.apply, innerglow.matte, innerglow.parameters, innerglow.Effect,
                     innerglow.Effect.apply, innerglow.Effect.matte):
        assert function.__doc__.split("(")[0].strip() in ("apply", "matte", "parameters",
                                                          "Effect")


FIXTURE = {name: os.environ.get(f"INNERGLOW_FIXTURE_{name.upper()}", "")
           for name in ("echo", "leaks", "params_fail")}


def test_ranges_defaults_and_choices_are_the_modules_own(innerglow):
    # The fixture declares Blur 0 to 20 (default 3), Intensity 0 to 100,
    # colour 0A141E, and echoes the values it renders with into its matte.
    parameters = innerglow.parameters(module=FIXTURE["echo"])
    assert (parameters["blur"]["maximum"], parameters["blur"]["default"]) == (20, 3)
    assert parameters["intensity"]["maximum"] == 100
    assert parameters["color"]["default"] == "0A141E"
    with pytest.raises(ValueError, match=r"^blur: 25 is out of range \(0 to 20 pixels\)$"):
        innerglow.apply(FRAME, blur=25, module=FIXTURE["echo"])
    matte, _ = innerglow.matte(FRAME, module=FIXTURE["echo"])
    assert (matte[..., 3] == 3).all() and (matte[..., 2] == 0x1E).all()
    matte, _ = innerglow.matte(FRAME, blur=17, intensity=90, type="center",
                               module=FIXTURE["echo"])
    assert (matte[..., 3] == 17).all() and (matte[..., 0] == 90).all()
    assert (matte[..., 1] == parameters["type"]["choices"].index("center") + 1).all()


def test_a_module_that_fails_its_set_up_raises_os_error(innerglow):
    with pytest.raises(OSError, match="ParamsSetup failed"):
        innerglow.Effect(module=FIXTURE["params_fail"])


def close_by_collection(effect):
    import gc
    del effect
    gc.collect()


def close_by_with(effect):
    with effect:
        effect.apply(FRAME)


@pytest.mark.parametrize("close", [close_by_collection, lambda e: e.close(), close_by_with],
                         ids=["collected", "close", "with"])
def test_a_module_that_misuses_the_host_is_reported_when_its_effect_closes(innerglow, close):
    import warnings
    effect = innerglow.Effect(module=FIXTURE["leaks"])
    effect.apply(FRAME)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        close(effect)
        del effect
    messages = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    assert messages and all(m.startswith("innerglow: host: ") for m in messages)


def test_a_closed_effect_renders_no_more(innerglow):
    with innerglow.Effect(module=MODULE) as effect:
        rendered = effect.apply(FRAME)
    np.testing.assert_array_equal(rendered, innerglow.apply(FRAME, module=MODULE))
    for call in (effect.apply, effect.matte):
        with pytest.raises(ValueError, match="the Effect is closed"):
            call(FRAME)
    effect.close()  # again: nothing to do
    assert effect.module == MODULE


def test_module_level_calls_report_a_misusing_module_at_exit():
    script = ("import numpy, innerglow\n"
              "innerglow.apply(numpy.zeros((4, 4, 4), numpy.uint8), module=%r)\n"
              % FIXTURE["leaks"])
    run = subprocess.run([sys.executable, "-W", "always", "-c", script], cwd=TESTS,
                         capture_output=True,
                         text=True, check=True)
    assert "RuntimeWarning: innerglow: host: " in run.stderr
    assert "never disposed" in run.stderr


def test_by_default_the_module_beside_the_package_in_the_build_tree(innerglow):
    environment = {k: v for k, v in os.environ.items() if k != "INNERGLOW_MODULE"}
    probe = [sys.executable, "-c", "import innerglow; print(innerglow.Effect().module)"]
    run = subprocess.run(probe, env=environment, cwd=TESTS, capture_output=True, text=True,
                         check=True)
    assert os.path.realpath(run.stdout.strip()) == os.path.realpath(MODULE)
    chosen = dict(environment, INNERGLOW_MODULE=FIXTURE["echo"])
    run = subprocess.run(probe, env=chosen, cwd=TESTS, capture_output=True, text=True, check=True)
    assert run.stdout.strip() == FIXTURE["echo"]

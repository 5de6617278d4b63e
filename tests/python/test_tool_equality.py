"""The package against the tool on the same pixels: every shape and channel
order at several settings, the matte with its origin, byte for byte."""

from fractions import Fraction

import numpy as np
import pytest

from conftest import MODULE, needs, run_tool, shape_frame

SETTINGS = [
    {},
    {"type": "center", "blur": 12, "intensity": 100, "color": "FFC040"},
    {"blur": 12.5, "intensity": 333.3, "mode": "normal", "opacity": 28.5},
    {"blur": 30, "intensity": 600, "downsample": (Fraction(1, 2), Fraction(2, 3))},
    {"blur": 7.25, "intensity": 50, "quality": "draft", "type": "Center", "color": "#102030"},
    {"blur": 0, "intensity": 0, "opacity": 100},
]
SIZES = [(53, 67), (190, 301)]


def as_kind(frame, channels):
    if channels == 4:
        return frame
    if channels == 3:
        return np.ascontiguousarray(frame[..., :3])
    return np.ascontiguousarray(frame[..., 1])


def expected_from_tool(tool_rgba, channels):
    if channels == 4:
        return tool_rgba
    if channels == 3:
        return tool_rgba[..., :3]
    image = needs("PIL.Image", "python3-pil")
    return np.asarray(image.fromarray(np.ascontiguousarray(tool_rgba[..., :3])).convert("L"))


@pytest.mark.parametrize("settings", SETTINGS, ids=lambda s: ",".join(map(str, s)) or "defaults")
@pytest.mark.parametrize("channels", [4, 3, 1])
@pytest.mark.parametrize("size", SIZES, ids=lambda s: f"{s[0]}x{s[1]}")
def test_composite_matches_the_tool(innerglow, tmp_path, settings, channels, size):
    pixels = as_kind(shape_frame(*size), channels)
    tool_rgba, _ = run_tool(tmp_path, pixels, settings)
    result = innerglow.apply(pixels, module=MODULE, **settings)
    assert result.shape == pixels.shape and result.dtype == np.uint8
    np.testing.assert_array_equal(result, expected_from_tool(tool_rgba, channels))
    if settings.get("intensity"):  # a glow that shows, so that equality says something
        assert (result != pixels).mean() > 0.05


@pytest.mark.parametrize("settings", SETTINGS[1:3], ids=["center", "normal"])
@pytest.mark.parametrize("channels", [4, 3])
def test_bgra_order_is_the_same_composite_with_red_and_blue_swapped(innerglow, tmp_path,
                                                                    settings, channels):
    rgba = as_kind(shape_frame(53, 67), channels)
    swap = [2, 1, 0, 3][:channels]
    tool_rgba, _ = run_tool(tmp_path, rgba, settings)
    result = innerglow.apply(np.ascontiguousarray(rgba[..., swap]), order="bgra", module=MODULE,
                             **settings)
    np.testing.assert_array_equal(result[..., swap], expected_from_tool(tool_rgba, channels))


@pytest.mark.parametrize("settings", SETTINGS[:4], ids=["defaults", "center", "normal", "down"])
@pytest.mark.parametrize("order", ["rgba", "bgra"])
def test_matte_and_origin_match_the_tool(innerglow, tmp_path, settings, order):
    pixels = shape_frame(53, 67)
    tool_matte, tool_origin = run_tool(tmp_path, pixels, settings, matte=True)
    swap = [2, 1, 0, 3] if order == "bgra" else [0, 1, 2, 3]
    matte, origin = innerglow.matte(np.ascontiguousarray(pixels[..., swap]), order=order,
                                    module=MODULE, **settings)
    assert origin == tool_origin
    np.testing.assert_array_equal(matte[..., swap], tool_matte)


def test_an_effect_renders_a_sequence_as_single_calls_do(innerglow):
    settings = SETTINGS[1]
    effect = innerglow.Effect(module=MODULE, **settings)
    frames = [shape_frame(53 + 7 * i, 67 - 5 * i, seed=i) for i in range(4)]
    for frame in frames + frames[::-1]:
        np.testing.assert_array_equal(effect.apply(frame),
                                      innerglow.apply(frame, module=MODULE, **settings))
    matte, origin = effect.matte(frames[0])
    expected, expected_origin = innerglow.matte(frames[0], module=MODULE, **settings)
    assert origin == expected_origin
    np.testing.assert_array_equal(matte, expected)


@pytest.mark.parametrize("dtype", ["uint16", "float16", "float32"])
def test_formats_without_their_composite_are_refused_naming_the_dtype(innerglow, dtype):
    with pytest.raises(TypeError, match=f"dtype {dtype}"):
        innerglow.apply(np.zeros((4, 4, 4), dtype), module=MODULE)


def test_parameters_are_the_ones_the_tool_lists(innerglow, tmp_path):
    import subprocess
    from conftest import TOOL
    helptext = subprocess.run([TOOL, "--module", MODULE, "--help"], capture_output=True,
                              text=True, check=True).stdout
    parameters = innerglow.parameters(module=MODULE)
    blur, intensity = parameters["blur"], parameters["intensity"]
    assert f"{blur['minimum']:g} to {blur['maximum']:g} pixels" in helptext
    assert f"[{blur['default']:g}]" in helptext
    assert f"{intensity['minimum']:g} to {intensity['maximum']:g}," in helptext
    assert "--type " + "|".join(parameters["type"]["choices"]) in helptext
    assert f"[{parameters['type']['default']}]" in helptext
    assert f"[{parameters['color']['default']}]" in helptext
    modes = helptext[helptext.index("--mode MODE"):helptext.index("--compression")]
    assert f"[{parameters['mode']['default']}]" in modes
    assert " ".join(modes.split()[10:]) == ", ".join(parameters["mode"]["choices"])
    assert f"rounded to a whole percent [{parameters['opacity']['default']:g}]" in helptext


# A number keyword is read as the tool reads its option's decimal text: the
# float's shortest form, without an exponent, and numpy's scalars too.
NUMBERS = [(1e-05, "0.00001"), (2.675, "2.675"), (12.345678901234, "12.345678901234"),
           (np.float32(2.2), "2.2000000476837158"), (np.int64(7), "7"), (Fraction(15, 2), "7.5")]


@pytest.mark.parametrize("value,text", NUMBERS, ids=[t for _, t in NUMBERS])
def test_a_number_is_the_tools_decimal_text(innerglow, tmp_path, value, text):
    pixels = shape_frame(53, 67)
    tool_rgba, _ = run_tool(tmp_path, pixels, {"blur": text, "intensity": 250, "opacity": text})
    result = innerglow.apply(pixels, blur=value, intensity=250, opacity=value, module=MODULE)
    np.testing.assert_array_equal(result, tool_rgba)


def mode_words():
    """The composite's modes as the package lists them, so that new ones are tested too."""
    try:
        import innerglow
    except ImportError:  # the fixture skips, naming the package
        return ["screen"]
    return innerglow.parameters(module=MODULE)["mode"]["choices"]


@pytest.mark.parametrize("mode", mode_words())
def test_every_mode_of_the_composite_matches_the_tool(innerglow, tmp_path, mode):
    pixels = shape_frame(53, 67)
    settings = {"mode": mode, "blur": 9, "intensity": 240, "color": "3080F0", "opacity": 85}
    tool_rgba, _ = run_tool(tmp_path, pixels, settings)
    np.testing.assert_array_equal(innerglow.apply(pixels, module=MODULE, **settings), tool_rgba)

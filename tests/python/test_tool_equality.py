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


def oiio_write(path, pixels, straight):
    oiio = needs("OpenImageIO", "python3-openimageio")
    channels = 1 if pixels.ndim == 2 else pixels.shape[2]
    kinds = {"uint8": "uint8", "uint16": "uint16", "float16": "half", "float32": "float"}
    layout = oiio.ImageSpec(pixels.shape[1], pixels.shape[0], channels, kinds[pixels.dtype.name])
    if straight:
        layout.attribute("oiio:UnassociatedAlpha", 1)
    out = oiio.ImageOutput.create(str(path))
    # OpenImageIO reads a plane of one channel as H x W x 1 only.
    samples = np.ascontiguousarray(pixels[..., None] if pixels.ndim == 2 else pixels)
    assert out.open(str(path), layout) and out.write_image(samples) and out.close()


def oiio_read(path, straight):
    """The pixels as the file stores them, at its own sample type."""
    oiio = needs("OpenImageIO", "python3-openimageio")
    config = oiio.ImageSpec()
    if straight:
        config.attribute("oiio:UnassociatedAlpha", 1)
    reader = oiio.ImageInput.open(str(path), config)
    pixels = reader.read_image(reader.spec().format)
    reader.close()
    return pixels


def gray_of(rgb):
    """The gray the package gives a one-channel image: the composite's colour
    at the sample type weighted as the 8-bit gray is (float in float32)."""
    r, g, b = (rgb[..., i] for i in range(3))
    if rgb.dtype.kind == "f":
        r, g, b = (c.astype(np.float32) for c in (r, g, b))
        return (r * np.float32(19595 / 65536) + g * np.float32(38470 / 65536)
                + b * np.float32(7471 / 65536)).astype(rgb.dtype)
    wide = [c.astype(np.uint64) for c in (r, g, b)]
    return ((wide[0] * 19595 + wide[1] * 38470 + wide[2] * 7471 + 32768) >> 16).astype(rgb.dtype)


def wide_frame(dtype, channels, premultiplied):
    """The shape frame at another precision: 16-bit with low bits of its own,
    float from the 16-bit values (premultiplied where asked)."""
    base = shape_frame(53, 67)
    rng = np.random.RandomState(3)
    wide = base.astype(np.uint16) * 257 + rng.randint(0, 257, base.shape).astype(np.uint16)
    wide[..., 3] = base[..., 3].astype(np.uint16) * 257
    if dtype == "uint16" and premultiplied:
        wide[..., :3] = (wide[..., :3].astype(np.uint64) * wide[..., 3:4] + 32767) // 65535
    elif dtype != "uint16":
        wide = wide.astype(np.float32) / 65535
        if premultiplied:
            wide[..., :3] *= wide[..., 3:4]
        wide = wide.astype(dtype)
    return as_kind(wide, channels)


# The sample type, the file the tool reads the same pixels from, and the
# colour as the file stores it: a 16-bit PNG (straight), an EXR
# (premultiplied), TIFFs of straight float and of premultiplied 16 bits.
WIDE = [("uint16", "png", None), ("float32", "exr", None), ("float16", "exr", None),
        ("float32", "tif", False), ("uint16", "tif", True)]


@pytest.mark.parametrize("settings", SETTINGS[1:4], ids=["center", "normal", "down"])
@pytest.mark.parametrize("channels", [4, 3, 1])
@pytest.mark.parametrize("dtype,extension,premultiplied", WIDE,
                         ids=[f"{d}-{e}" for d, e, _ in WIDE])
def test_other_precisions_match_the_tool(innerglow, tmp_path, settings, channels, dtype,
                                         extension, premultiplied):
    straight = extension == "png" or premultiplied is False
    pixels = wide_frame(dtype, channels, not straight)
    source, result = tmp_path / f"in.{extension}", tmp_path / f"out.{extension}"
    oiio_write(source, pixels, straight)
    import subprocess
    from conftest import TOOL, tool_arguments
    subprocess.run([TOOL, "--module", MODULE, *tool_arguments(settings), str(source), "-o",
                    str(result)], check=True, capture_output=True)
    expected = oiio_read(result, straight)
    if channels == 1:
        expected = gray_of(expected)
    elif channels == 3:
        expected = expected[..., :3]
    ours = innerglow.apply(pixels, premultiplied=premultiplied, module=MODULE, **settings)
    assert ours.dtype == pixels.dtype and ours.shape == pixels.shape
    np.testing.assert_array_equal(ours, expected)
    assert (ours != pixels).mean() > 0.05


def test_8_bit_premultiplied_colour_matches_the_tool_on_an_associated_tiff(innerglow, tmp_path):
    frame = shape_frame(53, 67)
    frame[..., :3] = (frame[..., :3].astype(np.uint32) * frame[..., 3:4] + 127) // 255
    oiio_write(tmp_path / "in.tif", frame, straight=False)
    import subprocess
    from conftest import TOOL, tool_arguments
    settings = SETTINGS[1]
    subprocess.run([TOOL, "--module", MODULE, *tool_arguments(settings),
                    str(tmp_path / "in.tif"), "-o", str(tmp_path / "out.tif")], check=True,
                   capture_output=True)
    np.testing.assert_array_equal(
        innerglow.apply(frame, premultiplied=True, module=MODULE, **settings),
        oiio_read(tmp_path / "out.tif", straight=False))


@pytest.mark.parametrize("dtype", ["uint16", "float32", "float16"])
def test_other_precisions_in_bgra_order_and_their_matte(innerglow, dtype):
    settings = SETTINGS[1]
    rgba = wide_frame(dtype, 4, premultiplied=dtype != "uint16")
    bgra = np.ascontiguousarray(rgba[..., [2, 1, 0, 3]])
    np.testing.assert_array_equal(
        innerglow.apply(bgra, order="bgra", module=MODULE, **settings)[..., [2, 1, 0, 3]],
        innerglow.apply(rgba, module=MODULE, **settings))
    matte, origin = innerglow.matte(rgba, module=MODULE, **settings)
    assert matte.dtype == np.uint8 and origin == (12, 12)
    before = rgba.copy()
    innerglow.apply(rgba[::2, ::-1], module=MODULE, **settings)
    np.testing.assert_array_equal(rgba, before)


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


@pytest.mark.parametrize("mode", mode_words())
@pytest.mark.parametrize("dtype,extension", [("uint16", "png"), ("float32", "exr")])
def test_every_mode_at_other_precisions_matches_the_tool(innerglow, tmp_path, mode, dtype,
                                                         extension):
    import subprocess
    from conftest import TOOL, tool_arguments
    settings = {"mode": mode, "blur": 9, "intensity": 240, "color": "3080F0", "opacity": 85}
    straight = extension != "exr"
    pixels = wide_frame(dtype, 4, not straight)
    oiio_write(tmp_path / f"in.{extension}", pixels, straight)
    subprocess.run([TOOL, "--module", MODULE, *tool_arguments(settings),
                    str(tmp_path / f"in.{extension}"), "-o", str(tmp_path / f"out.{extension}")],
                   check=True, capture_output=True)
    np.testing.assert_array_equal(innerglow.apply(pixels, module=MODULE, **settings),
                                  oiio_read(tmp_path / f"out.{extension}", straight))

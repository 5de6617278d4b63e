"""Arrays as the imaging libraries hand them over: Pillow's RGBA, OpenCV's
BGRA (order="bgra"), OpenImageIO's pixels read from a file and written
back, each rendered as the tool renders the same file."""

import numpy as np
import pytest

from conftest import MODULE, TOOL, needs, run_tool, shape_frame

SETTINGS = {"type": "center", "blur": 11, "intensity": 180, "color": "FF8020", "opacity": 90}


def tool_file(tmp_path, source, result):
    import subprocess
    from conftest import tool_arguments
    subprocess.run([TOOL, "--module", MODULE, *tool_arguments(SETTINGS), str(source), "-o",
                    str(result)], check=True, capture_output=True)


@pytest.mark.parametrize("mode", ["RGBA", "RGB", "L", "LA", "P"])
def test_pillow_images_of_every_mode_as_arrays(innerglow, tmp_path, mode):
    image = needs("PIL.Image", "python3-pil")
    rgba = image.fromarray(shape_frame(71, 97))
    picture = rgba.convert(mode)
    source = tmp_path / "pillow.png"
    picture.save(source)
    tool_file(tmp_path, source, tmp_path / "tool.png")
    with image.open(tmp_path / "tool.png") as written:
        expected = np.asarray(written.convert("RGBA"))
    # What a Pillow user hands over: the picture as RGBA (or RGB, L) pixels.
    pixels = np.asarray(picture.convert("RGBA" if mode in ("LA", "P") else mode))
    result = innerglow.apply(pixels, module=MODULE, **SETTINGS)
    if mode == "L":
        expected = np.asarray(image.fromarray(expected[..., :3]).convert("L"))
    elif mode == "RGB":
        expected = expected[..., :3]
    np.testing.assert_array_equal(result, expected)
    assert image.fromarray(result).size == picture.size


@pytest.mark.parametrize("flag,channels", [("IMREAD_UNCHANGED", 4), ("IMREAD_COLOR", 3)])
def test_opencv_bgra_and_bgr_arrays_with_bgra_order(innerglow, tmp_path, flag, channels):
    cv2 = needs("cv2", "python3-opencv")
    source = tmp_path / "opencv.png"
    cv2.imwrite(str(source), shape_frame(64, 90)[..., [2, 1, 0, 3]])
    tool_file(tmp_path, source, tmp_path / "tool.png")
    pixels = cv2.imread(str(source), getattr(cv2, flag))
    assert pixels.shape[2] == channels
    if channels == 3:  # the tool reads the same opaque colour
        cv2.imwrite(str(source), pixels)
        tool_file(tmp_path, source, tmp_path / "tool.png")
    result = innerglow.apply(pixels, order="bgra", module=MODULE, **SETTINGS)
    cv2.imwrite(str(tmp_path / "ours.png"), result)
    expected = cv2.imread(str(tmp_path / "tool.png"), cv2.IMREAD_UNCHANGED)[..., :channels]
    np.testing.assert_array_equal(result, expected)
    np.testing.assert_array_equal(cv2.imread(str(tmp_path / "ours.png"), cv2.IMREAD_UNCHANGED),
                                  expected)


@pytest.mark.parametrize("extension", ["png", "tif"])
def test_openimageio_pixels_read_and_written_back(innerglow, tmp_path, extension):
    oiio = needs("OpenImageIO", "python3-openimageio")
    # 8-bit colour is straight, as the tool's; OpenImageIO is told so both
    # ways, or it would premultiply what it reads.
    def straight_layout(pixels):
        layout = oiio.ImageSpec(pixels.shape[1], pixels.shape[0], 4, "uint8")
        layout.attribute("oiio:UnassociatedAlpha", 1)
        return layout

    def write(path, pixels):
        out = oiio.ImageOutput.create(str(path))
        assert out.open(str(path), straight_layout(pixels)) and out.write_image(pixels)
        assert out.close()

    def read(path):
        config = oiio.ImageSpec()
        config.attribute("oiio:UnassociatedAlpha", 1)
        reader = oiio.ImageInput.open(str(path), config)
        pixels = reader.read_image("uint8")
        reader.close()
        return pixels

    frame = shape_frame(57, 79)
    write(tmp_path / f"frame.{extension}", frame)
    pixels = read(tmp_path / f"frame.{extension}")
    result = innerglow.apply(pixels, module=MODULE, **SETTINGS)
    write(tmp_path / f"glow.{extension}", result)
    reread = read(tmp_path / f"glow.{extension}")
    expected, _ = run_tool(tmp_path, frame, SETTINGS)
    np.testing.assert_array_equal(reread, expected)


@pytest.mark.parametrize("sample", ["half", "float"])
def test_an_exr_read_by_openimageio_rendered_and_written_back(innerglow, tmp_path, sample):
    oiio = needs("OpenImageIO", "python3-openimageio")
    frame = shape_frame(57, 79).astype(np.float32) / 255
    frame[..., :3] *= frame[..., 3:4]  # EXR stores premultiplied colour
    frame[10:20, 10:20, :3] *= 3.5     # and values above 1
    source, written = tmp_path / "plate.exr", tmp_path / "glow.exr"
    out = oiio.ImageOutput.create(str(source))
    assert out.open(str(source), oiio.ImageSpec(79, 57, 4, sample)) and out.write_image(frame)
    assert out.close()
    reader = oiio.ImageInput.open(str(source))
    pixels = reader.read_image(reader.spec().format)  # half as float16, float as float32
    reader.close()
    result = innerglow.apply(pixels, module=MODULE, **SETTINGS)
    assert result.dtype == pixels.dtype
    out = oiio.ImageOutput.create(str(written))
    assert out.open(str(written), oiio.ImageSpec(79, 57, 4, sample)) and out.write_image(result)
    assert out.close()
    tool_file(tmp_path, source, tmp_path / "tool.exr")
    back, tool = (oiio.ImageInput.open(str(p)) for p in (written, tmp_path / "tool.exr"))
    ours, theirs = back.read_image(back.spec().format), tool.read_image(tool.spec().format)
    back.close()
    tool.close()
    np.testing.assert_array_equal(ours, theirs)

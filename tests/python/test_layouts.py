"""Arrays in any layout numpy makes are read where they are and never
written; results are always new packed arrays; nothing a call touches
keeps a reference it should have dropped."""

import sys
from fractions import Fraction

import numpy as np
import pytest

from conftest import MODULE, shape_frame

SETTINGS = {"type": "center", "blur": 9, "intensity": 150, "color": "40A0FF"}


def views():
    base = shape_frame(61, 83)
    wide = np.zeros((61, 83, 6), np.uint8)
    wide[..., 1:5] = base
    fortran = np.asfortranarray(base)
    readonly = base.copy()
    readonly.setflags(write=False)
    return {
        "every_other_row_and_third_column": base[::2, ::3],
        "upside_down_and_mirrored": base[::-1, ::-1],
        "transposed": base.transpose(1, 0, 2),
        "fortran_order": fortran,
        "channels_of_a_wider_array": wide[..., 1:5],
        "read_only": readonly,
        "rgb_view_of_rgba": base[..., :3],
        "gray_column_view": base[:, :, 2],
        "reversed_channels": base[..., ::-1],
    }


VIEWS = views()


@pytest.mark.parametrize("name", VIEWS)
def test_a_view_renders_as_its_packed_copy_and_is_left_untouched(innerglow, name):
    view = VIEWS[name]
    before = view.copy()
    result = innerglow.apply(view, module=MODULE, **SETTINGS)
    np.testing.assert_array_equal(view, before)
    assert result.flags.c_contiguous and result.flags.writeable and result.flags.owndata
    assert result.shape == view.shape
    expected = innerglow.apply(np.ascontiguousarray(view), module=MODULE, **SETTINGS)
    np.testing.assert_array_equal(result, expected)
    assert (result != before).any()


def test_a_view_of_the_result_renders_without_disturbing_the_result(innerglow):
    result = innerglow.apply(shape_frame(40, 50), module=MODULE, **SETTINGS)
    kept = result.copy()
    again = innerglow.apply(result[5:35, 5:45], module=MODULE, **SETTINGS)
    np.testing.assert_array_equal(result, kept)
    assert again.shape == (30, 40, 4)


def test_reference_counts_do_not_grow_over_ten_thousand_calls(innerglow):
    frame = shape_frame(12, 16)
    view = frame[::2]
    color, factor = "C0FFEE", Fraction(1, 2)
    effect = innerglow.Effect(module=MODULE, **SETTINGS)
    watched = [frame, view, color, factor, effect]
    before = [sys.getrefcount(value) for value in watched]
    for _ in range(10000):
        innerglow.apply(view, color=color, downsample=(factor, 1), module=MODULE, **{
            k: v for k, v in SETTINGS.items() if k != "color"})
        effect.apply(frame)
        effect.matte(view)
        try:
            innerglow.apply(frame, color=color, blur=99, module=MODULE)
        except ValueError:
            pass
    assert [sys.getrefcount(value) for value in watched] == before

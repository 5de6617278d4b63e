#!/usr/bin/python3
# Draws the peer benchmark's input frames: RGBA PNGs with real alpha, a few
# shapes with soft edges and a half-transparent one on a transparent
# background, coloured by gradients with a little grain (so the PNG coders
# work about as hard as on footage). Frame i of a sequence moves every shape,
# so no two frames are alike.
#
# Usage: peers_frames.py WIDTH HEIGHT FIRST COUNT PATTERN
#   writes frames FIRST .. FIRST+COUNT-1 to PATTERN % i (e.g. dir/f%03d.png)
import sys

import numpy as np
from PIL import Image


def smooth_coverage(distance, softness):
    # 1 inside (distance < 0), 0 outside, a smooth ramp of `softness` pixels.
    t = np.clip(0.5 - distance / softness, 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def rounded_rect_distance(x, y, cx, cy, half_w, half_h, corner):
    qx = np.abs(x - cx) - (half_w - corner)
    qy = np.abs(y - cy) - (half_h - corner)
    outside = np.hypot(np.maximum(qx, 0.0), np.maximum(qy, 0.0))
    return outside + np.minimum(np.maximum(qx, qy), 0.0) - corner


def frame(width, height, index, rng):
    s = min(width, height) / 1080.0
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    phase = index * 0.07
    # A tablet with a round hole, drifting right; a disc circling; a
    # half-transparent band sliding down.
    tx = width * (0.35 + 0.1 * np.sin(phase))
    tablet = smooth_coverage(
        rounded_rect_distance(x, y, tx, height * 0.45, 420 * s, 260 * s, 90 * s), 4 * s)
    hole = smooth_coverage(np.hypot(x - tx - 80 * s, y - height * 0.42) - 90 * s, 3 * s)
    shape = tablet * (1.0 - hole)
    dx = width * (0.72 + 0.08 * np.cos(phase * 1.3))
    dy = height * (0.55 + 0.15 * np.sin(phase * 1.3))
    disc = smooth_coverage(np.hypot(x - dx, y - dy) - 210 * s, 12 * s)
    band_y = height * (0.15 + 0.6 * ((index % 60) / 60.0))
    band = 0.5 * smooth_coverage(np.abs(y - band_y) - 40 * s, 20 * s)
    alpha = np.maximum(np.maximum(shape, disc), band)

    grain = rng.normal(0.0, 3.0, (height, width)).astype(np.float32)
    red = 40 + 200 * x / width + grain
    green = 60 + 150 * y / height + grain
    blue = 200 - 120 * (x + y) / (width + height) + grain
    rgba = np.stack([red, green, blue, alpha * 255.0], axis=-1)
    rgba = np.clip(rgba + 0.5, 0, 255).astype(np.uint8)
    rgba[rgba[..., 3] == 0, :3] = 0  # no colour where nothing is drawn
    return rgba


def main():
    width, height, first, count = (int(v) for v in sys.argv[1:5])
    pattern = sys.argv[5]
    for index in range(first, first + count):
        rng = np.random.default_rng(index)
        Image.fromarray(frame(width, height, index, rng), "RGBA").save(pattern % index)


if __name__ == "__main__":
    main()

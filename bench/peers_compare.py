#!/usr/bin/python3
# Checks that a peer's output is the same kind of image as ours: for each
# peer output, the mean absolute difference to our output over the colour
# channels as they show (premultiplied by the alpha, so that the colour of
# invisible pixels does not count), set against how much our glow changes the input at all (the
# same mean between our output and the input). A peer whose difference is
# not well below the glow's own size is not doing the same job; the line
# then says so and the exit status is 1. The alpha must be the input's.
#
# Usage: peers_compare.py INPUT OURS NAME=PEER_OUTPUT...
import sys

import numpy as np
from PIL import Image

# A peer may differ from us by at most this share of our glow's own size.
# A Gaussian of the tent's spread instead of the tent differs by 2 to 8 % on
# the bench's frames, the tent with other roundings by under 1 %; our own
# glow at Blur 12 instead of 20 differs by 14 %, at Intensity 60 instead of
# 100 by 16 %, Center instead of Edge by 700 %.
MAX_SHARE = 0.10


def load(path):
    return np.asarray(Image.open(path).convert("RGBA"), dtype=np.float32)


def visible(rgba):
    return rgba[..., :3] * (rgba[..., 3:] / 255.0)


def mean_abs(a, b):
    return float(np.mean(np.abs(a - b)))


def main():
    source, ours = load(sys.argv[1]), load(sys.argv[2])
    glow = mean_abs(visible(ours), visible(source))
    print(f"  our glow changes the visible colour by {glow:.3f} on average (mean |ours - input|)")
    status = 0
    for item in sys.argv[3:]:
        name, path = item.split("=", 1)
        peer = load(path)
        if peer.shape != ours.shape:
            print(f"  {name:10s} DIFFERENT: size {peer.shape[1]}x{peer.shape[0]}")
            status = 1
            continue
        colour = mean_abs(visible(peer), visible(ours))
        alpha = mean_abs(peer[..., 3], source[..., 3])
        share = colour / glow if glow > 0 else 0.0
        ok = share <= MAX_SHARE and alpha < 0.01
        verdict = "same kind" if ok else "DIFFERENT"
        print(f"  {name:10s} mean |peer - ours| {colour:7.3f} ({share:5.1%} of the glow), "
              f"mean |alpha - input alpha| {alpha:.3f}: {verdict}")
        status |= 0 if ok else 1
    return status


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# The OpenCV peer of the peer benchmark: the same inner glow as the tool, in
# one Python process with OpenCV's own routines (cv2.imread/imwrite at their
# default PNG settings, one image after the other).
#
# The glow matte is the tool's kind of blur: two box filters of width BOX
# (a tent of 2 * BOX - 1 taps), with zero beyond the image (the tool's frame
# grows transparent around the layer), rounded to 8 bits after each box;
# inverted for Edge, times the gain, limited to 255, times the opacity (one
# table lookup). The glow colour is screened over the colour by that weight
# and the alpha is kept:
#     out = C + (255 - C) * G * weight / 255^2
#
# Usage: peer_opencv.py BOX GAIN EDGE(0|1) RRGGBB OPACITY OUTPUT INPUT...
#   one input writes OUTPUT; several write into the folder OUTPUT.
import os
import sys

import cv2
import numpy as np


def weight_table(gain, edge, opacity):
    blurred = np.arange(256, dtype=np.float64)
    matte = np.minimum(255.0, gain * ((255.0 - blurred) if edge else blurred))
    return np.floor(matte * opacity / 100.0 + 0.5).astype(np.uint8)


def tent(alpha, box):
    # An even box has its anchor left of centre; the second box's anchor is
    # set one further so that the two together are centred.
    first = (box // 2, box // 2)
    second = (box // 2 - 1, box // 2 - 1) if box % 2 == 0 else first
    once = cv2.blur(alpha, (box, box), anchor=first, borderType=cv2.BORDER_CONSTANT)
    return cv2.blur(once, (box, box), anchor=second, borderType=cv2.BORDER_CONSTANT)


def render(source, box, table, glow_bgr):
    weight = cv2.LUT(tent(source[..., 3], box), table)
    channels = list(cv2.split(source))
    for c in range(3):
        lift = cv2.multiply(cv2.bitwise_not(channels[c]), weight, scale=glow_bgr[c] / 65025.0)
        channels[c] = cv2.add(channels[c], lift)
    return cv2.merge(channels)


def main():
    box, gain, edge = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3] == "1"
    rgb = int(sys.argv[4], 16)
    glow_bgr = (rgb & 255, (rgb >> 8) & 255, (rgb >> 16) & 255)
    table = weight_table(gain, edge, float(sys.argv[5]))
    output, inputs = sys.argv[6], sys.argv[7:]
    for path in inputs:
        target = os.path.join(output, os.path.basename(path)) if len(inputs) > 1 else output
        cv2.imwrite(target, render(cv2.imread(path, cv2.IMREAD_UNCHANGED), box, table, glow_bgr))


if __name__ == "__main__":
    main()

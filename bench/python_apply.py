#!/usr/bin/python3
"""The Python module's speed on a 4K RGBA uint8 frame, in one run: its
Effect.apply against what the tool spends on the same frame without its
PNG coding (Render plus the composite, innerglow_bench_frame), and against
an OpenCV-Python version of the look (a Gaussian blur of the alpha, a gain
and a mix). Rounds alternate the three; each prints the median of its
renders, and the ratios of the medians over all rounds close the run.

usage: PYTHONPATH=build/release/python bench/python_apply.py build/release [ROUNDS] [RENDERS]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import cv2
import numpy as np

import innerglow

WIDTH, HEIGHT, BLUR, INTENSITY = 3840, 2160, 20, 100
GLOW = (0xFA, 0xFA, 0xBE)  # the declared default colour
OPACITY = 0.75


def tool_side(build, renders, frame_file):
    run = subprocess.run([os.path.join(build, "innerglow_bench_frame"),
                          os.path.join(build, "innerglow.so"), str(WIDTH), str(HEIGHT),
                          str(renders + 1), str(BLUR), str(INTENSITY), frame_file],
                         capture_output=True, text=True, check=True)
    return [float(line) for line in run.stdout.split()[1:]]  # the first one allocates


def timed(function, frame, renders):
    function(frame)  # the first one allocates
    times = []
    for _ in range(renders):
        start = time.perf_counter()
        function(frame)
        times.append((time.perf_counter() - start) * 1000)
    return times


def opencv_look(frame):
    """Edge, in OpenCV's own routines on 8 bits where it can, as
    bench/peer_opencv.py renders it but with a Gaussian blur: the alpha
    blurred with transparency beyond the frame, inverted, times the gain
    (saturating), times the opacity, and the glow colour screened over the
    colour by that weight."""
    alpha = frame[..., 3]
    blurred = cv2.GaussianBlur(alpha, (0, 0), BLUR / 2, borderType=cv2.BORDER_CONSTANT)
    gained = cv2.convertScaleAbs(cv2.bitwise_not(blurred), alpha=1 + INTENSITY / 100)
    weight = cv2.multiply(gained, OPACITY / 255, dtype=cv2.CV_32F)
    colour = cv2.cvtColor(frame, cv2.COLOR_RGBA2RGB)
    screened = cv2.bitwise_not(cv2.multiply(cv2.bitwise_not(colour),
                                            tuple(float(255 - g) for g in GLOW) + (0.0,),
                                            scale=1 / 255))
    mixed = cv2.blendLinear(screened, colour, weight, cv2.subtract(1.0, weight))
    return cv2.merge([*cv2.split(mixed), alpha])


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    renders = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    frame_file = tempfile.mktemp(suffix=".rgba")
    try:
        tool_side(build, 1, frame_file)
        frame = np.fromfile(frame_file, np.uint8).reshape(HEIGHT, WIDTH, 4)
    finally:
        os.unlink(frame_file)
    effect = innerglow.Effect(blur=BLUR, intensity=INTENSITY,
                              module=os.path.join(build, "innerglow.so"))
    sides = {"tool render+composite": [], "Effect.apply": [], "OpenCV-Python": []}
    for round_number in range(rounds):
        scratch = tempfile.mktemp(suffix=".rgba")
        try:
            sides["tool render+composite"] += tool_side(build, renders, scratch)
        finally:
            os.unlink(scratch)
        sides["Effect.apply"] += timed(effect.apply, frame, renders)
        sides["OpenCV-Python"] += timed(opencv_look, frame, renders)
        print(f"round {round_number + 1}: " + ", ".join(
            f"{name} {statistics.median(times[-renders:]):.2f} ms"
            for name, times in sides.items()))
    medians = {name: statistics.median(times) for name, times in sides.items()}
    print("medians: " + ", ".join(f"{name} {ms:.2f} ms" for name, ms in medians.items()))
    print(f"Effect.apply / tool render+composite: "
          f"{medians['Effect.apply'] / medians['tool render+composite']:.3f}")
    print(f"Effect.apply / OpenCV-Python: "
          f"{medians['Effect.apply'] / medians['OpenCV-Python']:.3f}")


if __name__ == "__main__":
    main()

"""Frames render in parallel from Python threads, the GIL released, with
results that depend neither on how many threads render at once nor on the
host's own worker threads; an Effect used from two threads at once says so."""

import hashlib
import os
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

from conftest import MODULE, shape_frame, TESTS

SETTINGS = {"type": "edge", "blur": 14, "intensity": 220, "mode": "normal", "opacity": 60}
FRAMES = [shape_frame(150 + 13 * i, 200 - 9 * i, seed=i) for i in range(12)]


def serial(innerglow):
    effect = innerglow.Effect(module=MODULE, **SETTINGS)
    return [effect.apply(frame) for frame in FRAMES]


@pytest.mark.parametrize("threads", [2, 5, 12])
def test_threads_with_an_effect_each_give_the_serial_results(innerglow, threads):
    expected = serial(innerglow)
    local = threading.local()

    def render(index):
        if not hasattr(local, "effect"):
            local.effect = innerglow.Effect(module=MODULE, **SETTINGS)
        return local.effect.apply(FRAMES[index])

    with ThreadPoolExecutor(threads) as pool:
        results = list(pool.map(render, range(len(FRAMES))))
    for result, wanted in zip(results, expected):
        np.testing.assert_array_equal(result, wanted)


@pytest.mark.parametrize("threads", [3, 8])
def test_module_level_calls_from_threads_give_the_serial_results(innerglow, threads):
    expected = serial(innerglow)
    with ThreadPoolExecutor(threads) as pool:
        results = list(pool.map(lambda f: innerglow.apply(f, module=MODULE, **SETTINGS),
                                FRAMES * 2))
    for result, wanted in zip(results, expected * 2):
        np.testing.assert_array_equal(result, wanted)


def test_an_effect_used_from_a_second_thread_while_it_renders_raises(innerglow):
    effect = innerglow.Effect(module=MODULE, **SETTINGS)
    large, small = shape_frame(1200, 1600), FRAMES[0]
    expected = {id(large): effect.apply(large), id(small): effect.apply(small)}
    started, finished = threading.Event(), threading.Event()
    refusals, mismatches = [], []

    def render(frame):
        try:
            if not np.array_equal(effect.apply(frame), expected[id(frame)]):
                mismatches.append(frame.shape)
        except RuntimeError as error:
            refusals.append(str(error))

    def keep_rendering():
        started.set()
        while not finished.is_set():
            render(large)

    worker = threading.Thread(target=keep_rendering)
    worker.start()
    started.wait()
    # The worker lets go of the GIL only inside a frame, so once this thread
    # runs again the Effect is busy; whichever thread comes second is told.
    for _ in range(10000):
        render(small)
        if refusals:
            break
    finished.set()
    worker.join()
    assert refusals and all("another thread" in refusal for refusal in refusals)
    assert not mismatches
    np.testing.assert_array_equal(effect.apply(large), expected[id(large)])  # usable again


def frames_digest(host_threads):
    script = ("import hashlib, sys, innerglow\nsys.path.insert(0, %r)\n"
              "from test_threads import FRAMES, SETTINGS\n"
              "digest = hashlib.sha256()\n"
              "for frame in FRAMES:\n"
              "    digest.update(innerglow.apply(frame, module=%r, **SETTINGS).tobytes())\n"
              "print(digest.hexdigest())\n" % (os.path.dirname(__file__), MODULE))
    environment = dict(os.environ, INNERGLOW_THREADS=str(host_threads))
    return subprocess.run([sys.executable, "-c", script], env=environment, cwd=TESTS,
                         capture_output=True,
                          text=True, check=True).stdout.strip()


def test_the_hosts_worker_threads_do_not_change_a_byte(innerglow):
    digests = {threads: frames_digest(threads) for threads in (1, 2, 7)}
    expected = hashlib.sha256()
    for frame in serial(innerglow):
        expected.update(frame.tobytes())
    assert set(digests.values()) == {expected.hexdigest()}

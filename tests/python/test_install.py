"""The package where it is installed: cmake --install into a prefix, and
the Debian package unpacked into a root of its own. From either, the
interpreter imports it with nothing set but the path, and it finds the
module installed beside it, not the build tree's."""

import glob
import os
import shutil
import subprocess
import sys
import sysconfig

import pytest

from conftest import MODULE, TESTS

BUILD = os.environ.get("INNERGLOW_BUILD_DIR", "")
CMAKE = os.environ.get("INNERGLOW_CMAKE_COMMAND", "cmake")
CPACK = os.environ.get("INNERGLOW_CPACK_COMMAND", "cpack")
VERSION = f"python{sys.version_info.major}.{sys.version_info.minor}"

PROBE = ("import numpy, innerglow\n"
         "frame = numpy.zeros((20, 30, 4), numpy.uint8)\nframe[5:15, 5:25] = 255\n"
         "effect = innerglow.Effect(blur=4, intensity=300)\n"
         "print(effect.module)\n"
         "print(effect.apply(frame).tobytes().hex())\n")


def probe(site, cwd):
    environment = {k: v for k, v in os.environ.items() if k != "INNERGLOW_MODULE"}
    environment["PYTHONPATH"] = str(site)
    run = subprocess.run([sys.executable, "-c", PROBE], env=environment, cwd=cwd,
                         capture_output=True, text=True, check=True)
    module, pixels = run.stdout.split()
    return os.path.realpath(module), pixels


def from_build(tmp_path):
    frame_probe = PROBE.replace("innerglow.Effect(", f"innerglow.Effect(module={MODULE!r}, ")
    run = subprocess.run([sys.executable, "-c", frame_probe], cwd=TESTS, capture_output=True,
                         text=True,
                         check=True)
    return run.stdout.split()[1]


def test_cmake_install_puts_the_package_in_the_prefixs_dist_packages(tmp_path):
    prefix = tmp_path / "prefix"
    for component in ("innerglow", "python"):
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", str(prefix), "--component",
                        component], check=True, capture_output=True)
    site = prefix / "lib" / VERSION / "dist-packages"
    extension = "_innerglow" + sysconfig.get_config_var("EXT_SUFFIX")
    assert set(os.listdir(site / "innerglow")) == {"__init__.py", "__init__.pyi", "py.typed",
                                                   extension}
    module, pixels = probe(site, tmp_path)
    assert module == str(prefix / "lib" / "innerglow" / "innerglow.so")
    assert pixels == from_build(tmp_path)


def test_the_debian_package_needs_the_main_one_and_works_unpacked(tmp_path):
    if shutil.which("dpkg-deb") is None:
        pytest.skip("needs Debian package dpkg")
    packages = tmp_path / "packages"
    subprocess.run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B",
                    str(packages)], check=True, capture_output=True)
    deb, = glob.glob(str(packages / "python3-innerglow_*.deb"))
    main, = glob.glob(str(packages / "innerglow_*.deb"))
    fields = subprocess.run(["dpkg-deb", "--field", deb, "Depends", "Section"],
                            capture_output=True, text=True, check=True).stdout
    version = subprocess.run(["dpkg-deb", "--field", main, "Version"], capture_output=True,
                             text=True, check=True).stdout.strip()
    assert f"innerglow (= {version})" in fields and "python3-numpy" in fields
    assert f"python3 (>= {sys.version_info.major}.{sys.version_info.minor})" in fields
    root = tmp_path / "root"
    for package in (main, deb):
        subprocess.run(["dpkg-deb", "-x", package, str(root)], check=True)
    site = root / "usr" / "lib" / VERSION / "dist-packages"
    module, pixels = probe(site, tmp_path)
    assert module == str(root / "usr" / "lib" / "innerglow" / "innerglow.so")
    assert pixels == from_build(tmp_path)

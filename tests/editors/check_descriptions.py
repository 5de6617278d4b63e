#!/usr/bin/env python3
"""The editors' files against the services as melt describes them.

Kdenlive's descriptions must be well-formed XML (xmllint), and name,
bound, scale and list every property as `melt -query` gives it: the
native description in the property's own units, the frei0r one through a
factor over frei0r's 0..1. Shotcut's metadata and controls must use the
same service, property names, ranges and words, and never set threads.

usage: check_descriptions.py KDENLIVE_EFFECTS_DIR SHOTCUT_FILTER_DIR
           SYSTEM_MODULES SYSTEM_DATA MODULE_FILE DATA_FOLDER FREI0R_PATH
melt finds the built service through scratch MLT folders that link the
system's modules and data beside ours (MLT_REPOSITORY and MLT_DATA replace
MLT's own). Exit status 77 (skipped) without melt, xmllint or Python's
yaml module, naming the Debian package.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

try:
    import yaml
except ImportError:
    print("SKIPPED: Python's yaml module is missing: needs Debian package python3-yaml")
    sys.exit(77)

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def scratch_mlt_folders(scratch, modules, data, module_file, data_folder):
    environment = dict(os.environ)
    for variable, system, ours in (("MLT_REPOSITORY", modules, module_file),
                                   ("MLT_DATA", data, data_folder)):
        folder = os.path.join(scratch, variable)
        os.mkdir(folder)
        # Ours in place of an installed one of the same name.
        for entry in os.listdir(system):
            if entry != os.path.basename(ours):
                os.symlink(os.path.join(system, entry), os.path.join(folder, entry))
        os.symlink(ours, os.path.join(folder, os.path.basename(ours)))
        environment[variable] = folder
    return environment


def melt_query(service, environment):
    run = subprocess.run(["melt", "-query", "filter=" + service], capture_output=True,
                         text=True, timeout=60, env=environment)
    # melt writes a scalar that starts with "%" unquoted, which is not YAML.
    text = re.sub(r": (%\S*)$", r': "\1"', run.stdout, flags=re.MULTILINE)
    documents = [d for d in yaml.safe_load_all(text) if d]
    if not documents or "parameters" not in documents[0]:
        sys.exit(f"melt -query filter={service} gave no metadata: {run.stderr.strip()}")
    return documents[0]["parameters"]


def kdenlive_parameters(path):
    lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    check(lint.returncode == 0, f"{path}: xmllint: {lint.stderr.strip()}")
    return ElementTree.parse(path).getroot().findall("parameter")


def number(text):
    return float(text) if text is not None else None


def check_kdenlive_number(where, parameter, melt, factor):
    # Kdenlive shows (and bounds) the stored value times the factor.
    check(parameter.get("type") == "animated", f"{where}: not keyframable")
    check(number(parameter.get("min")) == float(melt["minimum"]) * factor or factor != 1,
          f"{where}: min {parameter.get('min')} is not {melt['minimum']}")
    check(number(parameter.get("factor", "1")) == factor, f"{where}: factor")
    return float(parameter.get("default")) * factor, float(parameter.get("max"))


def check_native_kdenlive(path, properties):
    parameters = kdenlive_parameters(path)
    check([p.get("name") for p in parameters] == [m["identifier"] for m in properties],
          f"{path}: parameter names {[p.get('name') for p in parameters]}")
    for parameter, melt in zip(parameters, properties):
        where = f"{path}: {parameter.get('name')}"
        kind = melt["type"]
        if kind == "color":
            check(parameter.get("type") == "color", f"{where}: not a colour control")
            default = melt["default"]  # YAML reads 0xRRGGBBAA as a number
            default = "0x%08x" % default if isinstance(default, int) else str(default)
            check(parameter.get("default").lower() == default.lower(),
                  f"{where}: default {parameter.get('default')} is not {melt['default']}")
        elif kind == "string":
            # Kdenlive's list stores the choices' numbers, one per word in
            # the words' order, which the service takes for the words.
            check(parameter.get("type") == "list", f"{where}: not a list")
            numbers = parameter.get("paramlist").split(";")
            check(len(numbers) == len(melt["values"]) and all(n.isdigit() for n in numbers),
                  f"{where}: values {parameter.get('paramlist')} are not {melt['values']}")
            titles = parameter.findtext("paramlistdisplay").split(",")
            check(len(titles) == len(melt["values"]), f"{where}: titles {titles}")
            check(parameter.get("default") in numbers and melt["default"] in melt["values"] and
                  numbers.index(parameter.get("default")) ==
                  melt["values"].index(melt["default"]), f"{where}: default")
        else:
            default, maximum = check_kdenlive_number(where, parameter, melt, 1)
            check(default == float(melt["default"]), f"{where}: default {default}")
            check(maximum == float(melt["maximum"]), f"{where}: max {maximum}")
            unit = melt.get("unit", "")
            wanted = {"pixels": " px", "%": "%"}.get(unit, "")
            check(parameter.get("suffix", "") == wanted,
                  f"{where}: suffix {parameter.get('suffix')!r} for unit {unit!r}")
    # Kdenlive keeps one set of keyframe times for all animated parameters.
    animated = [p.get("name") for p in parameters if p.get("type") == "animated"]
    numbers = [m["identifier"] for m in properties if m["type"] in ("float", "integer")]
    check(animated == numbers, f"{path}: animated {animated}, numbers {numbers}")


def check_frei0r_kdenlive(path, properties, frei0r):
    parameters = kdenlive_parameters(path)
    # The mode list sets Mode, which wins over Screen: Screen is not listed.
    frei0r = [melt for melt in frei0r if melt["title"] != "Screen"]
    check(len(parameters) == len(frei0r) == len(properties), f"{path}: parameter count")
    check(ElementTree.parse(path).getroot().get("tag") == "frei0r.innerglow", f"{path}: tag")
    name = ElementTree.parse(path).getroot().findtext("name")
    check("frei0r" in name, f"{path}: name {name!r} does not say frei0r")
    for parameter, melt, native in zip(parameters, frei0r, properties):
        where = f"{path}: {parameter.get('name')}"
        check(parameter.get("name") == melt["title"], f"{where}: frei0r calls it {melt['title']}")
        if native["type"] in ("float", "integer"):
            factor = float(native["maximum"])
            default, maximum = check_kdenlive_number(where, parameter, native, factor)
            check(0 <= float(parameter.get("default")) <= float(melt["maximum"]),
                  f"{where}: default outside frei0r's range")
            check(default == float(native["default"]), f"{where}: default {default}")
            check(maximum == float(native["maximum"]), f"{where}: max {maximum}")
        elif native["type"] == "string" and melt["title"] == "Mode":
            # Mode (n + 1) / 100 is mode number n, in the native list's order.
            values = [float(value) for value in parameter.get("paramlist").split(";")]
            check(values == [(n + 1) / 100 for n in range(len(native["values"]))],
                  f"{where}: values {parameter.get('paramlist')} for {native['values']}")
            default = native["values"].index(native["default"])
            check(float(parameter.get("default")) == (default + 1) / 100, f"{where}: default")
        elif native["type"] == "string":
            check(sorted(parameter.get("paramlist").split(";")) == ["0", "1"],
                  f"{where}: a bool's list is 0 and 1")


def check_tips(effects, folder):
    """Shotcut's tips are Kdenlive's comments, control by control."""
    comments = [p.findtext("comment") for p in
                ElementTree.parse(os.path.join(effects, "innerglow.xml")).getroot().iter("parameter")]
    controls = open(os.path.join(folder, "ui_innerglow.qml")).read()
    tips = re.findall(r"Shotcut.HoverTip \{\s+text: qsTr\('((?:[^'\\]|\\.)*)'\)", controls)
    tips = [re.sub(r"\\(.)", r"\1", tip) for tip in tips]
    check(tips == comments, f"Shotcut's tips {tips} are not Kdenlive's comments {comments}")


def check_shotcut(folder, properties):
    meta = open(os.path.join(folder, "meta_innerglow.qml")).read()
    controls = open(os.path.join(folder, "ui_innerglow.qml")).read()
    check(re.search(r"mlt_service: '([^']*)'", meta).group(1) == "innerglow", "mlt_service")
    check("threads" not in controls, "ui_innerglow.qml sets threads")
    numbers = [m for m in properties if m["type"] in ("float", "integer")]
    simple = re.search(r"simpleProperties: \[([^\]]*)\]", meta).group(1)
    check(re.findall(r"'([^']*)'", simple) == [m["identifier"] for m in numbers],
          f"keyframed properties {simple}")
    for melt in properties:
        identifier = melt["identifier"]
        check(f"filter.set('{identifier}'" in controls, f"controls never set {identifier}")
        if melt in numbers:
            block = re.search(r"property: '%s'\s+isCurve: true\s+minimum: (\S+)\s+maximum: (\S+)"
                              % identifier, meta)
            check(block and float(block.group(1)) == float(melt["minimum"])
                  and float(block.group(2)) == float(melt["maximum"]),
                  f"keyframe range of {identifier}")
            slider = re.search(r"id: %sSlider\s+minimumValue: (\S+)\s+maximumValue: (\S+)"
                               % identifier, controls)
            check(slider and float(slider.group(1)) == float(melt["minimum"])
                  and float(slider.group(2)) == float(melt["maximum"]),
                  f"slider range of {identifier}")
        elif melt["type"] == "string":
            words = re.search(r"property var %sWords: \[([^\]]*)\]" % identifier, controls)
            check(words and re.findall(r"'([^']*)'", words.group(1)) == melt["values"],
                  f"words of {identifier}")
        elif melt["type"] == "color":
            check(f"id: {identifier}Picker" in controls, f"no colour picker for {identifier}")


def main():
    for program, package in (("melt", "melt"), ("xmllint", "libxml2-utils")):
        if shutil.which(program) is None:
            print(f"SKIPPED: {program} is not installed: needs Debian package {package}")
            return 77
    effects, filters = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        environment = scratch_mlt_folders(scratch, *sys.argv[3:7])
        environment["FREI0R_PATH"] = sys.argv[7]
        properties = melt_query("innerglow", environment)
        frei0r = melt_query("frei0r.innerglow", environment)
    check_native_kdenlive(os.path.join(effects, "innerglow.xml"), properties)
    check_frei0r_kdenlive(os.path.join(effects, "frei0r_innerglow.xml"), properties, frei0r)
    check_shotcut(filters, properties)
    check_tips(effects, filters)
    for failure in FAILURES:
        print("FAILED:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())

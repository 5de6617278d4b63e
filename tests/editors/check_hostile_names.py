#!/usr/bin/env python3
"""The build-time programs given a module whose names no file may take as
they are: quotes, markup, a backslash, a newline, "," and ";".

For each case the fixture module declares the names from the environment,
and innerglow_describe (MLT's metadata) and
innerglow_editor_files (Kdenlive's and Shotcut's files) either write files
that read back with every name unchanged, or refuse with one message naming
the text and write nothing. Read back with xmllint and Python's XML parser
(Kdenlive), PyYAML and MLT's own reader (the metadata), qmllint and the
string literals (Shotcut).

A module whose ranges the editors' presets do not fit (NARROW_MODULE) is
refused too.

usage: check_hostile_names.py DESCRIBE EDITOR_FILES FIXTURE_MODULE NARROW_MODULE
Exit status 77 (skipped) without xmllint, qmllint or Python's yaml module,
naming the Debian package.
"""
import ctypes
import ctypes.util
import json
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
IDENTIFIERS = ["color", "blur", "intensity", "type"]


def check(condition, what):
    if not condition:
        FAILURES.append(what)


# name: (Color, Blur, Intensity, Glow Type, the choices), then what each
# program does: None when it writes its files, else a word its message has.
CASES = [
    ("quotes, markup, backslash, newline and ;",
     ("Co\"l<o>r&'\\x", "Blur\nradius", "Intensity: #1", "Glow \"Type\"",
      "Ce;n\"ter|Ed<g>e&'\\"),
     {"yml": None, "editors": None}),
    ("a comma in a choice title",
     ("Color", "Blur", "Intensity", "Glow Type", "Cen,ter|Edge"),
     {"yml": None, "editors": "\",\""}),
    ("a control character in a title",
     ("Color", "Bl\x01ur", "Intensity", "Glow Type", "Center|Edge"),
     {"yml": "control character", "editors": "control character"}),
    ("an empty line in a title",
     ("Color", "Blur\n\nradius", "Intensity", "Glow Type", "Center|Edge"),
     {"yml": "empty line", "editors": None}),
]


def run(command, names):
    environment = dict(os.environ, INNERGLOW_FIXTURE_NAMES="\x1f".join(names))
    return subprocess.run(command, capture_output=True, text=True, env=environment, timeout=60)


def titles_and_words(names):
    choices = names[4].split("|")
    return list(names[:4]), choices, [c.lower() for c in choices]


def mlt_reader():
    """MLT's own YAML reader through libmlt, or None where it is missing."""
    name = ctypes.util.find_library("mlt-7")
    if name is None:
        return None
    mlt = ctypes.CDLL(name)
    mlt.mlt_properties_parse_yaml.restype = ctypes.c_void_p
    mlt.mlt_properties_parse_yaml.argtypes = [ctypes.c_char_p]
    mlt.mlt_properties_get.restype = ctypes.c_char_p
    mlt.mlt_properties_get.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    mlt.mlt_properties_get_data.restype = ctypes.c_void_p
    mlt.mlt_properties_get_data.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
    mlt.mlt_properties_get_data_at.restype = ctypes.c_void_p
    mlt.mlt_properties_get_data_at.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    mlt.mlt_properties_count.argtypes = [ctypes.c_void_p]
    mlt.mlt_properties_get_value.restype = ctypes.c_char_p
    mlt.mlt_properties_get_value.argtypes = [ctypes.c_void_p, ctypes.c_int]

    def read(path):
        root = mlt.mlt_properties_parse_yaml(path.encode())
        parameters = mlt.mlt_properties_get_data(root, b"parameters", None)
        result = []
        for i in range(mlt.mlt_properties_count(parameters)):
            item = mlt.mlt_properties_get_data_at(parameters, i, None)
            get = lambda key: (mlt.mlt_properties_get(item, key) or b"").decode()
            values = mlt.mlt_properties_get_data(item, b"values", None)
            words = [mlt.mlt_properties_get_value(values, j).decode()
                     for j in range(mlt.mlt_properties_count(values))] if values else []
            result.append({"identifier": get(b"identifier"), "title": get(b"title"),
                           "default": get(b"default"), "values": words})
        return result
    return read


def check_metadata(where, path, names, read_with_mlt):
    titles, _, words = titles_and_words(names)
    try:
        documents = {"PyYAML": yaml.safe_load(open(path))["parameters"]}
    except yaml.YAMLError as error:
        check(False, f"{where}: PyYAML: {error}")
        return
    if read_with_mlt:
        documents["MLT"] = read_with_mlt(path)
    for reader, parameters in documents.items():
        by_id = {str(p["identifier"]): p for p in parameters}
        check(list(by_id)[:4] == IDENTIFIERS, f"{where}: {reader} reads {list(by_id)}")
        for identifier, title in zip(IDENTIFIERS, titles):
            got = by_id.get(identifier, {}).get("title")
            check(got == title, f"{where}: {reader} reads {identifier}'s title {got!r}")
        got = [str(v) for v in by_id.get("type", {}).get("values", [])]
        check(got == words, f"{where}: {reader} reads the words {got}")
        got = str(by_id.get("type", {}).get("default"))
        check(got == words[1], f"{where}: {reader} reads the default {got!r}")


def check_kdenlive(where, folder, names):
    titles, choice_titles, _ = titles_and_words(names)
    path = os.path.join(folder, "kdenlive", "effects", "innerglow.xml")
    lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    check(lint.returncode == 0, f"{where}: xmllint: {lint.stderr.strip()}")
    if lint.returncode != 0:
        return
    parameters = {p.get("name"): p for p in ElementTree.parse(path).getroot().iter("parameter")}
    for identifier, title in zip(IDENTIFIERS, titles):
        got = parameters[identifier].findtext("name")
        check(got == title, f"{where}: Kdenlive's {identifier} is titled {got!r}")
    display = parameters["type"].findtext("paramlistdisplay").split(",")
    check(display == choice_titles, f"{where}: Kdenlive lists {display}")
    numbers = parameters["type"].get("paramlist").split(";")
    check(len(numbers) == len(choice_titles), f"{where}: Kdenlive's values {numbers}")
    presets = os.path.join(folder, "innerglow", "kdenlive-presets", "innerglow.json")
    check(all(len(p) == 1 for p in json.load(open(presets))), f"{where}: presets")


QML_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "'": "'", "\\": "\\", '"': '"'}


def qml_literal(text):
    """A QML single-quoted literal's text, its escapes undone."""
    return re.sub(r"\\(u[0-9a-fA-F]{4}|.)",
                  lambda m: chr(int(m.group(1)[1:], 16)) if len(m.group(1)) == 5
                  else QML_ESCAPES.get(m.group(1), m.group(1)), text)


LITERAL = r"'((?:[^'\\\n]|\\.)*)'"


def check_shotcut(where, folder, names):
    titles, choice_titles, words = titles_and_words(names)
    filters = os.path.join(folder, "shotcut", "qml", "filters", "innerglow")
    paths = [os.path.join(filters, f) for f in ("meta_innerglow.qml", "ui_innerglow.qml")]
    lint = subprocess.run(["qmllint"] + paths, capture_output=True, text=True)
    check(lint.returncode == 0 and not lint.stdout.strip() and not lint.stderr.strip(),
          f"{where}: qmllint: {lint.stdout.strip()} {lint.stderr.strip()}")
    controls = open(paths[1]).read()
    labels = [qml_literal(t) for t in
              re.findall(r"Label \{\s+text: qsTr\(" + LITERAL + r"\)", controls)]
    check(labels[1:5] == titles, f"{where}: Shotcut's labels {labels}")
    found = re.search(r"property var typeWords: \[((?:\s*" + LITERAL + r",?)*)\]", controls)
    got = [qml_literal(t) for t in re.findall(LITERAL, found.group(1))] if found else None
    check(got == words, f"{where}: Shotcut's words {got}")
    combo = re.search(r"id: typeCombo\s+implicitWidth: \d+\s+model: \[(.*)\]", controls)
    got = [qml_literal(t) for t in re.findall(LITERAL, combo.group(1))] if combo else None
    check(got == choice_titles, f"{where}: Shotcut's choices {got}")


def check_refused(where, result, word, outputs):
    check(result.returncode == 1, f"{where}: exit {result.returncode}, not 1")
    message = result.stderr.strip()
    check(len(message.splitlines()) == 1 and word in message,
          f"{where}: message {message!r} does not say {word}")
    left = [p for p in outputs if os.path.exists(p)]
    check(not left, f"{where}: refused, yet wrote {left}")


def main():
    for program, package in (("xmllint", "libxml2-utils"), ("qmllint", "qtdeclarative5-dev-tools")):
        if shutil.which(program) is None:
            print(f"SKIPPED: {program} is not installed: needs Debian package {package}")
            return 77
    describe, editor_files, module, narrow = sys.argv[1:5]
    read_with_mlt = mlt_reader()
    if read_with_mlt is None:
        print("note: libmlt-7 is missing, the metadata is read with PyYAML only")
    for name, names, expected in CASES:
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "described.yml")
            result = run([describe, "--module", module, "--yml", "-o", out], names)
            where = f"{name}: innerglow_describe --yml"
            if expected["yml"] is not None:
                check_refused(where, result, expected["yml"], [out])
            else:
                check(result.returncode == 0, f"{where}: exit {result.returncode}: {result.stderr}")
                if result.returncode == 0:
                    check_metadata(where, out, names, read_with_mlt)
            folder = os.path.join(scratch, "share")
            result = run([editor_files, "--module", module, "--out", folder], names)
            where = f"{name}: innerglow_editor_files"
            if expected["editors"] is not None:
                check_refused(where, result, expected["editors"], [folder])
                continue
            check(result.returncode == 0, f"{where}: exit {result.returncode}: {result.stderr}")
            if result.returncode == 0:
                check_kdenlive(where, folder, names)
                check_shotcut(where, folder, names)
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "share")
        result = run([editor_files, "--module", narrow, "--out", folder], CASES[1][1][:4] + ("",))
        check_refused("presets over a narrower module", result, "is outside", [folder])
    for failure in FAILURES:
        print("FAILED:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())

"""The test build's compile commands, one per source file, batches taken apart.

Each unit is (source, flags, directory, first): the flags compile that source alone (without -c, -o
and the dependency-file options, the batch file taken out); `first` says the source leads its
batch or is built on its own, so the test build has already compiled it as it stands.
"""
import json
import os
import re
import shlex

_INCLUDED = re.compile(r'^#include "(.+\.cpp)"$', re.M)


def units(root, build="build/test"):
    with open(os.path.join(root, build, "compile_commands.json")) as f:
        entries = json.load(f)
    for entry in entries:
        file = entry["file"]
        args = shlex.split(entry["command"])
        if os.path.basename(args[0]) == "ccache":
            args = args[1:]
        flags, skip = [], False
        for a in args:
            if skip:
                skip = False
            elif a in ("-o", "-MF", "-MT"):
                skip = True
            elif a not in ("-MD", "-c", file):
                flags.append(a)
        if "/Unity/unity_" in file:
            with open(file) as f:
                sources = _INCLUDED.findall(f.read())
        else:
            sources = [file]
        for index, source in enumerate(sources):
            yield source, flags, entry["directory"], index == 0 or len(sources) < 2


def run_all(checks, jobs, run):
    """Runs `run(item) -> (source, code, text)` over checks on `jobs` threads, printing failures
    and progress; returns the failed sources, relative to the working folder."""
    import concurrent.futures

    root = os.getcwd()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for done, (name, code, text) in enumerate(pool.map(run, checks), 1):
            rel = os.path.relpath(name, root)
            if code != 0 or text.strip():
                print(f"[{done}/{len(checks)}] {rel}", flush=True)
                print(text, end="", flush=True)
            elif done % 50 == 0:
                print(f"[{done}/{len(checks)}]", flush=True)
            if code != 0:
                failed.append(rel)
    return failed


def batches(root, build="build/test"):
    """The sources of every batch of the build, in the order they are included."""
    with open(os.path.join(root, build, "compile_commands.json")) as f:
        entries = json.load(f)
    for entry in entries:
        if "/Unity/unity_" in entry["file"]:
            with open(entry["file"]) as f:
                yield _INCLUDED.findall(f.read())


def static_archives(root, build="build/test"):
    for folder, _, files in os.walk(os.path.join(root, build)):
        for name in files:
            if name.endswith(".a"):
                yield os.path.join(folder, name)

#!/usr/bin/env python3
"""Runs clang-tidy on the project's own translation units, each at most once per content.

A unit found clean is remembered under a key that covers everything that decides clang-tidy's
verdict on it: the tool's version and the flags it is run with, every .clang-tidy file of the
tree, the unit's compile command, and the unit as the preprocessor sees it, with comments and
macro definitions kept (so a NOLINT or an unused macro counts, and every header it reaches is
in it). Unchanged units are then skipped, in any clone. Only clean verdicts are kept: a unit with
findings is checked again each run, so its findings are always shown.

The cache lies beside libcurl's (scripts/curl-static.sh), outside the work tree:
  ${VN_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/vantor-provider-dyn}/clang-tidy/
or in $VN_CLANG_TIDY_CACHE when that is set (an empty folder there gives a cold run). Entries are
empty files named by their key; deleting the folder only costs time.

Usage: clang-tidy-cached.py BUILD_DIR SOURCE_DIR JOBS LOG REGEX
  Checks the units of BUILD_DIR/compile_commands.json whose path below SOURCE_DIR matches REGEX,
  writes clang-tidy's full output to LOG and exits 1 if any unit has findings.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import threading
from pathlib import Path

TIDY = "clang-tidy-19"


def cache_dir() -> Path:
    if os.environ.get("VN_CLANG_TIDY_CACHE"):
        return Path(os.environ["VN_CLANG_TIDY_CACHE"])
    root = os.environ.get("VN_CACHE_DIR") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "vantor-provider-dyn")
    return Path(root) / "clang-tidy"


def tidy_flags(build_dir: Path) -> list[str]:
    return ["-p", str(build_dir), "-quiet"]


def fixed_part(source_dir: Path) -> bytes:
    """What every unit's verdict shares: the tool, its flags, the configuration files and the
    recipe of this script."""
    digest = hashlib.sha256(Path(__file__).read_bytes())
    version = subprocess.run([TIDY, "--version"], check=True, capture_output=True).stdout
    digest.update(version)
    digest.update(" ".join(tidy_flags(Path("BUILD"))).encode())
    configs = subprocess.run(
        ["git", "-C", str(source_dir), "ls-files", "-z", "--", ":(glob)**/.clang-tidy"],
        check=True, capture_output=True).stdout.split(b"\0")
    for name in sorted(c for c in configs if c):
        digest.update(name + b"\0" + (source_dir / name.decode()).read_bytes())
    return digest.digest()


def preprocess_command(entry: dict) -> list[str]:
    """The unit's compile command turned into one that writes its preprocessed text."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c":
            out.append(arg)
    return out + ["-E", "-CC", "-dD", "-o", "-"]


def unit_key(entry: dict, fixed: bytes, source_dir: Path, build_dir: Path) -> str | None:
    """The unit's key, or None when it does not preprocess (clang-tidy then reports why)."""
    # The folders of the clone are named by placeholders, so that clones elsewhere share keys.
    def placeless(data: bytes) -> bytes:
        return data.replace(str(build_dir).encode(), b"<build>").replace(
            str(source_dir).encode(), b"<source>")

    run = subprocess.run(preprocess_command(entry), cwd=entry["directory"], capture_output=True)
    if run.returncode != 0:
        return None
    digest = hashlib.sha256(fixed)
    digest.update(placeless(" ".join(preprocess_command(entry)).encode()) + b"\0")
    digest.update(placeless(entry["file"].encode()) + b"\0")
    digest.update(placeless(run.stdout))
    return digest.hexdigest()


def check(entry: dict, fixed: bytes, source_dir: Path, build_dir: Path) -> tuple[bool, bool, str]:
    """Returns (clean, from the cache, clang-tidy's output) for one unit."""
    key = unit_key(entry, fixed, source_dir, build_dir)
    mark = cache_dir() / key[:2] / key if key else None
    if mark and mark.exists():
        return True, True, ""
    run = subprocess.run([TIDY, *tidy_flags(build_dir), entry["file"]], capture_output=True,
                         text=True)
    if run.returncode == 0 and mark:
        mark.parent.mkdir(parents=True, exist_ok=True)
        partial = mark.with_name(f"{key}.{os.getpid()}.{threading.get_ident()}")
        partial.touch()
        partial.replace(mark)
    return run.returncode == 0, False, run.stdout + run.stderr


def main() -> int:
    if len(sys.argv) != 6:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    build_dir, source_dir = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    jobs, log, pattern = int(sys.argv[3]), Path(sys.argv[4]), re.compile(sys.argv[5])
    entries = json.loads((build_dir / "compile_commands.json").read_text())
    units = sorted(
        (e for e in entries
         if pattern.match(os.path.relpath(e["file"], source_dir)) and
         not os.path.relpath(e["file"], source_dir).startswith("..")),
        key=lambda e: e["file"])
    fixed = fixed_part(source_dir)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(lambda e: check(e, fixed, source_dir, build_dir), units))
    failed = [u["file"] for u, (clean, _, _) in zip(units, results) if not clean]
    cached = sum(1 for _, hit, _ in results if hit)
    with log.open("w") as out:
        for unit, (clean, hit, output) in zip(units, results):
            verdict = "clean (cached)" if hit else "clean" if clean else "findings"
            out.write(f"== {unit['file']}: {verdict}\n{output}")
    print(f"clang-tidy: {len(units)} units, {cached} unchanged since a clean check, "
          f"{len(failed)} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

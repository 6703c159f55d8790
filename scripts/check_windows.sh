#!/usr/bin/env bash
# Windows compile check: every C++ translation unit in git outside simulator/, tests/ and python/
# is compiled for Windows with MinGW-w64 (-fsyntax-only), against the Qt headers, with the
# project's warning flags and -Werror. It catches a POSIX-only call or header and a clash with a
# Windows macro. It does not link and runs nothing (there are no Windows libraries here; the Qt
# headers are Debian's), and as MinGW is GCC, a GCC extension or built-in passes.
#
#   bash scripts/check_windows.sh            every file git knows
#   bash scripts/check_windows.sh FILE ...   only these (while fixing one)
#
# The flags of each file come from a configure-only CMake run (build-windows-check/); a file no
# target builds (a new folder, fuzz/) gets the flags of the file with the most include folders.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install_deps.sh

build="${VL_WINDOWS_CHECK_BUILD_DIR:-build-windows-check}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=ON \
      -DVL_BUILD_APP=ON -DVL_BUILD_PYTHON=OFF -DVL_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log" >&2; exit 1; }
rm -f "$build.configure.log"

if [ $# -gt 0 ]; then
  printf '%s\0' "$@" >"$build/windows-check-files"
else
  # Left out besides the board and the tests: the libFuzzer targets (clang on Linux only) and the
  # two benchmark references that are POSIX by purpose (a raw termios client, a raw socket client).
  git ls-files -z -- '*.cpp' '*.cc' '*.cxx' ':!:simulator/' ':!:tests/' ':!:python/' ':!:fuzz/' \
      ':!:bench/raw_serial_client.cpp' ':!:bench/remote_bench.cpp' >"$build/windows-check-files"
fi

/usr/bin/python3 - "$root" "$build" "${VL_BUILD_JOBS:-$(nproc)}" <<'PY'
import concurrent.futures, json, os, shlex, subprocess, sys

root, build, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
compiler = "x86_64-w64-mingw32-g++-posix"
qt_prefix = "/usr/include/x86_64-linux-gnu/qt6"
linux_mkspec = "/mkspecs/linux-g++"

# Headers of libraries Debian installs straight into /usr/include. The host compiler finds them
# without a flag; MinGW must not see the rest of /usr/include (glibc), so it gets only these.
shim = os.path.join(os.path.abspath(build), "mingw-include")
os.makedirs(shim, exist_ok=True)
for name in ("spdlog", "fmt", "toml++", "benchmark"):
    link = os.path.join(shim, name)
    if not os.path.lexists(link) and os.path.exists("/usr/include/" + name):
        os.symlink("/usr/include/" + name, link)

def flags_of(command):
    """The flags that decide what a file means: defines, include folders, standard, warnings."""
    args = shlex.split(command)[1:]
    out, i = [], 0
    while i < len(args):
        a = args[i]
        if a in ("-I", "-isystem", "-iquote"):
            out += [a, fix_path(args[i + 1])]
            i += 2
            continue
        if a.startswith("-I"):
            out.append("-I" + fix_path(a[2:]))
        elif a.startswith(("-D", "-U", "-std=", "-W")):
            out.append(a)
        elif a.startswith("-f") and not a.startswith(("-fPIC", "-fpic", "-fsanitize", "-fno-sanitize")):
            out.append(a)
        i += 1
    return out

def fix_path(path):
    if path.endswith(linux_mkspec):
        return path[: -len(linux_mkspec)] + "/mkspecs/win32-g++"
    if path.startswith("/usr/include") and not path.startswith(qt_prefix):
        sys.exit(f"check_windows: include folder {path} would expose the host's system headers to MinGW")
    return path

with open(os.path.join(build, "compile_commands.json")) as f:
    database = {}
    for entry in json.load(f):
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        database[path] = flags_of(entry.get("command") or shlex.join(entry["arguments"]))

with open(os.path.join(build, "windows-check-files"), "rb") as f:
    files = [p.decode() for p in f.read().split(b"\0") if p]
if not files:
    sys.exit("check_windows: git lists no translation unit")

fallback = max(database.values(), key=lambda flags: sum(1 for a in flags if a.startswith(("-I", "-isystem"))))

def check(rel):
    path = os.path.realpath(os.path.join(root, rel))
    flags = database.get(path)
    note = ""
    if flags is None:
        flags, note = fallback, " (in no target: the widest flags)"
    cmd = [compiler, "-fsyntax-only", "-Werror", *flags, "-isystem", shim, "-I", os.path.dirname(path), path]
    run = subprocess.run(cmd, capture_output=True, text=True, cwd=root)
    return rel, note, run.returncode, run.stdout + run.stderr

failed = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
    for rel, note, status, output in pool.map(check, sorted(files)):
        if status == 0:
            print(f"  ok      {rel}{note}")
        else:
            failed += 1
            print(f"  FAILED  {rel}{note}\n{output}")
print(f"check_windows: {len(files) - failed} of {len(files)} translation units compile for Windows "
      f"({compiler}, -fsyntax-only)")
sys.exit(1 if failed else 0)
PY

#!/usr/bin/env python3
"""Plans the compile check of a unity build (see compile_check.sh).

Usage: compile_check_batches.py <root> <unity-build-dir> <check-dir> <objects-file>

A unity build compiles the first file of each batch, and every file it keeps
out of the batches, on its own already. The other files of a batch are checked
here with their batch's command and precompiled header, so the check reads the
header the build made instead of making its own. The files of <objects-file>
(the one-file build in <check-dir>, its objects one a line) that the unity
build does not compile are checked with that build's commands. Writes
<check-dir>/batches/build.ninja (one check per file) and prints the
precompiled headers of the one-file build those checks read.
"""
import json
import os
import shlex
import sys

root, unity, check, objects_file = (os.path.abspath(a) for a in sys.argv[1:5])
checker = os.path.join(root, "scripts", "check_cxx.sh")
entries = json.load(open(os.path.join(unity, "compile_commands.json")))

def edge(entry, unit, source):
    """The check of source with the command that compiles unit."""
    args = shlex.split(entry["command"])
    out = os.path.join(check, "batches", os.path.relpath(source, root) + ".o")
    cmd = []
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a == "-o":
            cmd += ["-o", out]
            skip = True
        elif os.path.normpath(os.path.join(entry["directory"], a)) == unit:
            cmd.append(source)
        else:
            cmd.append(a)
    return out, source, args[0], entry["directory"], cmd


covered = set()
checked = set()
batches = []
edges = []
for e in entries:
    src = os.path.normpath(os.path.join(e["directory"], e["file"]))
    if "_autogen" + os.sep in src:
        continue
    covered.add(src)
    name = os.path.basename(src)
    if name.startswith("batch_") and os.path.basename(os.path.dirname(src)).startswith("unity_"):
        batches.append((e, src))
    else:
        checked.add(src)

# The first file of a batch, and a file compiled alone, are compiled on their
# own by the build itself.
for e, src in batches:
    for line in open(src):
        if line.startswith("#include \"") and "_autogen/" not in line:
            first = os.path.normpath(os.path.join(os.path.dirname(src), line.split('"')[1]))
            covered.add(first)
            checked.add(first)
            break

for e, src in batches:
    members = []
    for line in open(src):
        if line.startswith("#include \""):
            inc = line.split('"')[1]
            if "_autogen/" not in inc:
                members.append(os.path.normpath(os.path.join(os.path.dirname(src), inc)))
    covered.update(members)
    for i, member in enumerate(members):
        # A file in two targets' batches is checked once.
        if i == 0 or member in checked:
            continue
        checked.add(member)
        edges.append(edge(e, src, member))

# The rest: files of the one-file build the unity build does not compile (the
# benchmarks), checked with that build's commands. Object paths follow CMake's
# <folder>/CMakeFiles/<target>.dir/<source>.o.
own = {}
for e in json.load(open(os.path.join(check, "compile_commands.json"))):
    args = shlex.split(e["command"])
    if "-o" in args:
        own[args[args.index("-o") + 1]] = e
headers = set()
for obj in open(objects_file).read().split():
    folder, _, rest = obj.partition("/CMakeFiles/") if "/CMakeFiles/" in obj else ("", "", obj.partition("CMakeFiles/")[2])
    src = os.path.normpath(os.path.join(root, folder, rest.split("/", 1)[1][: -len(".o")].replace("__", "..")))
    if src in covered or src in checked or obj not in own:
        continue
    checked.add(src)
    e = own[obj]
    edges.append(edge(e, os.path.normpath(os.path.join(e["directory"], e["file"])), src))
    args = shlex.split(e["command"])
    for i, a in enumerate(args[:-1]):
        if a == "-include" and args[i + 1].endswith("cmake_pch.hxx"):
            headers.add(os.path.relpath(args[i + 1] + ".gch", check))

def esc(path):
    return path.replace("$", "$$").replace(" ", "$ ").replace(":", "$:")

os.makedirs(os.path.join(check, "batches"), exist_ok=True)
with open(os.path.join(check, "batches", "build.ninja"), "w") as f:
    f.write("ninja_required_version = 1.5\n")
    f.write("launcher = %s\n" % os.environ.get("VYK_CHECK_LAUNCHER", ""))
    f.write("rule check\n  command = cd $dir && VYK_CHECK_CXX=$cxx $launcher $checker $args -MD -MF $out.d\n"
            "  depfile = $out.d\n  deps = gcc\n  description = Checking $in\n")
    for out, member, cxx, directory, cmd in edges:
        f.write("build %s: check %s\n" % (esc(out), esc(member)))
        f.write("  dir = %s\n  cxx = %s\n  checker = %s\n" % (shlex.quote(directory), shlex.quote(cxx), shlex.quote(checker)))
        f.write("  args = %s\n" % " ".join(shlex.quote(a).replace("$", "$$") for a in cmd))
    f.write("build all: phony %s\ndefault all\n" % " ".join(esc(o) for o, *_ in edges))

# The precompiled headers those commands read, made in the one-file build.
for h in sorted(headers):
    print(h)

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

With VYK_CHECK_CLANG naming a clang compiler, these files are checked by it
instead, against precompiled headers of its own made from the same headers
(the one-file build then makes none): its -fpch-instantiate-templates
instantiates their templates once in the header, where GCC instantiates them
again in every checked file (most of a small file's check). The check is
about includes: both compilers read the same standard library and Qt headers,
and GCC compiles every file in the build. Sanitizer, optimisation and debug
options play no part in a check and are left out.
"""
import json
import os
import shlex
import subprocess
import sys

root, unity, check, objects_file = (os.path.abspath(a) for a in sys.argv[1:5])


def split(command, cache={}):
    """A compile command's words (shlex took 2 to 3 s for a build's
    commands; a command without quotes or escapes is split on spaces)."""
    if command not in cache:
        plain = not any(c in command for c in "\"'\\$`")
        cache[command] = command.split() if plain else shlex.split(command)
    return list(cache[command])


checker = os.path.join(root, "scripts", "check_cxx.sh")
entries = json.load(open(os.path.join(unity, "compile_commands.json")))

clang = os.environ.get("VYK_CHECK_CLANG", "")
clang_pchs = {}  # the build's cmake_pch.hxx -> (clang header, its command)


def for_clang(args):
    """A GCC command of the build as clang's check command, its precompiled
    header (given with -include) replaced by clang's own."""
    out = []
    skip = False
    for i, a in enumerate(args):
        if skip:
            skip = False
            continue
        if a.startswith(("-fsanitize", "-fno-sanitize", "--param=", "-g", "-O")) or a in (
                "-fpch-preprocess", "-Winvalid-pch", "-Wno-subobject-linkage", "-fno-omit-frame-pointer"):
            continue
        if a == "-include" and i + 1 < len(args) and args[i + 1].endswith("cmake_pch.hxx"):
            out += ["-include-pch", clang_pch(args[i + 1])]
            skip = True
            continue
        out.append(a)
    return out + ["-w"]


def clang_pch(header):
    if header not in clang_pchs:
        pch = os.path.join(check, "batches", "pch", "%d.pch" % len(clang_pchs))
        clang_pchs[header] = (pch, None)
    return clang_pchs[header][0]


def edge(entry, unit, source):
    """The check of source with the command that compiles unit."""
    args = split(entry["command"])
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
    if clang:
        return out, source, clang, entry["directory"], for_clang(cmd)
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
    args = split(e["command"])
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
    args = split(e["command"])
    for i, a in enumerate(args[:-1]):
        if a == "-include" and args[i + 1].endswith("cmake_pch.hxx") and not clang:
            headers.add(os.path.relpath(args[i + 1] + ".gch", check))

def esc(path):
    return path.replace("$", "$$").replace(" ", "$ ").replace(":", "$:")

# Clang's precompiled headers, made with the command of the build's own.
for e in entries + list(own.values()):
    args = split(e["command"])
    for i, a in enumerate(args[:-1]):
        if a == "-include" and args[i + 1] in clang_pchs and "-x" in args:
            pch = clang_pchs[args[i + 1]][0]
            cmd = [x for x in for_clang(args[1:]) if x not in ("-c",)]
            # The header itself instead of the empty unit CMake compiles it with.
            cmd = cmd[: cmd.index("-include-pch")] + cmd[cmd.index("-include-pch") + 2:]
            o = cmd.index("-o")
            cmd = cmd[:o] + cmd[o + 2:]
            cmd = [c for c in cmd if os.path.normpath(os.path.join(e["directory"], c)) !=
                   os.path.normpath(os.path.join(e["directory"], e["file"]))]
            cmd += [args[i + 1], "-fpch-instantiate-templates", "-Xclang", "-fno-pch-timestamp", "-o", pch]
            clang_pchs[args[i + 1]] = (pch, (e["directory"], cmd))
missing = [h for h, (_, c) in clang_pchs.items() if c is None]
if missing:
    sys.exit("compile check: no command makes the precompiled header %s" % missing[0])


# Files whose first own include is the same header (a suite's fixture) are
# checked against a header precompiled once for them, chained to the common
# one, instead of each parsing it again. Only the first include: what comes
# before it in the file is system headers, which never rely on ours, so the
# file still sees what it sees on its own, in the same order, and a file that
# misses an include still fails. The group's header is checked on its own too.
def first_include(source, directory, cmd):
    paths = [os.path.dirname(source)] + [os.path.normpath(os.path.join(directory, a[2:]))
                                          for a in cmd if a.startswith("-I")]
    for line in open(source, encoding="utf-8", errors="replace"):
        text = line.strip()
        if text.startswith("#") and text[1:].lstrip().startswith("include"):
            if '"' not in text:
                continue
            name = text.split('"')[1]
            for p in paths:
                if os.path.isfile(os.path.join(p, name)):
                    return os.path.normpath(os.path.join(p, name))
            return None
    return None


def without_unit(out, source, cmd):
    rest = []
    skip = False
    for a in cmd:
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        elif a != "-c" and a != source:
            rest.append(a)
    return rest


group_pchs = {}  # (directory, common args, header) -> (pch, base pch, members)
if clang:
    members = {}
    for index, (out, source, cxx, directory, cmd) in enumerate(edges):
        if "-include-pch" not in cmd:
            continue
        header = first_include(source, directory, cmd)
        if header:
            key = (directory, tuple(without_unit(out, source, cmd)), header)
            members.setdefault(key, []).append(index)
    for key, indexes in members.items():
        if len(indexes) < 2:
            continue
        directory, common, header = key
        pch = os.path.join(check, "batches", "pch", "group_%d.pch" % len(group_pchs))
        base = common[common.index("-include-pch") + 1]
        group_pchs[key] = (pch, base, indexes)
        for i in indexes:
            out, source, cxx, d, cmd = edges[i]
            cmd = list(cmd)
            cmd[cmd.index("-include-pch") + 1] = pch
            edges[i] = (out, source, cxx, d, cmd)

os.makedirs(os.path.join(check, "batches", "pch"), exist_ok=True)
with open(os.path.join(check, "batches", "build.ninja"), "w") as f:
    f.write("ninja_required_version = 1.5\n")
    f.write("launcher = %s\n" % os.environ.get("VYK_CHECK_LAUNCHER", ""))
    f.write("rule check\n  command = cd $dir && $env VYK_CHECK_CXX=$cxx $launcher $checker $args -MD -MF $out.d\n"
            "  depfile = $out.d\n  deps = gcc\n  description = Checking $in\n")
    f.write("rule pch\n  command = cd $dir && $args -MD -MF $out.d\n"
            "  depfile = $out.d\n  deps = gcc\n  description = Precompiling $in for the check\n")
    # The compiler cache tells clang's checks apart by its version.
    clang_env = ""
    if clang:
        version = subprocess.run([clang, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
        clang_env = "CCACHE_COMPILERTYPE=clang CCACHE_COMPILERCHECK=%s" % shlex.quote(
            "string:%s-%s" % (version, os.environ.get("VYK_CHECK_SUM", "")))
    pch_of = {}
    for header, (pch, (directory, cmd)) in clang_pchs.items():
        f.write("build %s: pch %s\n" % (esc(pch), esc(header)))
        f.write("  dir = %s\n" % shlex.quote(directory))
        f.write("  args = %s\n" % " ".join(shlex.quote(a).replace("$", "$$") for a in [clang] + cmd))
    for (directory, common, header), (pch, base, _) in group_pchs.items():
        f.write("build %s: pch %s | %s\n" % (esc(pch), esc(header), esc(base)))
        f.write("  dir = %s\n" % shlex.quote(directory))
        cmd = [clang] + list(common) + ["-x", "c++-header", header, "-fpch-instantiate-templates",
                                        "-Xclang", "-fno-pch-timestamp", "-o", pch]
        f.write("  args = %s\n" % " ".join(shlex.quote(a).replace("$", "$$") for a in cmd))
    for out, member, cxx, directory, cmd in edges:
        deps = ""
        env = ""
        if "-include-pch" in cmd:
            deps = " | " + esc(cmd[cmd.index("-include-pch") + 1])
            env = clang_env
        f.write("build %s: check %s%s\n" % (esc(out), esc(member), deps))
        f.write("  env = %s\n" % env.replace("$", "$$"))
        f.write("  dir = %s\n  cxx = %s\n  checker = %s\n" % (shlex.quote(directory), shlex.quote(cxx), shlex.quote(checker)))
        f.write("  args = %s\n" % " ".join(shlex.quote(a).replace("$", "$$") for a in cmd))
    f.write("build all: phony %s\ndefault all\n" % " ".join(esc(o) for o, *_ in edges))

# The precompiled headers those commands read, made in the one-file build.
for h in sorted(headers):
    print(h)

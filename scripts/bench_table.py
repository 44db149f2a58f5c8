#!/usr/bin/env python3
"""The benchmarks' one table: path, ours, raw, ratio, longest UI pause, at
each size. Reads the JSON files scripts/bench.sh wrote, one folder per size
(<results>/<size>/<program>.json).

A benchmark of the program's path names its raw side in its label
("raw=BM_Name", from bench::pairWithRaw); the raw side with the same
arguments is taken when there is one, else the first of that name; a
benchmark that ran its raw side beside it, in the same moments (its counters
`oursBesideMs` and `rawBesideMs`), shows those two sums instead. Every
benchmark has a row, except a raw side named by another (it shows in that
row's raw column). "cpu/idle" is the UI thread's own CPU inside its longest
pause (`maxUiPauseCpuMs`) and the longest gap of an idle loop run beside it
(`idleLoopMaxPauseMs`), where the benchmark reports them: a long pause with
little CPU and a long idle gap is the loaded machine, not the program.

  bench_table.py [--markdown] <results> [size...]

--markdown prints the table as Markdown. After the table come the rows past
a goal at each size (a UI pause over one 16 ms frame, a ratio over 2x), the
program's paths apart from the ways kept to compare with (their names say
so: _InPlace, ...; VYK_BENCH_OLD_WAYS, a regular expression, gives others)
and from the raw sides and idle loops shown on rows of their own, then the
benchmarks that failed or were skipped, with their message.
"""
import json
import os
import re
import sys

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
OLD_WAYS = os.environ.get("VYK_BENCH_OLD_WAYS",
                          "InPlace|Before|LikeScan|DefaultCache|DirectQtJson|ExportStoreMap|Unprepared")
NOT_A_PATH = "Raw|IdleLoop"


def base_and_args(name):
    # "BM_X/5000/iterations:5/real_time" -> ("BM_X", "5000")
    parts = name.split("/")
    args = [p for p in parts[1:] if not re.match(r"^(iterations|real_time|repeats|threads|min_time)", p)]
    return parts[0], "/".join(args)


def read_json(path):
    """The file's JSON and whether it was whole. A program stopped by a time
    limit leaves its file cut after the last benchmark it finished: that
    part is read, closed by hand."""
    with open(path) as f:
        text = f.read()
    try:
        return json.loads(text), True
    except ValueError:
        pass
    end = text.rfind("}")
    while end > 0:
        try:
            return json.loads(text[:end + 1] + "]}"), False
        except ValueError:
            end = text.rfind("}", 0, end)
    raise ValueError(f"{path}: no benchmark finished")


def load(path, errors=None):
    data, whole = read_json(path)
    if not whole and errors is not None:
        errors.append("stopped before the end (time limit): the rows after the last one shown are missing")
    rows = {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred") and errors is not None:
            errors.append(f"{b['name']}: {b.get('error_message', '')}")
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        base, args = base_and_args(b["name"])
        ms = b["real_time"] * UNIT_MS.get(b.get("time_unit", "ns"), 1e-6)
        rows[(base, args)] = {"ms": ms, "label": b.get("label", ""), "pause": b.get("maxUiPauseMs"),
                              "cpu": b.get("maxUiPauseCpuMs"), "idle": b.get("idleLoopMaxPauseMs"),
                              "beside": (b["oursBesideMs"], b["rawBesideMs"])
                              if b.get("oursBesideMs") and b.get("rawBesideMs") else None}
    return rows


def fmt_ms(v):
    if v is None:
        return "-"
    return f"{v:.3f}" if v < 1 else f"{v:.1f}" if v < 1000 else f"{v:.0f}"


def main():
    argv = sys.argv[1:]
    markdown = "--markdown" in argv
    argv = [a for a in argv if a != "--markdown"]
    results = argv[0]
    sizes = argv[1:] or sorted(os.listdir(results))
    table = {}  # (program, path) -> {size: (ours, raw, pause)}
    order = []
    failed = {}  # size -> ["program: benchmark: message"]
    for size in sizes:
        folder = os.path.join(results, size)
        if not os.path.isdir(folder):
            continue
        for file in sorted(os.listdir(folder)):
            if not file.endswith(".json"):
                continue
            program = file[:-5]
            errors = []
            try:
                rows = load(os.path.join(folder, file), errors)
            except (OSError, ValueError):
                failed.setdefault(size, []).append(f"{program}: no readable results (the program stopped)")
                continue
            failed.setdefault(size, []).extend(f"{program}: {e}" for e in errors)
            named_raw = {base_and_args(r["label"][4:])[0] for r in rows.values() if r["label"].startswith("raw=")}
            for (base, args), row in rows.items():
                label = row["label"]
                raw_name = label[4:] if label.startswith("raw=") else None
                if raw_name is None and base in named_raw:
                    continue
                raw = None
                ours = row["ms"]
                if row["beside"]:
                    # Its raw side ran beside it, in the same moments: those two sums.
                    ours, raw = row["beside"]
                elif raw_name:
                    rbase, rargs = base_and_args(raw_name)
                    hit = rows.get((rbase, rargs or args)) or next(
                        (r for (b, _), r in rows.items() if b == rbase), None)
                    raw = hit["ms"] if hit else None
                path = base + (f"/{args}" if args else "")
                key = (program, path)
                if key not in table:
                    table[key] = {}
                    order.append(key)
                table[key][size] = (ours, raw, row["pause"], row["cpu"], row["idle"])
    head = ["path"]
    for size in sizes:
        head += [f"ours ms ({size})", "raw ms", "ratio", "maxUiPauseMs", "cpu/idle"]
    lines = [head]
    for key in order:
        line = [f"{key[0]}: {key[1]}"]
        for size in sizes:
            ours, raw, pause, cpu, idle = table[key].get(size, (None, None, None, None, None))
            ratio = f"{ours / raw:.2f}x" if ours is not None and raw else "-"
            beside = "-" if cpu is None and idle is None else f"{fmt_ms(cpu)}/{fmt_ms(idle)}"
            line += [fmt_ms(ours), fmt_ms(raw), ratio, fmt_ms(pause), beside]
        lines.append(line)
    if markdown:
        for n, l in enumerate(lines):
            print("| " + " | ".join(c.replace("|", "\\|") for c in l) + " |")
            if n == 0:
                print("|" + "|".join("---" if i == 0 else "---:" for i in range(len(l))) + "|")
    else:
        widths = [max(len(l[i]) for l in lines) for i in range(len(head))]
        for n, l in enumerate(lines):
            print("  ".join(c.ljust(widths[i]) if i == 0 else c.rjust(widths[i]) for i, c in enumerate(l)))
            if n == 0:
                print("  ".join("-" * w for w in widths))
    def kind(key):
        name = key[1].split("/")[0]
        if re.search(NOT_A_PATH, name):
            return "raw"
        return "old" if OLD_WAYS and re.search(OLD_WAYS, name) else "path"

    def listed(rows, unit):
        return ", ".join(f"{k[0]}: {k[1]} ({v:.{2 if unit == 'x' else 1}f}{unit})" for k, v in rows) or "none"

    for size in sizes:
        slow = [(key, v[2]) for key in order for v in [table[key].get(size)] if v and v[2] is not None and v[2] > 16]
        far = [(key, v[0] / v[1]) for key in order for v in [table[key].get(size)] if v and v[1] and v[0] / v[1] > 2]
        print()
        print(f"{size}: maxUiPauseMs over 16 ms: " + listed([r for r in slow if kind(r[0]) == "path"], ""))
        print(f"{size}: ratio over 2x: " + listed([r for r in far if kind(r[0]) == "path"], "x"))
        print(f"{size}: the ways kept to compare with, over 16 ms: " + listed([r for r in slow if kind(r[0]) == "old"], "")
              + "; over 2x: " + listed([r for r in far if kind(r[0]) == "old"], "x"))
        if any(kind(r[0]) == "raw" for r in slow + far):
            print(f"{size}: raw sides and idle loops over a goal (the machine's): "
                  + listed([r for r in slow if kind(r[0]) == "raw"], "") + "; "
                  + listed([r for r in far if kind(r[0]) == "raw"], "x"))
        if failed.get(size):
            print(f"{size}: failed or skipped: " + "; ".join(failed[size]))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# The start-up figures of gui_bench.sh: reads lines "PROGRAM LANG STEP MS"
# (the times of one start each: "shown" and "png" seen from outside, the
# other steps from the program's start-up trace) and prints, per program and
# language, the medians of the two times, and for each language where the
# time went: each step's median start and median length over the runs.
#
#   python3 bench/start_split.py FILE
import statistics
import sys
from collections import defaultdict

# The steps of the start-up trace, each named by what ends with it. The UI
# thread's and the helper thread's are listed apart: the helper works while
# the UI thread opens the window.
UI_THREAD = {
    "main": "process start, libraries, static data",
    "glfw-init": "GLFW: X connection, input method",
    "context": "window and its OpenGL context",
    "joined": "waiting for the helper thread",
    "layout": "hidden layout frames",
    "gl-objects": "renderer: shaders, font texture",
    "first-swap": "first frame drawn and on screen",
    "png-written": "its picture written",
}
HELPER = {
    "icon": "window icon",
    "fonts-found": "fontconfig: the system fonts found",
    "state": "app state: settings, languages, folder",
    "atlas": "font atlas",
}


def median(values):
    return statistics.median(values) if values else None


def main():
    runs = defaultdict(list)  # (program, lang) -> [ {step: ms} ]
    current = {}
    for line in open(sys.argv[1]):
        program, lang, step, ms = line.split()
        key = (program, lang)
        # "shown" opens the lines of a start.
        if step == "shown":
            current[key] = {"exec": 0.0}
            runs[key].append(current[key])
        current[key][step] = float(ms)
    programs = list(dict.fromkeys(p for p, _ in runs))
    langs = list(dict.fromkeys(l for _, l in runs))
    for program in programs:
        if len(programs) > 1:
            print(f"  {program}:")
        for lang in langs:
            rs = runs.get((program, lang), [])
            shown = sorted(r["shown"] for r in rs)
            png = sorted(r["png"] for r in rs)
            print(f"    {lang}: on screen {median(shown):.0f} ({' '.join(f'{v:.0f}' for v in shown)}); "
                  f"PNG {median(png):.0f} ({' '.join(f'{v:.0f}' for v in png)})")
    for program in programs:
        for lang in langs:
            rs = runs.get((program, lang), [])
            if not rs or not any("main" in r for r in rs):
                continue
            print(f"  split, {program + ' ' if len(programs) > 1 else ''}{lang} (ms: median time from the start, "
                  f"median length of the step):")
            for title, steps, first in (("UI thread", UI_THREAD, "exec"), ("helper thread, meanwhile", HELPER, "main")):
                print(f"    {title}:")
                # In the order the steps were reached; each step runs from the one before.
                reached = [s for s in steps if any(s in r for r in rs)]
                reached.sort(key=lambda s: median([r[s] for r in rs if s in r]))
                before = first
                for step in reached:
                    at = median([r[step] for r in rs if step in r])
                    length = median([r[step] - r[before] for r in rs if step in r and before in r])
                    print(f"      {steps[step]:40s} {at:6.0f} {length:6.0f}")
                    before = step


main()

"""The answers of build/bench/gui_probe between two moments.

The probe writes a line per question, "<ms since the epoch> <latency ms>", or
"<ms since the epoch> fail <ms it waited>" when no answer came. read(path, start, end)
gives, for the questions asked in [start, end], the latencies of those answered and the
waits of those that got no answer (a GUI thread that did not answer for at least that
long).
"""


def read(path, start, end):
    lat, failed = [], []
    for line in open(path):
        parts = line.split()
        if len(parts) < 2 or not parts[0].isdigit() or not (start <= int(parts[0]) <= end):
            continue
        if parts[1] == "fail":
            failed.append(int(parts[2]) if len(parts) > 2 and parts[2].isdigit() else 0)
        elif parts[1].isdigit():
            lat.append(int(parts[1]))
    return lat, failed


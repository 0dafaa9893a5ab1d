"""The answers of build/bench/gui_probe between two moments.

The probe writes a line per question, "<ms since the epoch> <latency ms>" or
"<ms since the epoch> fail"; read(path, start, end) gives the latencies asked in
[start, end] and the number of questions that got no answer.
"""


def read(path, start, end):
    lat, failed = [], 0
    for line in open(path):
        parts = line.split()
        if len(parts) != 2 or not (start <= int(parts[0]) <= end):
            continue
        if parts[1] == "fail":
            failed += 1
        else:
            lat.append(int(parts[1]))
    return lat, failed

"""The record of done migrations in a profile's settings file, as the benches read it.

The program keeps the record under "migrations" as a map of names to booleans, which the
settings file holds as an escaped "@Variant(...)" of Qt's data stream. done(path) gives
the names marked done; the data migrations' names are DATA.
"""
import struct

DATA = (
    "2023-11-07-ids-and-digests", "2023-12-04-pinyin", "2024-01-19-lists-titles-apps",
    "2024-02-23-data-to-files", "2024-02-23-fcp-plugin", "2024-11-11-storage-size",
    "2025-02-05-metadata",
)


def _unescape(text):
    out, i = bytearray(), 0
    simple = {"a": 7, "b": 8, "f": 12, "n": 10, "r": 13, "t": 9, "v": 11}
    while i < len(text):
        c = text[i]
        i += 1
        if c != "\\":
            out.append(ord(c))
            continue
        e = text[i]
        i += 1
        if e in simple:
            out.append(simple[e])
        elif e == "x":
            j = i
            while j < len(text) and text[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(text[i:j], 16))
            i = j
        elif e in "01234567":
            j = i
            while j < len(text) and j < i + 2 and text[j] in "01234567":
                j += 1
            out.append(int(text[i - 1:j], 8))
            i = j
        else:
            out.append(ord(e))
    return bytes(out)


def done(path):
    value = None
    for line in open(path, encoding="utf-8", errors="replace"):
        if line.startswith("migrations="):
            value = line.split("=", 1)[1].strip()
    if not value:
        return set()
    value = value.strip('"')
    if not value.startswith("@Variant(") or not value.endswith(")"):
        return set()
    data, names = _unescape(value[len("@Variant("):-1]), set()
    pos = 4  # the map's type id
    (count,) = struct.unpack_from(">I", data, pos)
    pos += 4
    for _ in range(count):
        (size,) = struct.unpack_from(">I", data, pos)
        pos += 4
        name = data[pos:pos + size].decode("utf-16-be")
        pos += size
        (kind,) = struct.unpack_from(">I", data, pos)
        pos += 4  # its type id
        if kind == 1:  # a boolean
            if data[pos]:
                names.add(name)
            pos += 1
        else:
            return names  # not a record the program wrote
    return names

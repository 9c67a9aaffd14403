#!/usr/bin/env python3
"""The named RT_RCDATA resources of a PE32 executable, read with a PE walk of
our own, and damaged copies of the executable for the start-up tests.

  pe_resources.py list EXE              name, file offset and size of each
  pe_resources.py rename EXE OUT NAME   OUT: NAME renamed (its first letter changed)
  pe_resources.py empty EXE OUT NAME    OUT: NAME's size set to 0
"""
import struct
import sys

RT_RCDATA = 10


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def rcdata(data):
    """[(name, name offset, data entry offset, data file offset, size)] in directory order."""
    pe = u32(data, 0x3C)
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0" or u16(data, pe + 24) != 0x10B:
        raise SystemExit("not a PE32 executable")
    sections, optional = u16(data, pe + 6), u16(data, pe + 20)
    table = pe + 24 + optional
    for s in range(sections):
        header = table + 40 * s
        if data[header:header + 8].rstrip(b"\0") == b".rsrc":
            rva, raw = u32(data, header + 12), u32(data, header + 20)
            break
    else:
        raise SystemExit("no .rsrc section")

    def entries(directory):
        count = u16(data, raw + directory + 12) + u16(data, raw + directory + 14)
        return [(u32(data, raw + directory + 16 + 8 * i), u32(data, raw + directory + 20 + 8 * i))
                for i in range(count)]

    found = []
    for type_name, type_offset in entries(0):
        if type_name != RT_RCDATA:
            continue
        for name, offset in entries(type_offset & 0x7FFFFFFF):
            if not name & 0x80000000:
                continue
            at = raw + (name & 0x7FFFFFFF)
            text = data[at + 2:at + 2 + 2 * u16(data, at)].decode("utf-16-le")
            language = entries(offset & 0x7FFFFFFF)[0][1]
            entry = raw + language
            found.append((text, at, entry, u32(data, entry) - rva + raw, u32(data, entry + 4)))
    return found


def find(data, name):
    for resource in rcdata(data):
        if resource[0] == name:
            return resource
    raise SystemExit(f"no RT_RCDATA resource named {name}")


def main(argv):
    data = bytearray(open(argv[2], "rb").read())
    if argv[1] == "list":
        for name, _, _, offset, size in rcdata(data):
            print(name, offset, size)
        return
    resource = find(data, argv[4])
    if argv[1] == "rename":
        data[resource[1] + 2] ^= 0x01
    elif argv[1] == "empty":
        struct.pack_into("<I", data, resource[2] + 4, 0)
    else:
        raise SystemExit(__doc__)
    open(argv[3], "wb").write(data)


if __name__ == "__main__":
    main(sys.argv)

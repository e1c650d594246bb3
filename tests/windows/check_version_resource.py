"""The DLL's VERSIONINFO resource: its fixed file and product versions and its
product name, version and description strings, as Windows reads them.

Usage: check_version_resource.py DLL VERSION
"""

import struct
import sys

FIXED_SIGNATURE = struct.pack("<I", 0xFEEF04BD)
STRINGS = {"ProductName": "Tensimo for OBS Studio", "ProductVersion": None, "FileVersion": None,
           "FileDescription": "Tensimo: bench power supply readings as an OBS Studio source"}


def string_value(image, key):
    """The value after KEY in a String block: key, NUL, padding to 4 bytes, value, NUL."""
    encoded = (key + "\0").encode("utf-16-le")
    at = image.find(encoded)
    if at < 0:
        return None
    at += len(encoded)
    at += -at % 4
    end = at
    while image[end:end + 2] != b"\0\0":
        end += 2
    return image[at:end].decode("utf-16-le")


def main(path, version):
    with open(path, "rb") as dll:
        image = dll.read()
    problems = []
    at = image.find(FIXED_SIGNATURE)
    if at < 0:
        problems.append("no VS_FIXEDFILEINFO")
    else:
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", image, at + 8)
        expected = [int(part) for part in version.split(".")] + [0]

        def parts(ms, ls):
            return [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]

        for name, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
            if parts(ms, ls) != expected:
                problems.append(f"fixed {name} version {parts(ms, ls)}, expected {expected}")
    for key, expected in STRINGS.items():
        value = string_value(image, key)
        if value != (expected or version):
            problems.append(f"{key} is {value!r}, expected {expected or version!r}")
    for problem in problems:
        print("FAIL:", problem)
    if not problems:
        print(f"version resource: {version}, {STRINGS['ProductName']}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))

#!/usr/bin/env python3
"""Compiles the executable's resource script with windres and checks what came out.

The compiled .res is parsed here rather than trusted: the icon group must hold
the application icon's six PNG images in order, the version block must carry
the product's strings and numbers with one neutral Unicode translation, and the
manifest must be the shipped file, declaring the Common Controls dependency.
"""

import argparse
import pathlib
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
APPLICATION_ICON_ID = 32512
ICON_SIZES = [32, 16, 24, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
EXPECTED_STRINGS = {
    "CompanyName": "Korvessa",
    "FileDescription": "korvessa-desktop",
    "FileVersion": "4.1.11",
    "ProductName": "korvessa-desktop",
    "ProductVersion": "4.1.11",
}
ASSEMBLY_NS = "{urn:schemas-microsoft-com:asm.v1}"
COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "processorArchitecture": "*",
    "publicKeyToken": "6595b64144ccf1df",
    "language": "*",
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def align4(offset):
    return (offset + 3) & ~3


def read_name(data, offset):
    """A resource type or name: 0xFFFF followed by an id, or a UTF-16 string."""
    (first,) = struct.unpack_from("<H", data, offset)
    if first == 0xFFFF:
        (ident,) = struct.unpack_from("<H", data, offset + 2)
        return ident, offset + 4
    end = offset
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def parse_res(data):
    """Every resource of a .res file as {(type, name): (language, bytes)}."""
    resources = {}
    offset = 0
    while offset < len(data):
        data_size, header_size = struct.unpack_from("<II", data, offset)
        kind, after = read_name(data, offset + 8)
        name, after = read_name(data, after)
        after = align4(after)
        _, _, language = struct.unpack_from("<IHH", data, after)
        body_start = offset + header_size
        if data_size:  # the leading empty entry only marks a 32-bit .res file
            check((kind, name) not in resources, f"resource {kind}/{name} appears twice")
            resources[(kind, name)] = (language, data[body_start : body_start + data_size])
        offset = align4(body_start + data_size)
    return resources


def parse_ico(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert reserved == 0 and kind == 1, "icons/icon.ico is not an icon file"
    images = []
    for index in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        images.append((width or 256, height or 256, bits, data[offset : offset + size]))
    return images


def check_icon_group(resources, ico_images):
    group = resources.get((RT_GROUP_ICON, APPLICATION_ICON_ID))
    if not check(group is not None, f"no icon group with id {APPLICATION_ICON_ID}"):
        return
    data = group[1]
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    check(reserved == 0 and kind == 1, "icon group header is wrong")
    check(count == len(ICON_SIZES), f"icon group holds {count} images, not {len(ICON_SIZES)}")
    sizes = []
    for index in range(count):
        width, height, _, _, _, bits, size, ident = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * index)
        sizes.append(width or 256)
        check(width == height, f"icon image {index} is not square")
        check(bits == 32, f"icon image {index} has {bits} bits per pixel")
        image = resources.get((RT_ICON, ident))
        if check(image is not None, f"icon image {index} (id {ident}) is missing"):
            pixels = image[1]
            check(len(pixels) == size, f"icon image {index}: group says {size} bytes, image has {len(pixels)}")
            check(pixels.startswith(PNG_SIGNATURE), f"icon image {index} is not PNG-coded")
            check(index < len(ico_images) and pixels == ico_images[index][3],
                  f"icon image {index} differs from icons/icon.ico")
    check(sizes == ICON_SIZES, f"icon group sizes are {sizes}, not {ICON_SIZES}")


def parse_version_node(data, offset):
    """One node of a version block: (key, value bytes, value type, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while struct.unpack_from("<H", data, key_end)[0] != 0:
        key_end += 2
    key = data[offset + 6 : key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[value_start : value_start + value_bytes]
    children = []
    child = align4(value_start + value_bytes)
    while child < end:
        node, child_end = parse_version_node(data, child)
        children.append(node)
        child = align4(child_end)
    return (key, value, value_type, children), end


def text_value(value):
    return value.decode("utf-16-le").rstrip("\0")


def check_version(resources):
    version = resources.get((RT_VERSION, 1))
    if not check(version is not None, "no version block with id 1"):
        return
    (key, fixed, _, children), _ = parse_version_node(version[1], 0)
    check(key == "VS_VERSION_INFO", f"version block key is {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed, 0)
    check(signature == 0xFEEF04BD, "fixed file information has a wrong signature")
    numbers = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    check(numbers(file_ms, file_ls) == (4, 1, 11, 0), f"file version is {numbers(file_ms, file_ls)}")
    check(numbers(product_ms, product_ls) == (4, 1, 11, 0), f"product version is {numbers(product_ms, product_ls)}")
    blocks = {child[0]: child for child in children}
    string_info = blocks.get("StringFileInfo")
    if check(string_info is not None, "no StringFileInfo"):
        tables = string_info[3]
        check([table[0] for table in tables] == ["000004b0"], f"string tables are {[t[0] for t in tables]}")
        strings = {entry[0]: text_value(entry[1]) for table in tables for entry in table[3]}
        check(strings == EXPECTED_STRINGS, f"version strings are {strings}")
    var_info = blocks.get("VarFileInfo")
    if check(var_info is not None, "no VarFileInfo"):
        translations = [entry for entry in var_info[3] if entry[0] == "Translation"]
        if check(len(translations) == 1, "VarFileInfo has no single Translation"):
            value = translations[0][1]
            pairs = [struct.unpack_from("<HH", value, at) for at in range(0, len(value), 4)]
            check(pairs == [(0x0000, 1200)], f"translations are {pairs}")


def check_manifest(resources, manifest_file):
    manifest = resources.get((RT_MANIFEST, 1))
    if not check(manifest is not None, "no manifest of type 24 with id 1"):
        return
    check(manifest[1] == manifest_file.read_bytes(), "the embedded manifest differs from the shipped file")
    root = ElementTree.fromstring(manifest[1])
    identities = root.findall(f"./{ASSEMBLY_NS}dependency/{ASSEMBLY_NS}dependentAssembly/{ASSEMBLY_NS}assemblyIdentity")
    check(len(identities) == 1, f"the manifest names {len(identities)} dependencies")
    if identities:
        check(identities[0].attrib == COMMON_CONTROLS, f"the dependency is {identities[0].attrib}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windres", required=True)
    parser.add_argument("--preprocessor", required=True, help="a C compiler used as the preprocessor")
    parser.add_argument("--source-dir", required=True, type=pathlib.Path)
    args = parser.parse_args()

    script = args.source_dir / "windows" / "korvessa-desktop.rc"
    with tempfile.TemporaryDirectory() as work:
        compiled = pathlib.Path(work) / "korvessa-desktop.res"
        subprocess.run(
            [args.windres, f"--preprocessor={args.preprocessor}", "--preprocessor-arg=-E",
             "--preprocessor-arg=-xc", "--preprocessor-arg=-DRC_INVOKED",
             f"--include-dir={script.parent}", "--input-format=rc", "--output-format=res",
             str(script), str(compiled)],
            check=True)
        resources = parse_res(compiled.read_bytes())

    ico_images = parse_ico((args.source_dir / "icons" / "icon.ico").read_bytes())
    check([width for width, _, _, _ in ico_images] == ICON_SIZES, "icons/icon.ico does not hold the six sizes")
    check_icon_group(resources, ico_images)
    check_version(resources)
    check_manifest(resources, args.source_dir / "windows" / "korvessa-desktop.exe.manifest")
    check(all(language == 0 for language, _ in resources.values()), "a resource is not language neutral")
    check(len(resources) == 1 + len(ICON_SIZES) + 2, f"unexpected resources: {sorted(map(str, resources))}")

    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if not failures:
        print(f"windows resources: {len(resources)} resources checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

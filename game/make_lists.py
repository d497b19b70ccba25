"""Writes the list files of Quillmoor's container into one folder:

  textures.bin      the font's picture and every texture of art/ (TEXTURE_NAMES)
  targets.bin       the render targets: the screen and one of its size (the title's next shot)
  scripts.bin       the script modules, named on the command line
  demo_script.bin   the command file: one Script command at 0 ms that runs Main()
  music.txt         the main music track

usage: make_lists.py OUTDIR FONT_PICTURE TEXTURE_NAME... -- SCRIPT_MODULE...
Records are the engine's self-describing text: per entry the name's length, a blank, the name,
a blank, the value's length, a blank, the value and CR LF, entries sorted by name; integers are
their four little-endian bytes in upper-case hex.
"""

import os
import struct
import sys

MAIN_TRACK = "music\\title.ogg"


def record(fields):
    out = b""
    for name in sorted(fields, key=lambda n: n.encode()):
        value = fields[name]
        if isinstance(value, int):
            value = struct.pack("<i", value).hex().upper()
        if isinstance(value, str):
            value = value.encode("latin-1")
        key = name.encode()
        out += b"%d %s %d %s\r\n" % (len(key), key, len(value), value)
    return out


def texture(filename, mipmaps):
    return record({"Type": "Texture", "filename": filename, "mipmaps": mipmaps, "color_key": 0,
                   "testing_threshold": 0, "texture_format": 0, "compression": 0})


def script_command(time, source):
    data = source.encode()
    body = struct.pack("<bi", 9, time) + struct.pack(">H", len(data)) + data
    return struct.pack("<i", len(body)) + body


def main(argv):
    if "--" not in argv or len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    split = argv.index("--")
    out, font, names, modules = argv[0], argv[1], argv[2:split], argv[split + 1:]
    textures = {"Type": "TextureList", "0": texture(font, 0)}
    for k, name in enumerate(names, 1):
        textures[str(k)] = texture("textures\\%s.png" % name, 1)
    files = {
        "textures.bin": record(textures),
        "targets.bin": record({"Type": "Targets", "cinemascope": 0, "shadow_map_size": 0,
                               "envmap_size": 0, "target0": 5, "target1": 5}),
        "scripts.bin": record(dict({"Type": "ScriptList"}, **{m: "" for m in modules})),
        "demo_script.bin": script_command(0, "Main()"),
        "music.txt": MAIN_TRACK.encode(),
    }
    os.makedirs(out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""An independent reader and writer of package archives for the tests.

  zip_tool.py dump ARCHIVE          every field of every entry, one line each
  zip_tool.py variant NAME IN OUT   IN rewritten with one fault (or none)
"""
import json
import struct
import sys
import zipfile
import zlib


def dump(path):
    """One line per entry: name, method, date and time, system, versions,
    flags, extra, comment, attributes, CRC, sizes, offset, data length."""
    with zipfile.ZipFile(path) as z:
        print("testzip=%s comment=%r" % (z.testzip(), z.comment))
        for i in z.infolist():
            print(" ".join(str(x) for x in [
                i.filename, i.compress_type, "-".join(map(str, i.date_time)), i.create_system,
                i.create_version, i.extract_version, i.flag_bits, i.extra.hex() or "-", i.comment or "-",
                i.internal_attr, hex(i.external_attr), i.CRC == zlib.crc32(z.read(i)), i.compress_size,
                i.file_size, i.header_offset, len(z.read(i))]))


def entry(name, data, **fields):
    e = {"name": name, "data": data, "method": zipfile.ZIP_STORED, "date_time": (1980, 1, 1, 0, 0, 0),
         "system": 3, "external": 0o100644 << 16, "extra": b""}
    e.update(fields)
    return e


def write(entries, out):
    with zipfile.ZipFile(out, "w") as z:
        for e in entries:
            info = zipfile.ZipInfo(e["name"], date_time=e["date_time"])
            info.compress_type = e["method"]
            info.create_system = e["system"]
            info.external_attr = e["external"]
            info.extra = e["extra"]
            z.writestr(info, e["data"])


def read(path):
    with zipfile.ZipFile(path) as z:
        manifest = json.loads(z.read("tavrine-package.json"))
        sources = [(i.filename, z.read(i)) for i in z.infolist()[1:]]
    return manifest, sources


def manifest_bytes(manifest):
    return (json.dumps(manifest, indent=2) + "\n").encode()


def variant(name, src, out):
    manifest, sources = read(src)
    files = [entry(n, d) for n, d in sources]
    head = entry("tavrine-package.json", manifest_bytes(manifest))
    if name == "restored":
        write([head] + files, out)
    elif name == "deflated":
        write([entry(e["name"], e["data"], method=zipfile.ZIP_DEFLATED) for e in [head] + files], out)
    elif name == "dated":
        files[0]["date_time"] = (1990, 6, 1, 12, 0, 0)
        write([head] + files, out)
    elif name == "msdos":
        files[0]["system"] = 0
        write([head] + files, out)
    elif name == "mode755":
        files[0]["external"] = 0o100755 << 16
        write([head] + files, out)
    elif name == "directory":
        files.append(entry("src/zz/", b"", external=0o40755 << 16))
        write([head] + files, out)
    elif name == "timestamp-1980":
        files[0]["extra"] = struct.pack("<HHBI", 0x5455, 5, 1, 315532800)
        write([head] + files, out)
    elif name == "timestamp-later":
        files[0]["extra"] = struct.pack("<HHBI", 0x5455, 5, 1, 315532801)
        write([head] + files, out)
    elif name == "reordered":
        write([head] + files[::-1], out)
    elif name == "extra-entry":
        write([head] + files + [entry("src/zzz.tvn", b"more")], out)
    elif name == "manifest-second":
        write(files[:1] + [head] + files[1:], out)
    elif name == "manifest-extra-key":
        manifest["extra"] = 1
        write([entry(head["name"], manifest_bytes(manifest))] + files, out)
    elif name == "manifest-trailing":
        write([entry(head["name"], manifest_bytes(manifest) + b"{}")] + files, out)
    elif name == "dependencies-null":
        manifest["dependencies"] = None
        write([entry(head["name"], manifest_bytes(manifest))] + files, out)
    elif name == "repeated-path":
        manifest["files"][1] = dict(manifest["files"][0])
        write([entry(head["name"], manifest_bytes(manifest))] + files, out)
    elif name == "upper-sha":
        manifest["files"][0]["sha256"] = manifest["files"][0]["sha256"].upper()
        write([entry(head["name"], manifest_bytes(manifest))] + files, out)
    elif name == "wrong-digest":
        manifest["digest"] = "0" * 64
        write([entry(head["name"], manifest_bytes(manifest))] + files, out)
    elif name == "changed-source":
        files[0]["data"] = files[0]["data"] + b" "
        write([head] + files, out)
    elif name == "flipped-byte":
        write([head] + files, out)
        data = bytearray(open(out, "rb").read())
        at = data.index(sources[0][1])
        data[at] ^= 1
        open(out, "wb").write(bytes(data))
    else:
        raise SystemExit("unknown variant " + name)


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        variant(sys.argv[2], sys.argv[3], sys.argv[4])

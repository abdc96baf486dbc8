"""Archives as other tools write them, as seeds for every fuzz target that reads
zip files: two end records, a count the directory does not hold, names in CP437
and in the Unicode Path extra field, links that climb and come back, a name
holding a NUL byte."""
import io
import os
import struct
import zipfile
import zlib


def _archive(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for info, data in entries:
            z.writestr(info, data)
    return bytearray(buffer.getvalue())


def _info(name, host=3, mode=None, extra=b""):
    info = zipfile.ZipInfo(name)
    info.create_system = host
    if mode is not None:
        info.external_attr = mode << 16
    info.extra = extra
    return info


def _unicode_path(stored, name):
    data = b"\x01" + struct.pack("<I", zlib.crc32(stored)) + name.encode()
    return struct.pack("<HH", 0x7075, len(data)) + data


def two_end_records():
    first = _archive([(_info("first.txt"), b"from the first directory\n")])
    second = _archive([(_info("second.txt"), b"from the second directory\n")])
    second[-2:] = struct.pack("<H", 100)
    return bytes(first + second)


def count_not_delivered():
    data = _archive([(_info("a.txt"), b"alpha\n"), (_info("b.txt"), b"beta\n")])
    end = data.rfind(b"PK\x05\x06")
    second = data.rfind(b"PK\x01\x02", 0, end)
    data[end + 12:end + 16] = struct.pack("<I", end - second)
    return bytes(data)


def foreign_names():
    data = _archive([(_info("XlfXsser.txt", host=0), b"oil\n"),
                     (_info("__.txt", host=0, extra=_unicode_path(b"__.txt", "\u4e2d\u6587.txt")), b"chinese\n")])
    return bytes(data).replace(b"XlfXsser", b"\x99lf\x84sser")


def climbing_links():
    link = 0o120777
    return bytes(_archive([(_info("g"), b"top g\n"), (_info("same-folder/g"), b"deep g\n"),
                           (_info("top", mode=link), b"a/../g"),
                           (_info("same-folder/deep", mode=link), b"../same-folder/./a/b/c/../../../g")]))


def nul_name():
    data = _archive([(_info("PKXevil.txt"), b"x"), (_info("ok.txt"), b"ok\n")])
    return bytes(data).replace(b"PKXevil", b"PK\x00evil")


def write_all(out):
    for name, build in (("two_end_records.zip", two_end_records), ("count_not_delivered.zip", count_not_delivered),
                        ("foreign_names.zip", foreign_names), ("climbing_links.zip", climbing_links),
                        ("nul_name.zip", nul_name)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(build())

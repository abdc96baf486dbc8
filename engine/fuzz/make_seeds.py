"""Writes a few small archives as starting inputs for the extraction fuzzer."""
import binascii
import io
import lzma
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

def save(name, build):
    buffer = io.BytesIO()
    build(buffer)
    with open(os.path.join(out, name), "wb") as f:
        f.write(buffer.getvalue())

def plain(buffer):
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("docs/", b"")
        z.writestr("docs/a.txt", b"alpha " * 40)
        z.writestr(zipfile.ZipInfo("stored.bin"), bytes(range(64)))

def link(buffer):
    with zipfile.ZipFile(buffer, "w") as z:
        info = zipfile.ZipInfo("l")
        info.create_system = 3
        info.external_attr = 0o120777 << 16
        z.writestr(info, b"target")
        z.writestr("target", b"t")

class Unseekable(io.RawIOBase):
    def __init__(self, sink):
        self.sink = sink
    def writable(self):
        return True
    def write(self, b):
        return self.sink.write(b)

def streamed(buffer):
    with zipfile.ZipFile(Unseekable(buffer), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("s.txt", b"streamed " * 30)

save("plain.zip", plain)
save("link.zip", link)
save("streamed.zip", streamed)


# Entries of the other methods. Python writes bzip2 and LZMA itself; the rest
# are written raw around streams made here.
def bzip2(buffer):
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_BZIP2) as z:
        z.writestr("b.txt", b"bzip2 " * 50)

def lzma_entry(buffer):
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_LZMA) as z:
        z.writestr("l.txt", b"lzma " * 50)

def raw_zip(name, method, data, plain, flags=0):
    crc = zlib.crc32(plain)
    name = name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, flags, method, 0, 0x5A21, crc, len(data), len(plain),
                        len(name), 0) + name + data
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, flags, method, 0, 0x5A21, crc, len(data),
                          len(plain), len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end

varied = b"".join(b"%d seed line\n" % (i * 7919 % 10007) for i in range(60))

def save_raw(name, content):
    with open(os.path.join(out, name), "wb") as f:
        f.write(content)

save("bzip2.zip", bzip2)
save("lzma.zip", lzma_entry)
save_raw("xz.zip", raw_zip("x.txt", 95, lzma.compress(varied, format=lzma.FORMAT_XZ), varied))
# A raw deflate stream without 258-byte matches reads the same as Deflate64.
packer = zlib.compressobj(9, zlib.DEFLATED, -15)
save_raw("deflate64.zip", raw_zip("d.txt", 9, packer.compress(varied) + packer.flush(), varied))
# "%d zstd seed line\n" for the same numbers, as the zstd tool writes it (with its checksum).
zstd_plain = b"".join(b"%d zstd seed line\n" % (i * 7919 % 10007) for i in range(60))
zstd_frame = binascii.unhexlify(
    "28b52ffd64a9032d0500928f2212c0a703e6d46a9d7f76934c322529fb7b396fff99ef7756c63a4552a9ca85f8299d5fcbb6d6ecea9d"
    "f5212a2c33769fbbc956d492c5da941d8d4b39ba3b9a6fb4f272a68a6aa8fa42fbfcb96366c5bac473a97fa6d05fe81babe9ac4592a8"
    "ca4266577c3fdb47b5b35a3c9c13d194a9ba57ed68ba6f6d8aaea9ebe7060683280261188e40408e2428013ba41158f8fd33c05d030d"
    "cd9a18014f3d1a69b353be5405f5026770")
save_raw("zstd.zip", raw_zip("z.txt", 93, zstd_frame, zstd_plain))

# Archives as other tools write them.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import foreign_seeds  # noqa: E402

foreign_seeds.write_all(out)

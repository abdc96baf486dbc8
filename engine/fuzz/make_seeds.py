"""Writes a few small archives as starting inputs for the extraction fuzzer."""
import io
import os
import sys
import zipfile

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import foreign_seeds  # noqa: E402

foreign_seeds.write_all(out)

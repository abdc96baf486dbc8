"""Writes a few small archives as the fuzz target's starting corpus."""
import io
import os
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def save(name, build):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        build(z)
    with open(os.path.join(out, name), "wb") as f:
        f.write(buf.getvalue())
    return buf.getvalue()


save("empty.zip", lambda z: None)
save("two.zip", lambda z: (z.writestr("a.txt", "hello"), z.writestr("dir/b.txt", "world" * 20)))


def commented(z):
    z.comment = b"an archive comment"
    info = zipfile.ZipInfo("caf\xe9.txt")
    info.comment = b"entry comment"
    z.writestr(info, "x")


save("comment.zip", commented)


def zip64(z):
    with z.open("big.bin", "w", force_zip64=True) as f:
        f.write(b"z" * 100)


data = save("zip64.zip", zip64)
with open(os.path.join(out, "stub-in-front.zip"), "wb") as f:
    f.write(b"MZ" + b"\0" * 62 + data)

# The archives from other tools that the engine's fuzz target starts from too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "fuzz"))
import foreign_seeds  # noqa: E402

foreign_seeds.write_all(out)

"""Writes small bzip2 streams as starting inputs for the bzip2 fuzzer; the
first byte of each input sets the size of the chunks it is read in."""
import bz2
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
samples = {
    "empty": b"",
    "one": b"x",
    "runs": b"a" * 4 + b"b" * 5 + b"c" * 255 + b"d" * 300 + b"efg",
    "bytes": bytes(range(256)) * 3,
    "text": b"the quick brown fox jumps over the lazy dog. " * 40,
    "two_streams": None,
}
for name, data in samples.items():
    if data is None:
        packed = bz2.compress(b"first " * 30, 1) + bz2.compress(b"second", 9)
    else:
        packed = bz2.compress(data, 9)
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([7]) + packed)

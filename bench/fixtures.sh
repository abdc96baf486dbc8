# Fixtures of the engine benchmarks, built once in the current folder and kept.
# Sourced by compare.sh and scaling.sh.
#   tree  a copy of /usr/include without node/, vulkan/ and qt6/ (several
#         thousand C and C++ headers, symbolic links left out);
#   big   100 MiB: the first 70 MiB of libLLVM (a real library) followed by
#         30 MiB of the tree's headers, for a compressible part;
#   list  100,000 tiny stored entries written by Python's zipfile;
#   library  the largest libLLVM there is, whole (117 MB for libLLVM 15);
#   gig   1,000 MiB: big.bin ten times over.

build_tree_fixture() {
  [ -d tree ] && return
  echo "building the tree fixture" >&2
  cp -a /usr/include tree.tmp
  rm -rf tree.tmp/node tree.tmp/vulkan tree.tmp/x86_64-linux-gnu/qt6
  find tree.tmp -type l -delete
  mv tree.tmp tree
}

build_big_fixture() {
  [ -f big.bin ] && return
  build_tree_fixture
  echo "building the 100 MiB fixture" >&2
  local llvm
  llvm=$(ls /usr/lib/x86_64-linux-gnu/libLLVM-1*.so.1 | head -n 1)
  head -c $((70 * 1024 * 1024)) "$llvm" > big.tmp
  # head closes the pipe early on purpose; that is not a failure.
  (set +o pipefail; find tree -name '*.h' -type f -print0 | sort -z | xargs -0 cat | head -c $((30 * 1024 * 1024)) >> big.tmp) 2>/dev/null
  [ "$(stat -c %s big.tmp)" -eq $((100 * 1024 * 1024)) ] || { echo "could not build big.bin" >&2; exit 2; }
  mv big.tmp big.bin
}

build_list_fixture() {
  [ -f list.zip ] && return
  echo "building the 100,000-entry archive" >&2
  /usr/bin/python3 - <<'PY'
import zipfile
with zipfile.ZipFile("list.tmp", "w", zipfile.ZIP_STORED) as z:
    for i in range(100000):
        z.writestr(f"folder{i // 1000:03d}/entry{i:06d}.txt", f"entry {i}\n")
PY
  mv list.tmp list.zip
}

build_library_fixture() {
  [ -f library.bin ] && return
  local llvm
  llvm=$(ls -S /usr/lib/x86_64-linux-gnu/libLLVM-*.so.1 | head -n 1)
  cp "$llvm" library.tmp
  mv library.tmp library.bin
}

build_gig_fixture() {
  [ -f gig.bin ] && return
  build_big_fixture
  echo "building the 1,000 MiB fixture" >&2
  for i in 1 2 3 4 5 6 7 8 9 10; do cat big.bin; done > gig.tmp
  mv gig.tmp gig.bin
}

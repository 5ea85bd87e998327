# SPDX-License-Identifier: MIT
# Shell helpers of the writer round trips (sourced by tests/peers/*.sh).

# need TOOL...: exits 77 (skip) naming the first tool that is not installed.
need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed" >&2
      exit 77
    fi
  done
}

# mksrec ADDRESS FILE [PERLINE]: S3 records of FILE's bytes from ADDRESS
# (hexadecimal, no prefix) on, PERLINE (default 32) bytes per record.
mksrec() {
  od -An -v -tx1 "$2" | awk -v start="$1" -v per="${3:-32}" '
    function hexval(s,   i, v) {
      v = 0
      for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(tolower(s), i, 1)) - 1
      return v
    }
    function byte(v) { return substr(hexdigits, int(v / 16) + 1, 1) substr(hexdigits, v % 16 + 1, 1) }
    function flush(   i, sum, a, text) {
      if (n == 0) return
      sum = n + 5
      text = sprintf("S3%s", byte(n + 5))
      a = addr
      for (i = 3; i >= 0; i--) { b = int(a / 2 ^ (8 * i)) % 256; sum += b; text = text byte(b) }
      for (i = 0; i < n; i++) { sum += buf[i]; text = text byte(buf[i]) }
      print text byte(255 - sum % 256)
      addr += n
      n = 0
    }
    BEGIN { hexdigits = "0123456789ABCDEF"; addr = hexval(start); n = 0 }
    { for (f = 1; f <= NF; f++) { buf[n++] = hexval($f); if (n == per) flush() } }
    END { flush() }'
}

# sum_size FILE: "SIZE SUM" with the sum of the bytes modulo 2^32 in eight
# lower-case hexadecimal digits.
sum_size() {
  od -An -v -tu1 "$1" | awk '
    { for (f = 1; f <= NF; f++) { s += $f; n++ } ; if (s >= 4294967296) s -= 4294967296 }
    END { printf "%d %08x\n", n, s }'
}

# zeros N: N zero bytes.
zeros() { head -c "$1" /dev/zero; }

# The test image: pieces at three places with gaps between them, of sizes
# that are no multiple of the record sizes, one with a long zero run. Writes
# DIR/in.srec (with a symbol and an entry record), DIR/image.bin (the pieces
# with zero-filled gaps, from the lowest address) and DIR/pieces (address and
# length of each piece, decimal offsets from BASE).
BASE=80000000
make_image() {
  dir=$1
  head -c 1001 /dev/urandom > "$dir/p1.bin"
  { head -c 700 /dev/urandom; zeros 20000; head -c 301 /dev/urandom; } > "$dir/p2.bin"
  head -c 77 /dev/urandom > "$dir/p3.bin"
  {
    echo "S00600004844521B"
    echo "S40E80000010main,00"
    mksrec 80000000 "$dir/p1.bin" 32
    mksrec 80001000 "$dir/p2.bin" 42
    mksrec 80010003 "$dir/p3.bin" 16
    echo "S705800000106A"
  } > "$dir/in.srec"
  {
    cat "$dir/p1.bin"; zeros $((0x1000 - 1001))
    cat "$dir/p2.bin"; zeros $((0x10003 - 0x1000 - 21001))
    cat "$dir/p3.bin"
  } > "$dir/image.bin"
  printf '%d %d\n%d %d\n%d %d\n' 0 1001 $((0x1000)) 21001 $((0x10003)) 77 > "$dir/pieces"
}

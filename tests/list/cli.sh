#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# morvel-list on the command line: the options (each against what it must
# select), bad usage (status 2), bad inputs beside good ones (a message with
# the file and line, status 1, the good file listed whole), the same listing
# in any number of threads, and the examples of the manual page, run as
# they are written there (the output it shows must be the output).
# Usage: cli.sh MORVEL-LIST MORVEL-SYMS SOURCE-DIR; skips (77) without
# python3 or the MIPS cross compiler and binutils.
set -u
list=$1 syms=$2 src=$3
for tool in python3 mips-linux-gnu-gcc mips-linux-gnu-objcopy; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool not found (python3, the MIPS cross compiler and binutils)"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
ulimit -f 100000
fail=0
bad() { echo "FAIL: $*"; fail=1; }
# expect STATUS COMMAND...: runs it (standard output to out, errors to err).
expect() {
  local want=$1; shift
  "$@" >out 2>err
  local got=$?
  [ "$got" = "$want" ] || bad "$* : exit status $got, not $want ($(head -2 err))"
}

# The fixtures: the shipped example, its program as an ELF file, S4 records
# and S-records of the ELF file, a raw image.
cp "$src/examples/hello.srec" .
mips-linux-gnu-gcc -O1 -EB -march=mips32 -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -static -no-pie \
  -Wl,-Ttext=0x80001000 -Wl,-e,main -o hello.elf "$src/examples/hello.c" || { echo "FAIL: cannot build hello.elf"; exit 1; }
mips-linux-gnu-objcopy -O srec -j .text -j .data -j .rodata hello.elf body.srec
mips-linux-gnu-objcopy -O binary -j .text hello.elf boot.bin

# The ELF file: sections, labels in full, MIPS16 marked, data as data.
expect 0 "$list" hello.elf
grep -q '^80001000 section .text (code)$' out || bad "hello.elf: no line for .text"
grep -q '^80001000 <checksum_region>:$' out || bad "hello.elf: no label line for checksum_region"
grep -q '^80001000          .set    mips16$' out || bad "hello.elf: MIPS16 not marked"
grep -q '^[0-9a-f]\{8\}          .set    nomips16$' out || bad "hello.elf: the return to MIPS32 not marked"
grep -q ' jrc ' out || bad "hello.elf: no MIPS16e instruction (jrc) listed"
grep -vq '^[0-9a-f]\{8\}[ :]' out && bad "hello.elf: a line without the address column: $(grep -v '^[0-9a-f]\{8\}[ :]' out | head -1)"
grep -q '\.asciz  "' out || grep -q '\.word   0x' out || bad "hello.elf: no data line"
# The same program from its S-records lists the same code lines.
"$syms" hello.elf >hello.s4
expect 0 "$list" hello.s4 body.srec
grep '^8000[0-9a-f]\{4\} [0-9a-f]\{4,8\} ' out >srec.lines
"$list" --section=.text hello.elf | grep '^8000[0-9a-f]\{4\} [0-9a-f]\{4,8\} ' >elf.lines
python3 - elf.lines srec.lines <<'PY' || bad "the code of hello.elf lists otherwise from its S-records"
import sys
elf = open(sys.argv[1]).read().splitlines()
srec = set(open(sys.argv[2]).read().splitlines())
missing = [l for l in elf if l not in srec]
for l in missing[:5]:
    print('missing from the S-record listing:', l)
sys.exit(1 if missing or not elf else 0)
PY

# Selections.
expect 0 "$list" --symbol=compare hello.elf
[ "$(grep -c '^[0-9a-f]\{8\} [0-9a-f]\{8\} ' out)" = 4 ] || bad "--symbol=compare: $(wc -l <out) lines, not its 4 instructions: $(cat out)"
expect 0 "$list" --start=80001004 --stop=80001008 --no-labels hello.elf
[ "$(grep -c '^8000100[4-7] ' out)" -ge 1 ] && ! grep -q '^80001008\|^80001000 [0-9a-f]' out ||
  bad "--start/--stop: $(cat out)"
grep -q '<' out && bad "--no-labels: a label: $(grep '<' out | head -1)"
# Inside an instruction: the whole instruction, in the mode its symbol sets
# (compare at 8000101c is MIPS32 code; checksum_region's halfwords MIPS16).
expect 0 "$list" --start=8000101e --stop=80001022 --no-labels hello.elf
[ "$(grep -c '^8000101c 00852026 \|^80001020 0004102b ' out)" = 2 ] && ! grep -q 'mips16' out ||
  bad "--start/--stop inside MIPS32 words: $(cat out)"
expect 0 "$list" --start=80001003 --stop=80001005 --no-labels hello.elf
[ "$(grep -c '^8000100[24] [0-9a-f]\{4\} ' out)" = 2 ] || bad "--start/--stop inside MIPS16 halfwords: $(cat out)"
expect 0 "$list" --section=.text --format=objdump hello.elf
grep -q '^Disassembly of section .text:$' out || bad "--format=objdump: no section head"
grep -q $'^80001000:\t5501      \tslti\ta1,1$' out || bad "--format=objdump: the first line: $(grep 80001000: out)"
grep -q $'\tjalx\t80001000 <checksum_region>' out || bad "--format=objdump: the jalx target"
# --html: the text listing as one page; its text is the listing's, every
# link has its anchor, and a link's line is at the address it names.
expect 0 "$list" hello.elf
mv out text.out
expect 0 "$list" --html hello.elf
python3 - out text.out <<'PY' || bad "--html: the page does not hold the listing with its links"
import html.parser, re, sys
page, text = open(sys.argv[1]).read(), open(sys.argv[2]).read()
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.hrefs, self.pre, self.inside = set(), [], [], False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a: self.ids.add(a["id"])
        if tag == "a" and "href" in a: self.hrefs.append(a["href"])
        if tag == "pre": self.inside = True
    def handle_endtag(self, tag):
        if tag == "pre": self.inside = False
    def handle_data(self, data):
        if self.inside: self.pre.append(data)
p = Page()
p.feed(page)
ok = "".join(p.pre) == text
ok = ok and len(p.hrefs) > 3 and all(h[1:] in p.ids for h in p.hrefs)
for m in re.finditer(r'<a id="L([0-9a-f]{8})"></a>([0-9a-f]{8})', page):
    ok = ok and m.group(1) == m.group(2)
sys.exit(0 if ok else 1)
PY
expect 0 "$list" --isa=classic hello.elf
grep -q 'jrc' out && bad "--isa=classic: jrc is MIPS16e"
expect 1 "$list" --section=.nothing hello.elf
grep -qx 'hello.elf: no section .nothing' err || bad "--section: message $(cat err)"
expect 1 "$list" --symbol=nothing hello.elf
grep -qx 'hello.elf: no symbol nothing' err || bad "--symbol: message $(cat err)"
expect 0 "$list" --binary=bfc00000 boot.bin
grep -q '^bfc00000 range of [0-9]* bytes$' out || bad "--binary: $(head -1 out)"
head -c 8 boot.bin | od -An -tx1 | tr -d ' \n' >be
expect 0 "$list" --binary=0x100 --endian=little boot.bin
grep -q "^00000100 $(cut -c7-8 be)$(cut -c5-6 be)$(cut -c3-4 be)$(cut -c1-2 be) " out || bad "--endian=little: $(sed -n 2p out)"
# The same listing in any number of threads, also across many pieces.
"$list" --threads=1 hello.elf >one
for n in 2 3 8; do "$list" --threads=$n hello.elf | cmp -s - one || bad "--threads=$n lists otherwise"; done

# Bad usage: status 2, a message and the hint.
for args in "--isa=mips64" "--endian=middle" "--start=xyz" "--start=123456789" "--threads=0" "--format=svg" \
            "--frobnicate" "--no-labels=1" "--s" "-x" "none" "--section"; do
  if [ "$args" = none ]; then
    expect 2 "$list"
  else
    expect 2 "$list" "$args" hello.elf
  fi
  grep -q "^morvel-list: " err && grep -q "Try 'morvel-list --help'" err || bad "usage $args: message $(cat err)"
  [ -s out ] && bad "usage $args: output on a bad command line"
done
expect 0 "$list" --help
grep -q '^Usage: morvel-list ' out || bad "--help: $(head -1 out)"
expect 0 "$list" --version
grep -q '^morvel-list (morvel) [0-9]' out || bad "--version: $(cat out)"
expect 0 "$list" --sym compare hello.elf
[ "$(grep -c '^[0-9a-f]\{8\} [0-9a-f]\{8\} ' out)" = 4 ] || bad "an abbreviated option with its value after it"

# Bad inputs beside a good one: the file and line named, status 1, the good
# file listed whole.
python3 - <<'PY'
def rec(t, addr, data):
    body = bytes([len(data) + 5]) + addr.to_bytes(4, 'big') + data
    return 'S%d%s%02X' % (t, body.hex().upper(), 0xff - sum(body) & 0xff)
good = rec(3, 0x1000, bytes.fromhex('27bdffe8afbf0014'))
bad = rec(3, 0x2000, bytes.fromhex('00000000'))[:-2] + '00'
open('bad.srec', 'w').write('S00600004844521B\n' + good + '\n' + bad + '\n')
open('text.bin', 'w').write('neither ELF nor S-records\n')
PY
expect 1 "$list" bad.srec hello.elf
grep -qx 'bad.srec:3: bad checksum' err || bad "bad checksum: message $(cat err)"
grep -q '^00001004 afbf0014 sw ' out || bad "bad.srec: the good record not listed"
grep -q '^80001000 <checksum_region>:$' out || bad "the good file after a bad one not listed"
expect 1 "$list" text.bin
grep -qx 'text.bin: not an ELF or S-record file (--binary=ADDRESS lists raw bytes)' err || bad "text.bin: $(cat err)"
expect 1 "$list" missing.elf
grep -q '^morvel-list: can.t open missing.elf: ' err || bad "missing file: $(cat err)"
expect 1 "$list" .
grep -q '^morvel-list: can.t open \.: ' err || bad "directory: $(cat err)"
# A pipe is read to its end.
expect 0 "$list" /dev/stdin <hello.srec
grep -q '^80001000 <checksum_region>:$' out || bad "hello.srec through a pipe: $(head -2 out)"
cat hello.elf | "$list" --section=.text /dev/stdin >out 2>err || bad "hello.elf through a pipe: $(cat err)"
grep -q '^80001000 <checksum_region>:$' out || bad "hello.elf through a pipe"
head -c 200 hello.elf >cut.elf
expect 1 "$list" cut.elf
grep -q '^cut.elf: ' err || bad "a cut ELF file: $(cat err)"
python3 -c "open('wide.elf','wb').write(b'\x7fELF\x02\x02\x01' + bytes(57))"
expect 1 "$list" wide.elf
grep -q '^wide.elf: ' err || bad "a 64-bit ELF header: $(cat err)"
if [ -w /dev/full ]; then
  "$list" hello.elf >/dev/full 2>err
  [ $? = 1 ] && grep -q "can't write" err || bad "a full disk is no success: $(cat err)"
fi

# The bash completion: options, the values of --isa, --format and --endian.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _morvel_list 2>/dev/null; echo "${COMPREPLY[*]}"' \
    _ "$src/completions/morvel-list" "$@"
}
[ "$(complete_words morvel-list --is)" = "--isa=" ] || bad "completion of --is: $(complete_words morvel-list --is)"
[ "$(complete_words morvel-list --no)" = "--no-labels" ] || bad "completion of --no"
[ "$(complete_words morvel-list --isa = "")" = "mips32r2 classic" ] || bad "completion of --isa=: $(complete_words morvel-list --isa = "")"
[ "$(complete_words morvel-list --format = o)" = "objdump" ] || bad "completion of --format=o"
[ "$(complete_words morvel-list --endian = l)" = "little" ] || bad "completion of --endian=l"
[ "$(complete_words morvel-list hello.e)" = "hello.elf" ] || bad "completion of a file name: $(complete_words morvel-list hello.e)"

# The manual's examples, each as written, in the folder of the fixtures;
# the lines it shows after a command are the first lines of its output.
python3 - "$src/docs/morvel-list.1" "$list" "$syms" <<'PY' || fail=1
import subprocess, sys
page, lst, syms = sys.argv[1:4]
text = open(page).read().split('.SH EXAMPLES', 1)[1].split('.SH ', 1)[0]
blocks = [b.split('.EE', 1)[0] for b in text.split('.EX\n')[1:]]
ran = 0
status = 0
for block in blocks:
    lines = [l.replace('\\-', '-').replace('\\e', '\\') for l in block.strip('\n').split('\n')]
    i = 0
    while i < len(lines):
        cmd = lines[i][2:]
        shown = []
        i += 1
        while i < len(lines) and not lines[i].startswith('$ '):
            shown.append(lines[i])
            i += 1
        cmd = cmd.replace('morvel-list', lst, 1) if cmd.startswith('morvel-list') else cmd.replace('morvel-syms', syms, 1)
        r = subprocess.run(cmd, shell=True, capture_output=True, text=True)
        ran += 1
        got = r.stdout.split('\n')[:len(shown)]
        if r.returncode != 0 or (shown and got != shown) or (not shown and '>' not in cmd and not r.stdout):
            print(f'FAIL: manual example {cmd!r}: status {r.returncode}, {r.stderr.strip()[:200]}')
            for a, b in zip(shown, got):
                if a != b:
                    print(f'  the manual shows {a!r}, the program {b!r}')
            status = 1
print(f'{ran} examples of the manual run')
sys.exit(status if ran else 1)
PY

[ $fail = 0 ] && echo "PASS: morvel-list's options, messages, exit statuses and the manual's examples"
exit $fail

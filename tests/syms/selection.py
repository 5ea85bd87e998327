#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""morvel-syms' selection rules, one row each, over small object files.

usage: selection.py MORVEL-SYMS MORVEL

Each row is an assembler (or C) source built with the MIPS cross tools in
both byte orders, optionally changed afterwards by elf_patch.py (for what no
assembler writes), the options of morvel-syms, and what must come out: the
S4 entries as morvel -n lists them ("%08x: %s", in record order) and the
messages on standard error ({f} stands for the file's name). Where a row's
point is the order of the symbol table, it names that order, and the file
is checked to have it.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import elf_patch  # noqa: E402

# Every assembler row starts so: instructions stay where they are written.
PROLOGUE = '\t.set\tnoreorder\n\t.text\n'


class Row:
    def __init__(self, what, source, expect, opts=(), messages=(), patches=(), order=None, lang='as',
                 asflags=(), link=False):
        self.what, self.source, self.expect = what, source, expect
        self.opts, self.messages, self.patches = list(opts), list(messages), list(patches)
        self.order, self.lang, self.asflags = order, lang, list(asflags)
        self.link = link  # linked with .text at 0x1000, as a program


LONG = 'n' * 240

ROWS = [
    # Bindings.
    Row('bindings: global, weak and local symbols are all kept', '''
	.globl	g
g:	nop
	.weak	w
w:	nop
l:	nop
''', ['00000000 g', '00000004 w', '00000008 l']),
    Row('-g: global and unique symbols are kept, local ones not', '''
	.globl	g
	.type	g, @function
g:	nop
	.type	l, @function
l:	nop
	.globl	u
	.type	u, @gnu_unique_object
u:	.word	1
lo:	.word	2
''', ['00000000 g', '00000008 u'], opts=['-g']),
    Row('-g keeps a weak function', '''
	.weak	wf
	.type	wf, @function
wf:	jr	$31
	nop
	.type	lf, @function
lf:	jr	$31
	nop
''', ['00000000 wf'], opts=['-g']),

    # Types.
    Row('types: functions, objects, untyped labels and absolute symbols are kept; '
        'section, file and thread-local symbols are not', '''
	.file	"types.c"
	.type	f, @function
f:	nop
	.type	o, @object
o:	.word	0
n:	nop
	.globl	absolute
	.set	absolute, 0x80001234
	.section .tbss,"awT",@nobits
	.globl	tv
	.type	tv, @object
tv:	.space	4
''', ['00000000 f', '00000004 o', '00000008 n', '80001234 absolute']),
    Row('the assembler\'s temporary labels (local .L and $L) are not kept; other local labels, '
        'and a global .L name, are', '''
	.globl	.Lglobal
.Lglobal:
	nop
.Llocal:
	nop
$Llocal:
	nop
Lplain:
	nop
.dot:
	nop
''', ['00000000 .Lglobal', '0000000c Lplain', '00000010 .dot'], asflags=['-L']),
    Row('symbols without a name are not kept', '''
keep:	nop
gone:	nop
''', ['00000000 keep'], patches=[('symbol', 'gone', 'name', '0')]),

    # Sections.
    Row('sections: symbols of every section are kept, undefined and common ones not', '''
t:	nop
	.word	undefined
	.data
	.word	0
d:	.word	0
	.bss
	.space	8
b:	.space	4
	.section .custom,"ax",@progbits
	.space	12
c:	nop
	.comm	common, 4
''', ['00000000 t', '00000004 d', '00000008 b', '0000000c c']),

    # MIPS16 marks and their inheritance inside MIPS16 functions.
    Row('a MIPS16 function has bit 0 set, a MIPS32 function not', '''
	.set	mips16
	.type	f16, @function
f16:	jr	$31
	nop
	.size	f16, .-f16
	.set	nomips16
	.type	f32, @function
f32:	jr	$31
	nop
	.size	f32, .-f32
''', ['00000001 f16', '00000004 f32']),
    Row('inside a MIPS16 function an unmarked stretch from and to multiples of 4 stays even (a literal pool)', '''
	.set	mips16
	.type	f16, @function
f16:	jr	$31
	nop
pool:	.word	0x12345678
resume:	jr	$31
	nop
	.size	f16, .-f16
''', ['00000001 f16', '00000004 pool', '00000009 resume']),
    Row('an unmarked stretch that ends mid-word inherits bit 0 (a table of halfwords)', '''
	.set	mips16
	.type	f16, @function
f16:	jr	$31
	nop
table:	.half	1, 2, 3
resume:	jr	$31
	nop
	.size	f16, .-f16
''', ['00000001 f16', '00000005 table', '0000000b resume']),
    Row('an unmarked stretch that starts mid-word inherits bit 0', '''
	.set	mips16
	.type	f16, @function
f16:	jr	$31
	nop
	nop
data6:	.half	7
resume:	jr	$31
	nop
	.size	f16, .-f16
''', ['00000001 f16', '00000007 data6', '00000009 resume']),
    Row('a stretch after the last MIPS16 symbol runs to the function\'s end: even when it ends on a '
        'multiple of 4, else odd', '''
	.set	mips16
	.type	fa, @function
fa:	jr	$31
	nop
tail_a:	.half	1, 2
	.size	fa, .-fa
	.type	fb, @function
fb:	jr	$31
	nop
tail_b:	.half	1
	.size	fb, .-fb
''', ['00000001 fa', '00000004 tail_a', '00000009 fb', '0000000d tail_b']),
    Row('nothing inherits after a MIPS16 function: at its end, or after one without a size', '''
	.set	mips16
	.type	f16, @function
f16:	jr	$31
	nop
	nop
	.size	f16, .-f16
after:	.half	0
	.type	g16, @function
g16:	jr	$31
	nop
unsized: .half	0
''', ['00000001 f16', '00000006 after', '00000009 g16', '0000000c unsized']),
    Row('nothing inherits in another section, at an address inside a MIPS16 function of the first; '
        'a MIPS16 function there has stretches of its own', '''
	.set	mips16
	.type	f16, @function
f16:	jr	$31
	nop
	nop
	.size	f16, .-f16
	.section .text.other,"ax",@progbits
	.half	0
other:	.half	0
	.section .text.third,"ax",@progbits
	.half	0
	.type	g16, @function
g16:	jr	$31
	nop
inner:	.half	0
	.size	g16, .-g16
''', ['00000001 f16', '00000002 other', '00000003 g16', '00000007 inner']),
    Row('one MIPS16 symbol at an address sets the mode there: an unmarked one beside it stays even', '''
	.set	mips16
	.type	f16, @function
f16:	jr	$31
	nop
beside:
mark16:	jr	$31
	nop
	.size	f16, .-f16
''', ['00000001 f16', '00000004 beside', '00000005 mark16'], patches=[('symbol', 'beside', 'other', '0')]),
    Row('microMIPS code keeps its even value and is reported (the first in the symbol table named), not marked as MIPS16', '''
	.set	micromips
	.globl	um
	.type	um, @function
um:	jr	$31
	nop
	.size	um, .-um
	.type	um2, @function
um2:	jr	$31
	nop
	.size	um2, .-um2
	.set	nomicromips
''', ['00000000 um', '00000004 um2'],
        messages=['{f}: symbol um2 (and 1 more) is microMIPS code, which morvel lists as MIPS32']),
    Row('on another machine than MIPS the st_other marks are not read', '''
	.set	mips16
	.type	f16, @function
f16:	jr	$31
	nop
	.size	f16, .-f16
''', ['00000000 f16'], patches=[('machine', '40')]),
    Row('-T adds the offset modulo 2^32, before bit 0 is set', '''
	.set	mips16
	.type	f16, @function
f16:	jr	$31
	nop
	.size	f16, .-f16
	.set	nomips16
f32:	nop
''', ['00000000 f32', 'fffffffd f16'], opts=['-Tfffffffc']),

    # MIPS16 in linked programs, and where the listing returns to MIPS32.
    Row('in a linked program a global MIPS16 function has an odd value and no mark: it is MIPS16 code for every '
        'rule (its table of halfwords inherits bit 0); a local one keeps its mark', '''
	.set	mips16
	.globl	f16
	.type	f16, @function
f16:	jr	$31
	nop
table:	.half	1, 2, 3
resume:	jr	$31
	nop
	.size	f16, .-f16
	.type	l16, @function
l16:	jr	$31
	nop
	.size	l16, .-l16
''', ['00001000 _ftext', '00001001 f16', '00001005 table', '0000100b resume', '0000100f l16',
      '00011020 _fdata', '00011020 __bss_start', '00011020 _edata', '00011020 _end', '00011020 _fbss',
      '00019010 _gp', '004000b8 .MIPS.abiflags', '004000d0 .reginfo'], link=True),
    Row('the listing returns to MIPS32 at every loaded section\'s start where no symbol stands (named after the '
        'section) and at the end of a MIPS16 function followed by bytes no symbol covers (named after it), as '
        'many as the section\'s alignment at least: fewer are padding', '''
	.set	mips16
	.globl	f16
	.type	f16, @function
f16:	jr	$31
	nop
	.size	f16, .-f16
	.half	1, 2, 3, 4, 5, 6, 7, 8
	.globl	g16
	.type	g16, @function
g16:	jr	$31
	nop
	.size	g16, .-g16
	.type	h16, @function
h16:	jr	$31
	nop
	.size	h16, .-h16
	.set	nomips16
	.section .rodata,"a",@progbits
	.word	1, 2
	.data
	.word	3
''', ['00001000 _ftext', '00001001 f16', '00001004 f16.end', '00001015 g16', '00001019 h16', '00001020 .rodata',
      '00011030 _fdata', '00011040 __bss_start', '00011040 _edata', '00011040 _end',
      '00011040 _fbss', '00019030 _gp', '004000d8 .MIPS.abiflags', '004000f0 .reginfo'], link=True),
    Row('-p leaves those marks out', '''
	.set	mips16
	.globl	f16
	.type	f16, @function
f16:	jr	$31
	nop
	.size	f16, .-f16
	.half	0
	.set	nomips16
	.section .rodata,"a",@progbits
	.word	1
''', ['00001000 _ftext', '00001001 f16', '00011020 _fdata', '00011020 __bss_start', '00011020 _edata',
      '00011020 _end', '00011020 _fbss', '00019010 _gp'], opts=['-p'], link=True),
    Row('in a relocatable file only the ends of MIPS16 functions are marked; no end where a symbol stands or '
        'a sized one lies', '''
	.set	mips16
	.type	f16, @function
f16:	jr	$31
	nop
	.size	f16, .-f16
	.space	16
	.type	g16, @function
g16:	jr	$31
	nop
	.size	g16, .-g16
after:	.half	0
	.type	h16, @function
h16:	jr	$31
	nop
	.type	obj, @object
obj:	.half	0
	.size	h16, .-h16
	.half	0
	.size	obj, 4
	.set	nomips16
	.section .rodata,"a",@progbits
	.word	1
''', ['00000001 f16', '00000004 f16.end', '00000015 g16', '00000018 after', '0000001b h16', '0000001f obj']),

    # Names an S4 record cannot hold as they are.
    Row('a name with a comma is cut before it', '''
"with,comma":
	nop
''', ['00000000 with'], messages=['{f}: symbol with,comma contains ",": written as with']),
    Row('a name with a line feed is cut before it', '''
two_lines:
	nop
''', ['00000000 two'], patches=[('rename', 'two_lines', 'two\\nlines')],
        messages=['{f}: symbol two\nlines contains a line feed: written as two']),
    Row('a name longer than 245 characters is cut to 245, one of 245 is whole', f'''
{LONG}12345:
	nop
{LONG}123456:
	nop
''', [f'00000000 {LONG}12345', f'00000004 {LONG}12345'],
        messages=[f'{{f}}: symbol {LONG}123456 is longer than 245 characters: written as {LONG}12345']),

    # The order at one address.
    Row('at one address functions come first, then objects, then the rest', '''
	.globl	n
	.globl	o
	.globl	f
	.type	o, @object
	.type	f, @function
n:
o:
f:	nop
''', ['00000000 f', '00000000 o', '00000000 n'], order=['n', 'o', 'f']),
    Row('of one type global comes before local; the type comes first', '''
	.type	l, @function
	.type	g, @function
	.globl	g
	.type	go, @object
	.globl	go
l:
g:
go:	nop
''', ['00000000 g', '00000000 l', '00000000 go'], order=['l', 'g', 'go']),
    Row('aliases (two global functions at one address) follow the symbol table', '''
int zeta(int x) { return x + 1; }
int alpha(int) __attribute__((alias("zeta")));
''', ['00000000 zeta', '00000000 alpha'], order=['zeta', 'alpha'], lang='cc'),
]


def run(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(cmd, 'none: no end after 60 s', b'', b'')


def build(row, endian, base):
    """Builds the row's object file; returns its name, or a complaint."""
    obj = base + '.o'
    if row.lang == 'cc':
        with open(base + '.c', 'w') as f:
            f.write(row.source)
        cmd = ['mips-linux-gnu-gcc', '-' + endian, '-O2', '-c', '-fno-pic', '-mno-abicalls', '-G0',
               '-o', obj, base + '.c']
    else:
        with open(base + '.s', 'w') as f:
            f.write(PROLOGUE + row.source)
        cmd = ['mips-linux-gnu-as', '-' + endian, *row.asflags, '-o', obj, base + '.s']
    r = run(cmd)
    if r.returncode != 0:
        return None, f'cannot build: {r.stderr.decode(errors="replace")}'
    if row.link:
        r = run(['mips-linux-gnu-ld', '-' + endian, '-Ttext=0x1000', '-e', '0x1000', '-o', base + '.elf', obj])
        if r.returncode != 0:
            return None, f'cannot link: {r.stderr.decode(errors="replace")}'
        obj = base + '.elf'
    if row.patches:
        data = bytearray(open(obj, 'rb').read())
        for how, *args in row.patches:
            data = elf_patch.patch(data, how, args)
        open(obj, 'wb').write(data)
    return obj, None


def symtab_names(obj):
    out = run(['mips-linux-gnu-readelf', '-sW', obj]).stdout.decode('latin-1')
    return [m.group(1) for m in re.finditer(r'^\s*\d+:.*\s(\S+)$', out, re.M)]


def check(row, endian, syms, morvel):
    """The complaints about one row in one byte order."""
    base = re.sub(r'\W+', '_', row.what)[:40] + '-' + endian
    obj, bad = build(row, endian, base)
    if bad:
        return [bad]
    problems = []
    if row.order:
        names = [n for n in symtab_names(obj) if n in row.order]
        if names != row.order:
            problems.append(f'the symbol table holds {names}, not {row.order}: the row tests nothing')
    r = run([syms, *row.opts, obj])
    if r.returncode != 0:
        problems.append(f'exit status {r.returncode}')
    with open(base + '.s4', 'wb') as f:
        f.write(r.stdout)
    messages = r.stderr.decode('latin-1')
    want = ''.join(m.replace('{f}', obj) + '\n' for m in row.messages)
    if messages != want:
        problems.append(f'messages {messages!r}, not {want!r}')
    listed = run([morvel, '-n', base + '.s4']).stdout.decode('latin-1')
    got = [line.replace(': ', ' ', 1) for line in listed.splitlines()]
    if got != row.expect:
        problems.append(f'entries {got}, not {row.expect}')
    return problems


def main():
    syms, morvel = (os.path.abspath(p) for p in sys.argv[1:3])
    fail = 0
    here = os.getcwd()
    with tempfile.TemporaryDirectory() as tmp:
        os.chdir(tmp)
        for row in ROWS:
            for endian in ('EB', 'EL'):
                for p in check(row, endian, syms, morvel):
                    print(f'FAIL: {row.what} ({endian}): {p}')
                    fail = 1
        os.chdir(here)
    if not fail:
        print('PASS: morvel-syms keeps, marks, cuts and orders symbols by its rules')
    return fail


if __name__ == '__main__':
    sys.exit(main())

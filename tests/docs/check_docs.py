# SPDX-License-Identifier: MIT
"""The README and the pages of docs/ say beside every fenced block, and the
manual pages before every .nf block (as a comment line '.\\" ...'), what
checks it, and what they show is what the programs do:

  <!-- output: COMMAND -->   the block is the output of COMMAND, run here
                             from the source tree with the built programs
                             first on the PATH
  <!-- run: WHAT -->         run by a test: `tour` here (below), any other
                             by the test WHAT names
  <!-- not run: WHY -->      not run, and why
  <!-- NAME.EXT -->          an example file a test builds or runs
                             (docs/examples/, the Python pages' examples)
  .\" run: commands          (manual pages) the block's commands run, each
                             without failing, in a folder that holds prog.elf
                             (built from examples/hello.c), prog.srec and
                             rom.srec (examples/hello.srec) and prog.s4

usage: check_docs.py SOURCE_DIR BUILD_DIR
Exit status 0 when all hold, 1 otherwise; the README's tour is skipped
with its reason (77 when nothing else failed) when the MIPS cross tools or
morvel-syms are missing, unless MORVEL_REQUIRE_PEERS is set."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^( *)```")
MARKER = re.compile(r"^ *<!-- (output: (.*)|run: (.*)|not run: (.*)|[\w-]+\.\w+) -->$")


def blocks(text):
    """(marker line or None, body, line number) of every fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start = i
        j = i + 1
        while not lines[j].startswith(m.group(1) + "```"):
            j += 1
        body = "".join(l[len(m.group(1)):] + "\n" for l in lines[start + 1:j])
        k = start - 1
        while k >= 0 and lines[k].strip() == "":
            k -= 1
        yield (lines[k] if k >= 0 else None), body, start + 1
        i = j + 1


ROFF = [(re.compile(r"\\f[BIPR]"), ""), (re.compile(r"\\-"), "-"), (re.compile(r"\\\(dq"), '"'),
        (re.compile(r"\\&"), "")]
ROFF_MARKER = re.compile(r'^\.\\" (output: (.*)|run: (.*)|not run: (.*))$')


def unroff(text):
    for pattern, plain in ROFF:
        text = pattern.sub(plain, text)
    return text


def roff_blocks(text):
    """(marker line or None, body without roff escapes, line number) of every .nf block."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if line != ".nf":
            continue
        j = i + 1
        while lines[j] != ".fi":
            j += 1
        k = i - 1
        while k >= 0 and lines[k] in (".PP", ".RS", ".br"):
            k -= 1
        yield (lines[k] if k >= 0 else None), "".join(unroff(l) + "\n" for l in lines[i + 1:j]), i + 1


def fixture(folder, source, env):
    """prog.srec, rom.srec, prog.s4 from the example, and prog.elf where the
    MIPS cross compiler is; the tools missing for prog.elf, or []."""
    hello = (source / "examples" / "hello.srec").read_text()
    for name in ("prog.srec", "rom.srec"):
        (folder / name).write_text(hello)
    (folder / "prog.s4").write_text("".join(l + "\n" for l in hello.splitlines() if l.startswith("S4")))
    missing = [t for t in ("mips-linux-gnu-gcc", "mips-linux-gnu-objcopy", "morvel-syms")
               if shutil.which(t, path=env["PATH"]) is None]
    if not missing:
        subprocess.run(["mips-linux-gnu-gcc", "-O1", "-EB", "-march=mips32", "-mno-abicalls", "-fno-pic", "-G0",
                        "-ffreestanding", "-nostdlib", "-static", "-no-pie", "-Wl,-Ttext=0x80001000", "-Wl,-e,main",
                        "-o", "prog.elf", str(source / "examples" / "hello.c")], cwd=folder, check=True, env=env)
    return missing


def commands(body, source, env):
    """A manual page's commands, each run in the fixture folder."""
    with tempfile.TemporaryDirectory() as tmp:
        missing = fixture(pathlib.Path(tmp), source, env)
        if missing and ("prog.elf" in body or "mips-linux-gnu" in body):
            return "skip", f"a manual page's commands need {', '.join(missing)} (gcc-mips-linux-gnu, libelf-dev)"
        for command in body.splitlines():
            done = subprocess.run(["bash", "-e", "-c", command], cwd=tmp, env=env, capture_output=True, text=True)
            if done.returncode != 0:
                return "fail", f"{command.strip()} failed: {done.stderr}"
    return "ok", ""


def tour(body, source, env):
    """The README's tour, in a scratch folder, on prog.elf built from the
    example's C source as examples/make-example.sh builds it."""
    with tempfile.TemporaryDirectory() as tmp:
        missing = fixture(pathlib.Path(tmp), source, env)
        if missing:
            return "skip", f"the README's tour needs {', '.join(missing)} (gcc-mips-linux-gnu, libelf-dev)"
        done = subprocess.run(["bash", "-e", "-c", body], cwd=tmp, env=env, capture_output=True, text=True)
        if done.returncode != 0:
            return "fail", f"the tour failed: {done.stderr}"
        out = pathlib.Path(tmp)
        listing = (out / "prog.lst").read_text()
        words = (out / "prog.words").read_text().splitlines()
        checks = {
            "the listing is labelled and switches to MIPS16": "checksum_reg" in listing and " main " in listing
            and re.search(r"^checksum_reg\S*\s+[0-9a-f]{4} ", listing, re.M) is not None,
            "-n lists the symbols first": words and re.fullmatch(r"[0-9a-f]{8}: [A-Za-z_.][\w.]*", words[0]),
            "-b is one image from the first byte to the last": (out / "prog.bin").stat().st_size == 65648,
            "-C is a C array": (out / "fw.c").read_text().startswith("unsigned char fw[] = {"),
            "-s -B16 writes S3 records of 16 bytes and an S7": (out / "prog.s3").read_text().startswith("S315")
            and (out / "prog.s3").read_text().splitlines()[-1].startswith("S705"),
        }
        bad = [what for what, ok in checks.items() if not ok]
        return ("fail", "the tour: " + "; ".join(bad)) if bad else ("ok", "")


def main():
    source, build = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([str(build), str(build / "syms"), str(build / "list"), env.get("PATH", "")])
    env["LC_ALL"] = "C"
    pages = [source / "README.md", *sorted((source / "docs").glob("*.md")), *sorted((source / "docs").glob("*.1"))]
    failures, skipped, checked = [], [], 0
    for page in pages:
        name = page.relative_to(source)
        if page.suffix == ".1":
            continue
        for marker, body, line in blocks(page.read_text()):
            m = MARKER.match(marker or "")
            if not m:
                failures.append(f"{name}:{line}: a block without a line <!-- output/run/not run: ... --> before it")
                continue
            checked += 1
            if m.group(2):
                done = subprocess.run(["bash", "-c", m.group(2)], cwd=source, env=env, capture_output=True, text=True)
                if done.stdout != body:
                    failures.append(f"{name}:{line}: {m.group(2)} prints\n{done.stdout}{done.stderr}not\n{body}")
            elif m.group(3) and m.group(3).startswith("tour"):
                result, why = tour(body, source, env)
                if result == "fail":
                    failures.append(f"{name}:{line}: {why}")
                elif result == "skip":
                    skipped.append(why)
            elif (m.group(3) is not None or m.group(4) is not None) and (m.group(3) or m.group(4)).strip() == "":
                failures.append(f"{name}:{line}: the marker says nothing")
    for page in sorted((source / "docs").glob("*.1")):
        name = page.relative_to(source)
        for marker, body, line in roff_blocks(page.read_text()):
            m = ROFF_MARKER.match(marker or "")
            if not m:
                failures.append(f"{name}:{line}: a .nf block without a line '.\\\" output/run/not run: ...' before it")
                continue
            checked += 1
            if m.group(2):
                with tempfile.TemporaryDirectory() as tmp:
                    done = subprocess.run(["bash", "-c", m.group(2)], cwd=tmp, env=env, capture_output=True, text=True)
                if done.stdout != body:
                    failures.append(f"{name}:{line}: {m.group(2)} prints\n{done.stdout}{done.stderr}not\n{body}")
            elif m.group(3) is not None:
                result, why = commands(body, source, env)
                if result == "fail":
                    failures.append(f"{name}:{line}: {why}")
                elif result == "skip":
                    skipped.append(why)
            elif not m.group(4).strip():
                failures.append(f"{name}:{line}: the marker says nothing")
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    if skipped and os.environ.get("MORVEL_REQUIRE_PEERS"):
        print("FAIL:", "; ".join(skipped))
        return 1
    print(f"PASS: {checked} blocks of {len(pages)} pages marked, their outputs as shown")
    if skipped:
        print("SKIP:", "; ".join(skipped))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())

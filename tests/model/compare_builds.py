#!/usr/bin/env python3
"""Holds one build of velarin-cli to another: same output, byte for byte.

For every seed it makes dumps with the model's maker (random_dumps.py): the
console's dump and the Halvorn chip's as the maker returns them, the
console's flash as written and a damaged read of it (the maker's own, or,
where it left the read whole, one its damage_read makes), a second read of
the Halvorn chip with a page dropped where a good block holds one, and,
made by the old build from them, an image with its report, the image with
a byte changed and read-backs of it. Then it runs a fixed list of
command lines, first with the old build and then with the new one, in the
same working folder and with the same relative paths, since the report of
generate names the folder and the paths as given. Before each run the
folder is set back to what the command line is given, so that both builds
start alike. Both must give the same standard output, standard error and
exit status, and leave every file and folder they write or change in the
folder with the same bytes and mode; only the date and time in a report's
lines "..., made YYYY-MM-DD HH:MM:SS UTC" are masked.

The command lines: generate (the dumps as made, the console's flash as
written, the damaged read alone and merged with the good read, several
reads of both chips, over an existing file, a tail past the image),
verify (plain, several reads, dumps swapped, a corrupted image, the damaged
read), check-flash (an exact read-back, bad blocks reading noise, a flipped
bit, several read-backs, the console's dump), compare, merge, info, extract
(all files, a named file, over files it must keep), and mistakes: a missing
file, a folder as a dump, dumps cut short, of one byte and empty, an unknown
command and option, too few arguments, one file twice, an output that is an
input, standard input as a dump, help, no arguments and an output in a
folder that does not exist.

Each mismatch prints one line: the seed, the command line and what
differs, with the first differing line or byte. At the end a line a command
tells how many command lines ran and how many agreed. Exit status 1 on any
mismatch.

    compare_builds.py --old build/before/src/velarin-cli --new build/dev/src/velarin-cli    # seeds 1..100
    compare_builds.py --old ... --new ... --first-seed 500 --seeds 20
    compare_builds.py --old ... --new ... --keep /tmp/mismatches   # keep each mismatch's folders

The old build is velarin-cli built from the commit before the change, in a
build folder of its own (a `git worktree` of that commit, say). A seed
takes a few seconds, a little over a second of it in each build.

A file a command line leaves with its inode, size and times as they were
is taken as unchanged, since a write changes its change time: it is not
read again, and it stays in the folder, or waits beside it, for the next
command line that names it, so that few whole dumps are copied.
"""

import argparse
import collections
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import random_dumps  # noqa: E402
import velarin_model as model  # noqa: E402

DEFAULT_SEEDS = 100
# Generous: a run takes well under a second, so only a hang reaches it.
RUN_TIMEOUT = 120

# The report's lines that carry the time they were written: its heading
# and each check-flash verdict added to it.
REPORT_TIME = re.compile(rb"^((?:Velarin .*, report of .*|Check of the flashed chip), made )"
                         rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d( UTC:?)$", re.MULTILINE)
REPORT_SUFFIX = ".txt"


def mask_report(content):
    return REPORT_TIME.sub(rb"\1YYYY-MM-DD HH:MM:SS\2", content)


# -------------------------------------------------------------- the dumps

def flipped(data, offset, mask):
    changed = bytearray(data)
    changed[offset] ^= mask
    return bytes(changed)


def resealed(data, offset):
    """The page holding `offset` with its EDC made anew: a changed byte
    that the mount takes, so that a file differs."""
    changed = bytearray(data)
    start = offset - offset % model.PAGE_SIZE
    page = changed[start:start + model.PAGE_SIZE]
    model.seal(page)
    changed[start:start + model.PAGE_SIZE] = page
    return bytes(changed)


def written_pages(dump, limit=model.BLOCK_COUNT):
    """(block, page) of each page of a good block below `limit` whose data is not erased."""
    erased = b"\xff" * model.PAGE_DATA
    places = []
    for block in range(min(limit, len(dump) // model.BLOCK_SIZE)):
        start = block * model.BLOCK_SIZE
        if dump[start + 517] != 0xFF:
            continue
        for page in range(model.PAGES_PER_BLOCK):
            at = start + page * model.PAGE_SIZE
            if dump[at:at + model.PAGE_DATA] != erased:
                places.append((block, page))
    return places


def mounted(dump):
    """The dump's file system as the model mounts it, past pages that fail
    their EDC check; None where it does not mount."""
    try:
        return model.FileSystem(model.Image(dump), True, collections.Counter(), verify=False)
    except model.Failure:
        return None


def file_data_page(image, rng):
    """A page of a file's data in the image, where a changed byte changes
    the file; else any written page of a good block; else block 1's page 0."""
    fs = mounted(image)
    places = []
    if fs:
        for entry in fs.directory:
            for index, block in enumerate(model.distinct(fs.walk(entry.start_block))):
                pages = min(model.PAGES_PER_BLOCK, -(-(entry.size - index * model.BLOCK_DATA) // model.PAGE_DATA))
                places += [(block, page) for page in range(max(0, pages)) if block not in fs.bad_blocks]
    places = places or written_pages(image, model.RESERVE_FIRST) or [(1, 0)]
    return rng.choice(places)


def noisy_read_back(image, rng):
    """A chip flashed with the image, read back: its bad blocks read noise but still read bad."""
    read_back = bytearray(image)
    for block in range(model.BLOCK_COUNT):
        start = block * model.BLOCK_SIZE
        if image[start + 517] == 0x00:
            read_back[start:start + model.BLOCK_SIZE] = rng.randbytes(model.BLOCK_SIZE)
            read_back[start + 517] = 0x00
    return bytes(read_back)


def run_quietly(cli, arguments, directory):
    return subprocess.run([cli, *arguments], cwd=directory, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=RUN_TIMEOUT).returncode


class SeedInputs:
    """The files of one seed, each written once into `directory`: the
    command lines' working folder gets copies of those they name."""

    def __init__(self, seed, directory, old_cli):
        self.directory = directory
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        maker = random_dumps.DumpMaker(seed)
        xbox, device, _ = maker.make()
        good = maker.undamaged if maker.undamaged is not None else bytes(maker.xbox)
        self.own_damage = maker.damage is not None
        if not self.own_damage:
            # A read damaged as the maker damages reads, of the flash as written.
            maker.xbox[:] = good
            maker.damage_read()
        damaged = bytes(maker.xbox)
        rng = random.Random("compare_builds %d" % seed)
        halvorn_pages = written_pages(device) if len(device) >= model.IMAGE_SIZE else []
        second_halvorn = bytearray(device)
        if halvorn_pages:
            block, page = rng.choice(halvorn_pages)
            at = block * model.BLOCK_SIZE + page * model.PAGE_SIZE
            second_halvorn[at:at + model.PAGE_SIZE] = model.ERASED_PAGE
        for name, content in (("xbox.bin", xbox), ("halvorn.bin", device), ("good.bin", good),
                              ("damaged.bin", damaged), ("halvorn-2.bin", second_halvorn),
                              ("long.bin", good + b"\xa5"), ("short.bin", good[:model.IMAGE_SIZE - model.PAGE_SIZE]),
                              ("one.bin", good[:1]), ("empty.bin", b"")):
            self.write(name, content)
        os.mkdir(os.path.join(directory, "folder"))
        self.image_made = self.make_image(old_cli)
        image = self.read("image.bin")
        block, page = file_data_page(image, rng)
        at = block * model.BLOCK_SIZE + page * model.PAGE_SIZE + rng.randrange(model.PAGE_DATA)
        corrupted = flipped(image, at, 0xFF)
        self.write("image-flipped.bin", corrupted)
        self.write("image-resealed.bin", resealed(corrupted, at))
        self.write("readback-bit.bin", flipped(image, at, 1 << rng.randrange(8)))
        self.write("readback-noise.bin", noisy_read_back(image, rng))
        self.named_file = self.make_extracted(old_cli, good)

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, content):
        with open(self.path(name), "wb") as stream:
            stream.write(content)

    def read(self, name):
        with open(self.path(name), "rb") as stream:
            return stream.read()

    def make_image(self, old_cli):
        """The image of the flash as written, with its report, made by the
        old build; the flash as written itself where no image can be made."""
        for accept in ((), ("--accept-lost-data",)):
            if run_quietly(old_cli, ["generate", *accept, "good.bin", "halvorn.bin", "image.bin"],
                           self.directory) == 0:
                return True
        shutil.copyfile(self.path("good.bin"), self.path("image.bin"))
        return False

    def make_extracted(self, old_cli, good):
        """Files extracted before, into "files-before", one of them since
        changed and one not of the dump, for extract to keep; the name of a
        file of the dump, for extract to name."""
        run_quietly(old_cli, ["extract", "good.bin", "files-before"], self.directory)
        folder = self.path("files-before")
        os.makedirs(folder, exist_ok=True)
        written = sorted(os.listdir(folder))
        if written:
            with open(os.path.join(folder, written[0]), "ab") as stream:
                stream.write(b"changed since")
        self.write(os.path.join("files-before", "notes of mine.txt"), b"not of the dump\n")
        fs = mounted(good)
        entries = fs.directory if fs else []
        plain = [entry.name for entry in entries if entry.size and re.fullmatch(rb"[A-Za-z0-9._-]+", entry.name)]
        return (plain or [entry.name for entry in entries if entry.name] or [b"NO-SUCH-FILE"])[0]


# -------------------------------------------------------------- the command lines

class Case:
    """A command line: its arguments, the inputs placed in the working
    folder (its name there and the seed's file it copies), and the seed's
    file given on standard input."""

    def __init__(self, group, arguments, inputs, stdin=None):
        self.group = group
        self.arguments = arguments
        self.inputs = inputs
        self.stdin = stdin

    def text(self):
        """The command line, and what the folder holds beyond the files it names."""
        shown = " ".join(os.fsdecode(argument) if isinstance(argument, bytes) else argument
                         for argument in self.arguments)
        named = {argument[2:] if argument.startswith("./") else argument for argument in self.arguments
                 if isinstance(argument, str)}
        held = ["%s as a copy of %s" % (name, source) if name != source else name
                for name, source in self.inputs.items() if name != source or name not in named]
        return shown + (" < " + self.stdin if self.stdin else "") + (
            " (the folder holding %s)" % ", ".join(held) if held else "")


COMMANDS = ("generate", "verify", "check-flash", "compare", "merge", "info", "extract")


def case(line, *placed, stdin=None, extra=()):
    """`line` split at spaces; every argument that names one of the seed's
    files (also as ./NAME) gets a copy of it, as do `placed` ("NAME" or
    "NAME=SEED_FILE")."""
    arguments = line.split() + list(extra)
    inputs = {}
    for argument in arguments:
        if isinstance(argument, str):
            name = argument[2:] if argument.startswith("./") else argument
            if name in SEED_FILES:
                inputs[name] = name
    for item in placed:
        name, _, source = item.partition("=")
        assert (source or name) in SEED_FILES, item
        inputs[name] = source or name
    command = next((argument for argument in arguments if argument in COMMANDS), None)
    group = command or ("(unknown command)" if arguments and not arguments[0].startswith("-") else "(no command)")
    return Case(group, arguments, inputs, stdin)


SEED_FILES = {"xbox.bin", "halvorn.bin", "good.bin", "damaged.bin", "halvorn-2.bin", "long.bin", "short.bin",
              "one.bin", "empty.bin", "folder", "image.bin", "image.bin.txt", "image-flipped.bin", "image-resealed.bin",
              "readback-bit.bin", "readback-noise.bin", "files-before"}


def cases(inputs):
    """The command lines of a seed, the same list for every seed but for the file name extract is given."""
    several_reads = "--xbox good.bin --xbox damaged.bin --halvorn halvorn.bin --halvorn halvorn-2.bin"
    named = inputs.named_file
    return [
        case("generate xbox.bin halvorn.bin out.bin"),
        case("generate good.bin halvorn.bin out.bin"),
        case("generate damaged.bin halvorn.bin out.bin"),
        case("generate --accept-lost-data xbox.bin halvorn.bin out.bin"),
        case("generate --xbox damaged.bin --halvorn halvorn.bin out.bin"),
        case("generate --xbox good.bin --xbox damaged.bin --halvorn halvorn.bin out.bin"),
        case("generate " + several_reads + " out.bin"),
        case("generate --halvorn halvorn.bin --xbox damaged.bin --xbox xbox.bin --xbox good.bin out.bin"),
        case("generate -- good.bin halvorn.bin out.bin"),
        case("generate long.bin halvorn.bin out.bin"),
        case("generate good.bin halvorn.bin sub/out.bin", "sub=folder"),
        # Over a file of other bytes, and over an earlier one kept: .orig, then .orig.1.
        case("generate good.bin halvorn.bin out.bin", "out.bin=damaged.bin", "out.bin.orig=halvorn.bin"),
        # Over the image the same dumps made.
        case("generate good.bin halvorn.bin image.bin", "image.bin.txt"),
        case("verify image.bin halvorn.bin xbox.bin"),
        case("verify image.bin halvorn.bin good.bin"),
        case("verify image.bin halvorn.bin"),
        case("verify image.bin halvorn.bin damaged.bin"),
        case("verify image.bin " + several_reads),
        case("verify image.bin --halvorn halvorn.bin --xbox damaged.bin"),
        case("verify image.bin xbox.bin halvorn.bin"),
        case("verify image.bin good.bin halvorn.bin"),
        case("verify image-flipped.bin halvorn.bin good.bin"),
        case("verify image-flipped.bin halvorn.bin"),
        case("verify image-resealed.bin halvorn.bin good.bin"),
        case("verify image-resealed.bin halvorn.bin"),
        case("verify good.bin halvorn.bin"),
        case("check-flash image.bin readback.bin", "readback.bin=image.bin", "image.bin.txt"),
        case("check-flash image.bin readback.bin", "readback.bin=image.bin"),
        case("check-flash image.bin readback-noise.bin", "image.bin.txt"),
        case("check-flash image.bin readback-bit.bin", "image.bin.txt"),
        case("check-flash image.bin readback-bit.bin readback.bin", "readback.bin=image.bin", "image.bin.txt"),
        case("check-flash image.bin readback-bit.bin readback-noise.bin"),
        case("check-flash image.bin xbox.bin", "image.bin.txt"),
        case("check-flash image.bin halvorn.bin"),
        case("compare good.bin damaged.bin"),
        case("compare damaged.bin good.bin"),
        case("compare halvorn.bin halvorn-2.bin"),
        case("compare xbox.bin halvorn.bin"),
        case("compare image.bin readback-bit.bin"),
        case("compare good.bin long.bin"),
        case("merge good.bin damaged.bin merged.bin"),
        case("merge damaged.bin good.bin xbox.bin merged.bin"),
        case("merge damaged.bin damaged-2.bin merged.bin", "damaged-2.bin=damaged.bin"),
        case("merge halvorn.bin halvorn-2.bin merged.bin"),
        case("merge good.bin halvorn.bin merged.bin"),
        case("merge good.bin damaged.bin merged.bin", "merged.bin=xbox.bin"),
        case("info xbox.bin"),
        case("info good.bin"),
        case("info halvorn.bin"),
        case("info damaged.bin"),
        case("info image.bin"),
        case("info long.bin"),
        case("extract xbox.bin files"),
        case("extract damaged.bin files"),
        case("extract good.bin files", extra=[named]),
        case("extract good.bin files NO-SUCH-FILE", extra=[named]),
        case("extract good.bin files", "files=files-before"),
        # Mistakes.
        case("generate missing.bin halvorn.bin out.bin"),
        case("verify image.bin missing.bin"),
        case("check-flash image.bin missing.bin"),
        case("compare good.bin missing.bin"),
        case("merge missing.bin good.bin merged.bin"),
        case("info missing.bin"),
        case("extract missing.bin files"),
        case("generate folder halvorn.bin out.bin"),
        case("info folder"),
        case("merge good.bin folder merged.bin"),
        case("generate short.bin halvorn.bin out.bin"),
        case("generate good.bin one.bin out.bin"),
        case("generate good.bin empty.bin out.bin"),
        case("verify image.bin short.bin"),
        case("check-flash short.bin image.bin"),
        case("compare good.bin empty.bin"),
        case("merge good.bin short.bin merged.bin"),
        case("info one.bin"),
        case("info empty.bin"),
        case("extract short.bin files"),
        case("frobnicate good.bin"),
        case("--frobnicate"),
        case("generate --frobnicate good.bin halvorn.bin out.bin"),
        case("info --frobnicate good.bin"),
        case("generate good.bin halvorn.bin"),
        case("generate --xbox good.bin out.bin"),
        case("verify image.bin"),
        case("check-flash image.bin"),
        case("compare good.bin"),
        case("merge good.bin merged.bin"),
        case("info"),
        case("extract good.bin"),
        case("generate good.bin good.bin out.bin"),
        case("verify image.bin image.bin"),
        case("check-flash image.bin image.bin"),
        case("compare good.bin ./good.bin"),
        case("merge good.bin good.bin merged.bin"),
        case("generate good.bin halvorn.bin good.bin"),
        case("generate good.bin halvorn.bin ./halvorn.bin"),
        case("generate --xbox good.bin --xbox damaged.bin --halvorn halvorn.bin damaged.bin"),
        case("merge good.bin damaged.bin damaged.bin"),
        case("generate good.bin halvorn.bin out.bin", "out.bin=folder"),
        case("info -", stdin="good.bin"),
        case("generate - halvorn.bin out.bin", stdin="good.bin"),
        case("generate - - out.bin", stdin="good.bin"),
        case("compare - damaged.bin", stdin="good.bin"),
        case("extract - files", stdin="good.bin"),
        case("--help"),
        case("-h"),
        case("--version"),
        case(""),
        case("generate --help"),
        case("verify -h"),
        case("extract --help good.bin files"),
        case("generate good.bin halvorn.bin nowhere/out.bin"),
        case("merge good.bin damaged.bin nowhere/merged.bin"),
        case("extract good.bin nowhere/deeper/files"),
    ]


# -------------------------------------------------------------- the working folder

def signature(path):
    found = os.lstat(path)
    return found.st_ino, found.st_size, found.st_mtime_ns, found.st_ctime_ns, found.st_mode


class Unchanged:
    """A seed's file that a run left as it was copied in."""

    def __init__(self, path):
        self.path = path

    def __eq__(self, other):
        return isinstance(other, Unchanged) and other.path == self.path


class WorkFolder:
    """The one folder both builds run in. Between runs it is set back to a
    command line's inputs: a file left as it was copied in stays, or waits
    beside the folder for a later command line that names it, since copying
    the whole dumps of every command line in again would take longer than
    the runs; anything else goes and is copied in again."""

    def __init__(self, path, inputs):
        self.path = path
        self.inputs = inputs
        self.placed = {}  # name -> (the seed's file it copies, its signature once copied)
        self.waiting_path = path + "-waiting"
        self.waiting = collections.defaultdict(list)  # the seed's file -> paths of unchanged copies of it
        self.set_aside = 0
        os.makedirs(path)
        os.makedirs(self.waiting_path)

    def prepare(self, wanted):
        for name in os.listdir(self.path):
            at = os.path.join(self.path, name)
            source, copied = self.placed.pop(name, (None, None))
            if source is not None and copied == signature(at):
                if wanted.get(name) == source:
                    self.placed[name] = (source, copied)
                    continue
                self.set_aside += 1
                aside = os.path.join(self.waiting_path, "%d" % self.set_aside)
                os.rename(at, aside)
                self.waiting[source].append(aside)
            elif os.path.isdir(at) and not os.path.islink(at):
                shutil.rmtree(at)
            else:
                os.remove(at)
        for name, source in wanted.items():
            at = os.path.join(self.path, name)
            origin = self.inputs.path(source)
            if os.path.lexists(at) or not os.path.lexists(origin):
                continue  # placed already, or the report of a seed whose dumps make no image
            if self.waiting[source]:
                os.rename(self.waiting[source].pop(), at)
                # Taken after the rename, which changes the change time.
                self.placed[name] = (source, signature(at))
            elif os.path.isdir(origin):
                shutil.copytree(origin, at)
            else:
                shutil.copyfile(origin, at)
                self.placed[name] = (source, signature(at))

    def remove(self):
        shutil.rmtree(self.path)
        shutil.rmtree(self.waiting_path)

    def snapshot(self):
        """Every entry of the folder: a folder, a link, or a file's mode and bytes."""
        entries = {}
        for here, folders, files in os.walk(self.path):
            for name in folders + files:
                at = os.path.join(here, name)
                relative = os.path.relpath(at, self.path)
                mode = os.lstat(at).st_mode
                if stat.S_ISLNK(mode):
                    entries[relative] = ("link", os.readlink(at))
                elif stat.S_ISDIR(mode):
                    entries[relative] = ("folder", stat.S_IMODE(mode))
                elif relative in self.placed and self.placed[relative][1] == signature(at):
                    entries[relative] = ("file", stat.S_IMODE(mode), Unchanged(self.inputs.path(
                        self.placed[relative][0])))
                elif stat.S_ISREG(mode):
                    with open(at, "rb") as stream:
                        content = stream.read()
                    entries[relative] = ("file", stat.S_IMODE(mode),
                                         mask_report(content) if name.endswith(REPORT_SUFFIX) else content)
                else:
                    entries[relative] = ("other", mode)
        return entries


# -------------------------------------------------------------- comparing

class Outcome:
    def __init__(self, status, stdout, stderr, entries, seconds):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.entries = entries
        self.seconds = seconds


def run(cli, one, folder, inputs):
    stdin = open(inputs.path(one.stdin), "rb") if one.stdin else subprocess.DEVNULL
    began = time.monotonic()
    try:
        ran = subprocess.run([cli, *one.arguments], cwd=folder.path, stdin=stdin, capture_output=True,
                             timeout=RUN_TIMEOUT)
        status, stdout, stderr = ran.returncode, ran.stdout, ran.stderr
    except subprocess.TimeoutExpired as expired:
        status, stdout, stderr = "timed out", expired.stdout or b"", expired.stderr or b""
    finally:
        if one.stdin:
            stdin.close()
    seconds = time.monotonic() - began
    return Outcome(status, stdout, stderr, folder.snapshot(), seconds)


def shown(data, limit=100):
    text = repr(bytes(data[:limit]))[2:-1]
    return '"%s%s"' % (text, "..." if len(data) > limit else "")


def lines(text):
    """The lines of a text, each with its end of line, so that a missing last one shows."""
    parts = text.split(b"\n")
    return [part + b"\n" for part in parts[:-1]] + ([parts[-1]] if parts[-1] else [])


def text_difference(old, new):
    """The first line in which two texts differ, numbered from 1."""
    old_lines, new_lines = lines(old), lines(new)
    for number, (was, now) in enumerate(zip(old_lines, new_lines), 1):
        if was != now:
            return "line %d: old %s, new %s" % (number, shown(was), shown(now))
    longer, which = (old_lines, "old") if len(old_lines) > len(new_lines) else (new_lines, "new")
    extra = longer[min(len(old_lines), len(new_lines)):]
    return "only %s has %d more line%s, from line %d: %s" % (
        which, len(extra), "s" if len(extra) > 1 else "", min(len(old_lines), len(new_lines)) + 1,
        shown(b"".join(extra)))


def place(offset):
    block, within = divmod(offset, model.BLOCK_SIZE)
    page, byte = divmod(within, model.PAGE_SIZE)
    return "byte %d (block %d, page %d, %s byte %d)" % (
        offset, block, page, "spare" if byte >= model.PAGE_DATA else "data", byte % model.PAGE_DATA)


def bytes_difference(old, new):
    if len(old) != len(new) and old[:len(new)] == new[:len(old)]:
        return "old is %d bytes, new %d; the shorter is the start of the longer" % (len(old), len(new))
    # A block at a time, as an image may differ only near its end.
    at = next(start for start in range(0, min(len(old), len(new)), model.BLOCK_SIZE)
              if old[start:start + model.BLOCK_SIZE] != new[start:start + model.BLOCK_SIZE])
    at = next(i for i in range(at, min(len(old), len(new))) if old[i] != new[i])
    sizes = "" if len(old) == len(new) else "old is %d bytes, new %d; " % (len(old), len(new))
    return "%sfirst difference at %s: old 0x%02X, new 0x%02X" % (sizes, place(at), old[at], new[at])


def load(content):
    if isinstance(content, Unchanged):
        with open(content.path, "rb") as stream:
            return stream.read()
    return content


def content_difference(name, old, new):
    if old == new:
        return None
    old, new = load(old), load(new)
    if old == new:
        return None
    looks_like_text = b"\0" not in old[:65536] and b"\0" not in new[:65536] and max(len(old), len(new)) < 1 << 20
    return "file %s: %s" % (name, text_difference(old, new) if looks_like_text else bytes_difference(old, new))


def entry_difference(name, old, new):
    if old is None or new is None:
        return "%s is left by %s only (%s)" % (name, "new" if old is None else "old", (old or new)[0])
    if old[0] != new[0]:
        return "%s is a %s after old, a %s after new" % (name, old[0], new[0])
    if old[0] in ("file", "folder") and old[1] != new[1]:
        return "%s %s: mode %o after old, %o after new" % (old[0], name, old[1], new[1])
    if old[0] == "file":
        return content_difference(name, old[2], new[2])
    return None if old == new else "%s: %r after old, %r after new" % (name, old[1:], new[1:])


def differences(old, new):
    found = []
    if old.status != new.status:
        found.append("exit status: old %s, new %s" % (old.status, new.status))
    for stream in ("stdout", "stderr"):
        was, now = getattr(old, stream), getattr(new, stream)
        if was != now:
            found.append("%s %s" % (stream, text_difference(was, now)))
    for name in sorted(set(old.entries) | set(new.entries)):
        difference = entry_difference(name, old.entries.get(name), new.entries.get(name))
        if difference:
            found.append(difference)
    return found


def keep(directory, seed, number, one, inputs, outcomes):
    """The case's inputs and each build's folder after it, for a look by hand."""
    where = os.path.join(directory, "seed-%d-line-%03d-%s" % (seed, number, one.group.strip("()").replace(" ", "-")))
    shutil.rmtree(where, ignore_errors=True)
    os.makedirs(where)
    with open(os.path.join(where, "command.txt"), "w") as stream:
        stream.write("velarin-cli %s\nrun in a folder that held what before/ holds%s\n" % (
            one.text(), ", with standard input from stdin.bin" if one.stdin else ""))
    if one.stdin:
        shutil.copyfile(inputs.path(one.stdin), os.path.join(where, "stdin.bin"))
    before = os.path.join(where, "before")
    os.makedirs(before)
    for name, source in one.inputs.items():
        (shutil.copytree if os.path.isdir(inputs.path(source)) else shutil.copyfile)(
            inputs.path(source), os.path.join(before, name))
    for build, outcome in outcomes:
        for stream in ("stdout", "stderr"):
            with open(os.path.join(where, "%s.%s" % (build, stream)), "wb") as written:
                written.write(getattr(outcome, stream))
        with open(os.path.join(where, build + ".status"), "w") as written:
            written.write("%s\n" % outcome.status)
        after = os.path.join(where, build)
        os.makedirs(after)
        for name, entry in sorted(outcome.entries.items()):
            at = os.path.join(after, name)
            if entry[0] == "folder":
                os.makedirs(at, exist_ok=True)
            elif entry[0] == "file" and isinstance(entry[2], Unchanged) and name in one.inputs:
                # The same bytes as before/ holds: a link saves a whole dump's copy.
                os.link(os.path.join(before, name), at)
            elif entry[0] == "file":
                os.makedirs(os.path.dirname(at), exist_ok=True)
                with open(at, "wb") as written:
                    written.write(load(entry[2]))


# -------------------------------------------------------------- the seeds

class Comparison:
    def __init__(self, old_cli, new_cli, directory, kept):
        self.old_cli = old_cli
        self.new_cli = new_cli
        self.inputs_path = os.path.join(directory, "inputs")
        self.folder_path = os.path.join(directory, "work")
        self.kept = kept
        self.ran = collections.Counter()
        self.agreed = collections.Counter()
        self.seconds = collections.Counter()
        self.statuses = collections.defaultdict(collections.Counter)  # group -> the old build's exit statuses
        self.mismatches = 0
        self.seeds = collections.Counter()

    def compare_seed(self, seed):
        inputs = SeedInputs(seed, self.inputs_path, self.old_cli)
        self.seeds["image made by generate" if inputs.image_made else "no image: the flash as written stands in"] += 1
        self.seeds["damaged read the maker's own" if inputs.own_damage else "damaged read made for the seed"] += 1
        folder = WorkFolder(self.folder_path, inputs)
        for number, one in enumerate(cases(inputs), 1):
            outcomes = []
            for build, cli in (("old", self.old_cli), ("new", self.new_cli)):
                folder.prepare(one.inputs)
                outcomes.append((build, run(cli, one, folder, inputs)))
                self.seconds[build] += outcomes[-1][1].seconds
            found = differences(outcomes[0][1], outcomes[1][1])
            self.ran[one.group] += 1
            self.statuses[one.group][outcomes[0][1].status] += 1
            if not found:
                self.agreed[one.group] += 1
                continue
            self.mismatches += 1
            print("MISMATCH seed %d: velarin-cli %s: %s" % (seed, one.text(), "; ".join(found)), flush=True)
            if self.kept:
                keep(self.kept, seed, number, one, inputs, outcomes)
        folder.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--old", required=True, help="path of the velarin-cli to hold the new one to")
    parser.add_argument("--new", required=True, help="path of the velarin-cli to check")
    parser.add_argument("--first-seed", type=int, default=1, help="the first random seed (default 1)")
    parser.add_argument("--seeds", type=int, default=DEFAULT_SEEDS, help="how many seeds (default %d)"
                        % DEFAULT_SEEDS)
    parser.add_argument("--keep", metavar="DIR", help="keep each mismatching command line's inputs and both "
                        "builds' folders after it in DIR")
    arguments = parser.parse_args()
    old_cli, new_cli = (os.path.abspath(cli) for cli in (arguments.old, arguments.new))
    kept = os.path.abspath(arguments.keep) if arguments.keep else None

    # A run stopped from outside still removes its dumps.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    began = time.monotonic()
    # A dozen whole dumps a seed: in memory when the system offers a RAM disk.
    memory = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(prefix="velarin-builds-", dir=memory) as directory:
        comparison = Comparison(old_cli, new_cli, directory, kept)
        seeds = range(arguments.first_seed, arguments.first_seed + arguments.seeds)
        for seed in seeds:
            comparison.compare_seed(seed)
    seconds = time.monotonic() - began
    groups = [group for group in COMMANDS + ("(unknown command)", "(no command)") if comparison.ran[group]]
    for group in groups:
        print("  %-18s %5d of %5d command lines agree; the old build's exit statuses %s" % (
            group, comparison.agreed[group], comparison.ran[group],
            ", ".join("%s: %d" % item for item in sorted(comparison.statuses[group].items(), key=str))))
    print("seeds: " + ", ".join("%s %d" % item for item in sorted(comparison.seeds.items())))
    total = sum(comparison.ran.values())
    print("%d of %d command lines agree over %d seeds; %.0f s (%.2f s a seed; old %.2f s, new %.2f s a seed "
          "in velarin-cli)" % (total - comparison.mismatches, total, len(seeds), seconds, seconds / len(seeds),
                               comparison.seconds["old"] / len(seeds), comparison.seconds["new"] / len(seeds)))
    return 1 if comparison.mismatches else 0


if __name__ == "__main__":
    sys.exit(main())

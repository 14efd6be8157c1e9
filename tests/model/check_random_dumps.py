#!/usr/bin/env python3
"""Holds `velarin-cli generate` and `velarin-cli extract` to the model on random dumps.

For every seed it makes a pair of dumps, asks the model what the run must
give, runs `velarin-cli generate` and requires the same exit status and, on
success, a byte-identical image that `velarin-cli verify` calls "safe to
flash", with no warning of a damaged read from either, a report beside it
that names each dump and the image by its SHA-256, and `velarin-cli
check-flash` saying that a chip flashed with the image holds it, its bad
blocks reading noise; a read the model
finds damaged must be refused naming the first place the model finds. A
failed run must leave no output file. Of a console dump that mounts it runs
`velarin-cli extract` and requires the files the model reads, byte for byte,
and a warning for each file the model finds damaged and for no other. On a
mismatch it prints the seed, what the model expected and what the program
did, and for images the first differing block and page, so that the seed can
become a named case.

With --model-only velarin-cli is not run: the model's read check must find
nothing in a dump whose read the maker left undamaged, and only the loss in
one where the console lost a block or a chain's end; for each damaged read
it prints what the damage was and what the model made of it.

    check_random_dumps.py --cli build/test/src/velarin-cli            # seeds 1..N
    check_random_dumps.py --cli ... --seed 1234                        # one seed
    check_random_dumps.py --cli ... --seeds 2000 --stats               # and what they covered
    check_random_dumps.py --cli ... --find "chain loops back"          # seeds that make a situation
    check_random_dumps.py --cli dist/windows/velarin-cli.exe --wine    # the Windows build, under Wine
    check_random_dumps.py --model-only --seeds 2000                    # the maker and the model alone

N is --seeds, else the environment variable VELARIN_MODEL_SEEDS, else 100.
The named seeds below run first, every time.
"""

import argparse
import collections
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import random_dumps  # noqa: E402
import velarin_model as model  # noqa: E402

# Seeds kept for what they once showed: the seed, the situation its dumps
# must hold (a name that --stats lists), and why it is kept. A change to the
# maker draws every seed anew; a named seed that no longer holds its
# situation fails, and `--find SITUATION` names seeds that do.
NAMED_SEEDS = (
    (17, "remap of a good home block",
     "kept for what seed 3 showed before the maker wrote only what a console writes (its dump now fails its EDC "
     "check): the check read a remap over a good home block that generate keeps, and refused; here 1013 names 745, "
     "a block of a file's data"),
    (121, "file data restored from reserve block 992",
     "kept for what seed 42 showed before the maker wrote only what a console writes: with block 992 planted out of "
     "the reserve area the block was erased, not restored, and verify passed; here 992 stands in for block 854"),
    (76, "replacement is a free-valued block in a chain",
     "a chain ends on a free value; generate hands that block out as a replacement, which changes that file, and "
     "the check refuses the image (a one-block chain once, a chain of 3 blocks since the maker wrote only what a "
     "console writes)"),
    (21796, "replacement is a free-valued block in a chain",
     "kept for what seed 6654 showed before the maker wrote only what a console writes: a chain ends on a free "
     "value at a block (here 78) that generate hands out for the last block of another file; both chains keep "
     "their lengths, so only the block they share shows it, and the check refuses the image"),
    (1160, "root in the reserve area names a home block",
     "seed 1732 held a root in the reserve area whose page 0 named a bad home block: restoring copied it below the "
     "root, and the check refused the image. A console's root names its own block, so only a damaged read holds "
     "one now (here the root, block 127, swapped with bad reserve block 1008), and the read check refuses it first"),
    (18, "remap of a good home block",
     "the image keeps a reserve block that names a block it marks bad for the Halvorn chip; check-flash took the "
     "read-back of a chip flashed with it for a console's dump, by that remap, until a console's own remap had to "
     "name a bad block that the block table keeps in a file"),
    (700, "read damaged: a block read from another address (one address bit wrong)",
     "the newest root read from another block's address: the mount took an older root, and model and program "
     "alike made the image of an older directory in silence, until the read check asked every good block below "
     "the reserve area to name itself on page 0 (block 345 names 473)"),
)

DEFAULT_SEEDS = 100

# Under Wine velarin-cli is run as the tests run every Windows program, by
# a script that starts again a program Wine failed to start, and says so.
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "wine-run.sh")
STARTED_AGAIN = "wine-run.sh: started again"

# What no warning of a run whose dumps the model accepts may say: that a
# reader dropped a page, or that the read is damaged.
DAMAGED_READ_WARNINGS = ("the reader dropped it", "the read is damaged")
# What extract's warnings of a file it could not read whole, and of a
# damaged root block, say.
DAMAGED_FILE_WARNING = "is written with what could be read of it"
DAMAGED_ROOT_WARNING = "the root block, which holds the block table and the directory, is damaged"


def describe_page(page):
    return ("block id 0x%04X, sequence 0x%08X, marker 0x%02X, type 0x%02X, stored EDC 0x%07X, EDC 0x%07X"
            % (model.block_id(page), model.sequence(page), model.marker(page), model.block_type(page),
               model.stored_edc(page), model.compute_edc(page)))


def first_difference(expected, actual):
    """Text naming the first differing block, page and byte, or None."""
    if len(expected) != len(actual):
        return "the image is %d bytes, not %d" % (len(actual), len(expected))
    if expected == actual:
        return None
    for block in range(model.BLOCK_COUNT):
        start = block * model.BLOCK_SIZE
        if expected[start:start + model.BLOCK_SIZE] == actual[start:start + model.BLOCK_SIZE]:
            continue
        for page in range(model.PAGES_PER_BLOCK):
            at = start + page * model.PAGE_SIZE
            want = expected[at:at + model.PAGE_SIZE]
            got = actual[at:at + model.PAGE_SIZE]
            if want != got:
                byte = next(i for i in range(model.PAGE_SIZE) if want[i] != got[i])
                differing = sum(1 for i in range(model.PAGE_SIZE) if want[i] != got[i])
                return ("first difference in block %d, page %d, byte %d (%s; %d bytes differ in the page)\n"
                        "      model:   %s\n      program: %s"
                        % (block, page, byte, "spare byte %d" % (byte - 512) if byte >= 512 else "data",
                           differing, describe_page(want), describe_page(got)))
    return None


def printable(name):
    """A name as velarin-cli prints it: bytes outside ASCII's printable
    range, the backslash and the double quote as \\xNN."""
    return "".join(chr(c) if 0x20 <= c < 0x7F and c not in b'\\"' else "\\x%02X" % c for c in name)


def names_place(text, found):
    """True when `text` names the finding's place: "page P of block B", or
    "block B" for a block, a short chain's also by its file's name."""
    place = "block %d" % found.block if found.page is None else "page %d of block %d" % (found.page, found.block)
    if re.search(r"(?<![\w,])%s(?!,?\d)" % re.escape(place), text):
        return True
    return found.kind == model.SHORT_CHAIN and printable(found.file).lower() in text.lower()


def damaged_read_warning(text):
    """The first warning line of `text` that tells of a damaged read, or None."""
    return next((line for line in text.splitlines() if "warning:" in line and
                 any(words in line.lower() for words in DAMAGED_READ_WARNINGS)), None)


def what_was_said(ran):
    """What a run printed, for the account of a mismatch."""
    said = ["      program said on %s: %s" % (stream, text.strip().replace("\n", "\n      "))
            for stream, text in (("standard error", ran.stderr), ("standard output", ran.stdout)) if text.strip()]
    return "\n".join(said) or "      program said nothing"


class Checker:
    def __init__(self, cli, directory, wine=False):
        self.command = [WINE_RUN, cli] if wine else [cli]
        # Under Wine a Windows program names the host's files through drive Z:.
        self.path_for_cli = (lambda path: "Z:" + path) if wine else (lambda path: path)
        self.xbox_path = os.path.join(directory, "xbox.bin")
        self.device_path = os.path.join(directory, "halvorn.bin")
        self.output_path = os.path.join(directory, "output.bin")
        self.report_path = self.output_path + ".txt"
        self.read_back_path = os.path.join(directory, "read-back.bin")
        self.files_path = os.path.join(directory, "files")
        self.statuses = collections.Counter()
        self.planted = collections.Counter()
        self.events = collections.Counter()
        self.failures = []
        self.wine_restarts = 0

    def run(self, command, *paths):
        ran = subprocess.run([*self.command, command, *map(self.path_for_cli, paths)], capture_output=True,
                             text=True, errors="replace")
        self.wine_restarts += ran.stderr.count(STARTED_AGAIN)
        return ran

    def check(self, seed, situation=None):
        """None when the program agrees with the model, else the account."""
        xbox, device, planted = random_dumps.make_dumps(seed)
        return self.check_generate(seed, situation, xbox, device, planted) or self.check_extract(seed, xbox)

    def check_extract(self, seed, xbox):
        try:
            files, root_damaged = model.extract(xbox)
        except model.Failure:
            return None
        shutil.rmtree(self.files_path, ignore_errors=True)
        extracted = self.run("extract", self.xbox_path, self.files_path)
        account = "seed %d: extract" % seed
        program_said = what_was_said(extracted)
        if extracted.returncode != 0:
            return account + ": exit %d\n" % extracted.returncode + program_said
        written = []
        for name in os.listdir(self.files_path):
            with open(os.path.join(self.files_path, name), "rb") as stream:
                written.append(stream.read())
        expected = sorted(content for _, content, _ in files)
        if sorted(written) != expected:
            missing = [name for name, content, _ in files if content not in written]
            return account + " wrote %d files, the model reads %d; not written as the model reads them: %r" % (
                len(written), len(files), missing[:5])
        damaged = sum(1 for _, _, file_damaged in files if file_damaged)
        warned = extracted.stderr.count(DAMAGED_FILE_WARNING)
        if warned != damaged:
            return account + " warned of %d damaged files, the model finds %d, among them %r\n" % (
                warned, damaged, [name for name, _, file_damaged in files if file_damaged][:5]) + program_said
        if (DAMAGED_ROOT_WARNING in extracted.stderr) != root_damaged:
            return account + " %s of a damaged root, which the model %s\n" % (
                "warned" if not root_damaged else "did not warn", "does not find" if not root_damaged else "finds") + \
                program_said
        return None

    def check_generate(self, seed, situation, xbox, device, planted):
        events = collections.Counter()
        findings = []
        status, image, reason = model.generate(xbox, device, events, findings)
        if situation and not (planted[situation] or events[situation]):
            return "named seed %d no longer holds \"%s\": the maker changed; --find names seeds that do" % (
                seed, situation)
        self.statuses[status] += 1
        self.planted.update(situation for situation, count in planted.items() if count)
        self.events.update(event for event, count in events.items() if count)
        for path, content in ((self.xbox_path, xbox), (self.device_path, device)):
            with open(path, "wb") as stream:
                stream.write(content)
        for path in (self.output_path, self.report_path):
            if os.path.exists(path):
                os.remove(path)
        generated = self.run("generate", self.xbox_path, self.device_path, self.output_path)
        account = "seed %d: model: exit %d (%s); program: exit %d" % (seed, status, reason, generated.returncode)
        program_said = what_was_said(generated)
        if generated.returncode != status:
            return account + "\n" + program_said
        if status == model.DAMAGED_READ and not names_place(generated.stderr, findings[0]):
            return account + "\n      but the program did not name the model's first finding, %s\n" % (
                model.describe(findings[0])) + program_said
        if status != model.SUCCESS:
            if os.path.exists(self.output_path):
                return account + "\n      but the failed run wrote " + self.output_path
            return None
        with open(self.output_path, "rb") as stream:
            written = stream.read()
        difference = first_difference(image, written)
        if difference:
            return account + "\n      " + difference
        verified = self.run("verify", self.output_path, self.device_path, self.xbox_path)
        if verified.returncode != 0 or "safe to flash" not in verified.stdout.splitlines():
            return (account + "\n      verify of the written image: exit %d\n" % verified.returncode +
                    what_was_said(verified))
        failure = self.check_report(xbox, device, image) or self.check_flashed(seed, image)
        if failure:
            return account + "\n      " + failure
        # A dump the model accepts is no damaged read, nor is the image made of it.
        verified_alone = self.run("verify", self.output_path, self.device_path)
        for what, run in (("generate", generated), ("verify", verified), ("verify without the Xbox 360 dump",
                                                                          verified_alone)):
            warning = damaged_read_warning(run.stderr)
            if warning:
                return account + "\n      %s warned of a damaged read: %s\n      %s" % (
                    what, warning, run.stderr.strip().replace("\n", "\n      "))
        return None

    def check_report(self, xbox, device, image):
        """None when the report beside the image names each input and the image by its SHA-256."""
        if not os.path.exists(self.report_path):
            return "generate wrote no report at " + self.report_path
        with open(self.report_path, encoding="utf-8", errors="replace") as stream:
            report = stream.read().splitlines()
        for content, path in ((xbox, self.xbox_path), (device, self.device_path), (image, self.output_path)):
            line = hashlib.sha256(content).hexdigest() + "  " + self.path_for_cli(path)
            if line not in report:
                return "the report lacks the line \"%s\"" % line
        return None

    def check_flashed(self, seed, image):
        """None when check-flash says that a chip flashed with the image holds it: read back
        exactly in its good blocks, and with the pages of its bad blocks reading noise."""
        noise = random.Random(seed)
        read_back = bytearray(image)
        for block in range(model.BLOCK_COUNT):
            start = block * model.BLOCK_SIZE
            if model.marker(image[start:start + model.PAGE_SIZE]) != 0x00:
                continue
            read_back[start:start + model.BLOCK_SIZE] = noise.randbytes(model.BLOCK_SIZE)
            read_back[start + 517] = 0x00  # the bad block's marker, which still reads bad
        with open(self.read_back_path, "wb") as stream:
            stream.write(read_back)
        checked = self.run("check-flash", self.output_path, self.read_back_path)
        if checked.returncode != 0 or "The chip holds the image" not in checked.stdout:
            return "check-flash of a chip flashed with the image: exit %d\n" % checked.returncode + \
                what_was_said(checked)
        return None

    def check_all(self, seeds):
        """`seeds` holds pairs of a seed and the situation it must show, if any."""
        for seed, situation in seeds:
            failure = self.check(seed, situation)
            if failure:
                self.failures.append(failure)
                print("MISMATCH " + failure, flush=True)


def print_stats(checker, seeds, seconds):
    print("%d seeds in %.0f s; exit statuses: %s" % (
        seeds, seconds, ", ".join("%d: %d" % item for item in sorted(checker.statuses.items()))))
    print("seeds whose dumps hold:")
    for situation, count in sorted(checker.planted.items()):
        print("  %6d  %s" % (count, situation))
    print("seeds in which the model met:")
    for event, count in sorted(checker.events.items()):
        print("  %6d  %s" % (count, event))


def listed(counts):
    return ", ".join("%d: %d" % item for item in sorted(counts.items()))


def as_written(maker, status, findings):
    """What the read check finds in the console's flash as the maker wrote
    it: before its read was damaged, and also where the run stopped before
    the check."""
    if maker.undamaged is None and status not in (model.USAGE_ERROR, model.IO_ERROR):
        return findings
    try:
        return model.read_check(model.FileSystem(model.Image(maker.undamaged or bytes(maker.xbox)), True,
                                                 collections.Counter()))
    except model.DamagedRead as damaged:
        return damaged.findings
    except model.Failure:
        return []


def model_only(seeds, stats):
    """The maker and the model without velarin-cli: the console's flash as
    written gives no finding, a console's loss only its own (and exit 7
    where nothing else stops the run); a damaged read is listed with what
    the model made of it. 0 when every seed holds to that."""
    statuses, damaged_statuses = collections.Counter(), collections.Counter()
    planted_all, events_all = collections.Counter(), collections.Counter()
    wrong = 0
    began = time.monotonic()
    for seed, situation in seeds:
        maker = random_dumps.DumpMaker(seed)
        xbox, device, planted = maker.make()
        events = collections.Counter()
        findings = []
        status, _, reason = model.generate(xbox, device, events, findings)
        statuses[status] += 1
        planted_all.update(name for name, count in planted.items() if count)
        events_all.update(event for event, count in events.items() if count)
        damage = next((name for name in planted if name.startswith("read damaged")), None)
        lost = next((name for name in planted if name.startswith("console lost")), None)
        refused = any(name.startswith("refused") for name in planted)
        if damage:
            damaged_statuses[status] += 1
            print("seed %d: %s (%s): exit %d, %s%s" % (
                seed, damage, maker.damage, status, model.describe(findings[0]) if findings else reason,
                " and %d more findings" % (len(findings) - 1) if len(findings) > 1 else ""), flush=True)
        failures = []
        if situation and not (planted[situation] or events[situation]):
            failures.append("named seed %d no longer holds \"%s\"" % (seed, situation))
        written = as_written(maker, status, findings)
        if any(not lost or found.kind not in (model.LOST, model.SHORT_CHAIN) for found in written):
            failures.append("seed %d: the console's flash as it was written gives %s" % (
                seed, "; ".join(map(model.describe, written[:5]))))
        elif lost and not (damage or refused) and status not in (model.DAMAGED_READ, model.IO_ERROR,
                                                                  model.USAGE_ERROR):
            failures.append("seed %d: %s, but the model gives exit %d (%s)" % (seed, lost, status, reason))
        for failure in failures:
            print("MISMATCH " + failure, flush=True)
        wrong += bool(failures)
    seconds = time.monotonic() - began
    if stats:
        for title, counts in (("seeds whose dumps hold:", planted_all), ("seeds in which the model met:", events_all)):
            print(title)
            for name, count in sorted(counts.items()):
                print("  %6d  %s" % (count, name))
    print("%d seeds, model only, %.0f s (%.3f s a seed); exit statuses %s; damaged reads %d, exit statuses %s; "
          "%d seeds against the model" % (len(seeds), seconds, seconds / max(1, len(seeds)), listed(statuses),
                                          sum(damaged_statuses.values()), listed(damaged_statuses), wrong))
    return 1 if wrong else 0


def find(situation, seeds):
    found = 0
    for seed in seeds:
        xbox, device, planted = random_dumps.make_dumps(seed)
        events = collections.Counter()
        status, _, reason = model.generate(xbox, device, events)
        if planted[situation] or events[situation]:
            print("seed %d: exit %d (%s)" % (seed, status, reason), flush=True)
            found += 1
    return 0 if found else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", help="path of velarin-cli (not needed with --find or --model-only)")
    parser.add_argument("--wine", action="store_true", help="run velarin-cli, a Windows build, under Wine")
    parser.add_argument("--seeds", type=int, help="how many random seeds (default: $VELARIN_MODEL_SEEDS or %d)"
                        % DEFAULT_SEEDS)
    parser.add_argument("--first-seed", type=int, default=1, help="the first random seed (default 1)")
    parser.add_argument("--seed", type=int, action="append", help="run only this seed (repeatable)")
    parser.add_argument("--stats", action="store_true", help="print what the dumps covered")
    parser.add_argument("--find", metavar="SITUATION",
                        help="list seeds whose dumps hold SITUATION (model only, velarin-cli not run)")
    parser.add_argument("--model-only", action="store_true",
                        help="run the maker and the model alone: no undamaged read may give a finding")
    arguments = parser.parse_args()
    if not (arguments.cli or arguments.find or arguments.model_only):
        parser.error("--cli is needed to run velarin-cli")

    model.self_test()
    count = arguments.seeds if arguments.seeds is not None else int(
        os.environ.get("VELARIN_MODEL_SEEDS", DEFAULT_SEEDS))
    random_seeds = range(arguments.first_seed, arguments.first_seed + count)
    if arguments.find:
        return find(arguments.find, random_seeds)
    if arguments.seed:
        seeds = [(seed, None) for seed in arguments.seed]
    else:
        seeds = [(seed, situation) for seed, situation, _ in NAMED_SEEDS] + [(seed, None) for seed in random_seeds]
    if arguments.model_only:
        return model_only(seeds, arguments.stats)
    # A run stopped from outside (a CTest time-out) still removes its dumps.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    began = time.monotonic()
    # Three whole dumps a seed: in memory when the system offers a RAM disk.
    memory = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(prefix="velarin-model-", dir=memory) as directory:
        checker = Checker(arguments.cli, directory, arguments.wine)
        checker.check_all(seeds)
    if arguments.stats:
        print_stats(checker, len(seeds), time.monotonic() - began)
    print("%d of %d seeds agree with the model (exit statuses %s), %.0f s"
          % (len(seeds) - len(checker.failures), len(seeds),
             ", ".join("%d: %d" % item for item in sorted(checker.statuses.items())), time.monotonic() - began))
    if checker.wine_restarts:
        print("Wine failed to start velarin-cli %d times; each time it was started again" % checker.wine_restarts)
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""Random pairs of dumps (Xbox 360 console, Halvorn chip) from a seed.

Each seed gives a console dump with a file system and a Halvorn dump with
bad blocks, drawn so that over many seeds every situation the mount accepts
comes up: bad blocks anywhere (block 0 and the reserve area too), remaps of
bad and of good home blocks from every reserve block, several reserve blocks
naming one home block, erased and bad reserve blocks, long and short chains,
malformed chains (loops, shared blocks, odd ends), free, reserved and
end-of-chain table values, deleted records and full directories, names of
every length, sizes that fill a chain or leave blocks of it unused, older
roots, consoles so full that relocation barely fits or does not, and Halvorn
bad blocks on free blocks, chains, the root and reserve blocks. A share of
dumps is refused by the mount (marker, EDC, no root), and in a few the
Halvorn dump is the console dump itself.

The console dump holds only what a console writes: every block of a file
below its size is written from page 0 to the last page holding the file's
bytes, each page naming the block; a bad block of a file's data has a good reserve
block standing in for it, written alike under the home block's number; a
file's chain holds its size; the root and each older root are written on
every page. So the model's read check finds nothing in it, but in two
shares: in about 3 % the console itself lost a block of a file (a bad
block that no reserve block stands in for) or the end of a chain, and in
about 25 % the read is then damaged once as readers damage reads ("read
damaged: ..." among what was planted): pages, runs of pages, whole blocks
dropped, a block read from another address, two blocks swapped, the read
shifted by a page or cut short. Wherever the damage lands, the model's
outcome is what its mount, read check and generator make of it.

`make_dumps(seed)` returns (xbox bytes, device bytes, Counter of what was
planted); a `DumpMaker` after `make` also tells in `damage` where the read
was damaged. Pages get one of a few data patterns so that their EDCs stay
cheap.
"""

import collections
import random

import velarin_model as model
from velarin_model import (BLOCK_COUNT, BLOCK_DATA, BLOCK_SIZE, END_OF_CHAIN, FREE, IMAGE_SIZE, PAGE_DATA,
                           PAGE_SIZE, PAGES_PER_BLOCK, RESERVE_FIRST, ROOT_TYPE)

RESERVE_BLOCKS = range(RESERVE_FIRST, BLOCK_COUNT)
NAME_CHARACTERS = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-$ "


class DumpMaker:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.planted = collections.Counter()
        rng = self.rng
        self.patterns = [bytes(PAGE_DATA), bytes(range(256)) * 2, bytes((rng.randrange(256),)) * PAGE_DATA]
        self.patterns += [bytes(rng.randrange(256) for _ in range(PAGE_DATA)) for _ in range(5)]
        self.xbox = bytearray(b"\xff") * model.IMAGE_SIZE
        self.device = bytearray(b"\xff") * model.IMAGE_SIZE
        self.table = [self.free_value() for _ in range(BLOCK_COUNT)]
        self.kind = {}          # block -> what it holds in the console dump
        self.chains = []        # blocks of each well-formed or odd chain
        self.remap_sources = {}  # reserve block -> home block it names
        self.need = {}          # block of a file's data -> the last page that holds a file's bytes
        self.stand_in = {}      # bad block of a file's data -> the reserve block standing in for it
        self.lost = None        # a bad block of a file's data that the console lost
        self.damage = None      # where the read was damaged, in words
        self.undamaged = None   # the console dump before its read was damaged

    def note(self, situation, condition=True):
        if condition:
            self.planted[situation] += 1

    # -- pages

    def free_value(self):
        if self.rng.random() < 0.75:
            return FREE
        return 0x8000 | self.rng.randrange(0x8000)

    def compose(self, block_id, block_type, sequence=None, marker=0xFF, pattern=None):
        rng = self.rng
        page = bytearray(PAGE_SIZE)
        data = self.patterns[rng.randrange(len(self.patterns)) if pattern is None else pattern]
        page[:PAGE_DATA] = data
        if rng.random() < 0.3:
            page[519:524] = bytes(rng.randrange(256) for _ in range(5))
        page[524] = rng.randrange(4) << 6
        model.set_block_id(page, block_id)
        model.set_sequence(page, rng.randrange(1 << 32) if sequence is None else sequence)
        page[517] = marker
        model.set_block_type(page, block_type)
        model.seal(page)
        return page

    def put(self, image, block, page_number, page):
        start = block * model.BLOCK_SIZE + page_number * PAGE_SIZE
        image[start:start + PAGE_SIZE] = page

    def page_type(self):
        """A block type for a page that is no root page: a console gives the
        root's type 0x30 to root pages alone."""
        page_type = self.rng.randrange(64)
        return page_type + 1 if page_type == ROOT_TYPE else page_type

    def write_block(self, block, block_id, block_type, sequence=None, image=None):
        """Page 0 and a few other pages written, the rest left erased."""
        image = self.xbox if image is None else image
        self.put(image, block, 0, self.compose(block_id, block_type, sequence))
        for page_number in self.rng.sample(range(1, PAGES_PER_BLOCK), self.rng.choice((0, 1, 1, 2, 3))):
            other_type = block_type if self.rng.random() < 0.8 else self.page_type()
            marker = 0xFF if self.rng.random() < 0.95 else self.rng.choice((0x00, 0x5A))
            self.put(image, block, page_number, self.compose(block_id, other_type, marker=marker))

    def write_data_block(self, block, block_id, block_type, last):
        """Pages 0 to `last`, which hold a file's bytes, written; later pages
        erased or, a few, holding older data."""
        for page_number in range(last + 1):
            page_type = block_type if page_number == 0 or self.rng.random() < 0.8 else self.page_type()
            self.put(self.xbox, block, page_number, self.compose(block_id, page_type))
        later = range(last + 1, PAGES_PER_BLOCK)
        for page_number in self.rng.sample(later, min(len(later), self.rng.choice((0, 0, 1, 2, 3)))):
            self.put(self.xbox, block, page_number, self.compose(block_id, self.page_type()))

    def write_bad(self, image, block):
        """Marker 0x00 on page 0: the bad-block mark, or damaged contents."""
        if self.rng.random() < 0.5:
            self.put(image, block, 0, model.BAD_MARK_PAGE)
            self.put(image, block, 1, model.BAD_MARK_PAGE)
            return
        for page_number in range(self.rng.choice((1, 2, 32))):
            page = bytearray(self.rng.randrange(256) for _ in range(PAGE_SIZE)) if page_number < 2 else \
                bytearray(self.patterns[1] + bytes(16))
            if page_number == 0:
                page[517] = 0x00
            self.put(image, block, page_number, page)

    def data_type(self):
        return 0 if self.rng.random() < 0.8 else self.rng.choice((1, 2, 0x10, 0x2F, 0x31, 0x3F))

    # -- the console dump

    def make(self):
        rng = self.rng
        full = rng.random() < 0.15
        self.note("console full (relocation barely fits or not)", full)
        self.choose_root()
        self.choose_console_bad_blocks(full)
        self.make_files(full)
        self.fill_other_blocks(full)
        self.fill_reserve_area(full)
        self.make_directory()
        self.place_file_data()
        self.write_roots()
        self.write_console_blocks()
        self.make_device(full)
        choice = rng.random()
        if choice < 0.08:
            self.refuse()
        elif choice < 0.33:
            self.damage_read()
        self.note("Halvorn dump holds the console dump's bytes", self.device == self.xbox)
        xbox, device = bytes(self.xbox), bytes(self.device)
        choice = rng.random()
        if choice < 0.03:
            xbox, device = self.resize(xbox, "console"), device
        elif choice < 0.06:
            xbox, device = xbox, self.resize(device, "Halvorn")
        return xbox, device, self.planted

    def resize(self, dump, whose):
        """A tail beyond the image (ignored), or a dump cut short (refused)."""
        if self.rng.random() < 0.7:
            self.note("%s dump longer than an image" % whose)
            return dump + bytes(self.rng.randrange(256) for _ in range(self.rng.choice((1, 528, 4096))))
        self.note("%s dump shorter than an image" % whose)
        return dump[:self.rng.choice((0, model.BLOCK_SIZE, model.IMAGE_SIZE - 1))]

    def choose_root(self):
        rng = self.rng
        if rng.random() < 0.05:
            # Named by its own number: no remap.
            self.root = rng.choice(RESERVE_BLOCKS)
            self.note("root in the reserve area")
        else:
            self.root = rng.randrange(1, RESERVE_FIRST)
        self.root_sequence = rng.randrange(2, 1 << 32)
        self.kind[self.root] = "root"
        self.table[self.root] = rng.choice((FREE, END_OF_CHAIN, 0x1FFB, 0x8000))
        # Older roots: lower sequence numbers, a tie above the root, sequence 0.
        for _ in range(rng.choice((0, 0, 1, 2, 3))):
            block = rng.randrange(BLOCK_COUNT)
            if block in self.kind:
                continue
            choice = rng.random()
            if choice < 0.2 and block > self.root:
                sequence = self.root_sequence
                self.note("older root of equal sequence after the root")
            elif choice < 0.3:
                sequence = 0
                self.note("root candidate of sequence 0")
            else:
                sequence = rng.randrange(self.root_sequence)
                self.note("older root")
            self.kind[block] = ("old root", sequence)

    def choose_console_bad_blocks(self, full):
        rng = self.rng
        count = rng.choice((0, 1, 2, 3, 5, 8, 12, 20, 40))
        self.console_bad = set()
        for _ in range(count):
            block = rng.randrange(RESERVE_FIRST)
            if block not in self.kind:
                self.console_bad.add(block)
        if rng.random() < 0.1 and 0 not in self.kind:
            self.console_bad.add(0)

    def make_files(self, full):
        rng = self.rng
        pool = [block for block in range(RESERVE_FIRST) if self.kind.get(block) is None]
        if rng.random() > 0.05 and 0 in pool:
            pool.remove(0)
        else:
            self.note("block 0 may hold file data")
        rng.shuffle(pool)
        if full:
            spare = rng.randrange(0, 6)
            budget = len(pool) - spare - rng.randrange(0, 20)
        else:
            budget = rng.choice((0, 20, 100, 300, 600))
        file_count = rng.choice((1 if full else 0, 1, 3, 8, 20, 60)) if rng.random() > 0.05 else 256
        if file_count == 256:
            self.note("full directory (256 records)")
        entries = []
        for index in range(file_count):
            remaining = file_count - index
            if not pool or (budget <= 0 and rng.random() < 0.7):
                start = rng.choice((END_OF_CHAIN, END_OF_CHAIN, 0xFFFF, 1024 + rng.randrange(0x1000)))
                self.note("empty file or start block beyond the image")
                entries.append(self.directory_entry(start))
                continue
            if remaining == 1:
                length = max(1, budget)
            elif rng.random() < 0.1:
                length = rng.randrange(100, 700)
            else:
                length = rng.choice((1, 1, 2, 3, 5, 8, 20, 40))
            length = max(1, min(length, len(pool), max(budget, 1)))
            blocks = [pool.pop() for _ in range(length)]
            budget -= length
            self.note("long chain (100 blocks or more)", length >= 100)
            self.note("one-block chain", length == 1)
            for here, following in zip(blocks, blocks[1:]):
                self.table[here] = following
            self.table[blocks[-1]] = END_OF_CHAIN
            for block in blocks:
                self.kind[block] = "chain"
            self.chains.append(blocks)
            entries.append(self.directory_entry(blocks[0], len(blocks)))
        if self.chains:
            self.malform_chains(entries, full)
        self.entries = entries

    def malform_chains(self, entries, full):
        rng = self.rng
        if full:
            # Among few free blocks, a chain's free-valued end is soon taken
            # as the replacement of a relocated block.
            if rng.random() < 0.3:
                chain = rng.choice(self.chains)
                self.table[chain[-1]] = rng.choice((FREE, 0x8000 | rng.randrange(0x8000)))
                self.note("chain ends in a free value")
            return
        if rng.random() < 0.12:
            chain = rng.choice(self.chains)
            self.table[chain[-1]] = rng.choice(chain)
            self.note("chain loops back")
        if rng.random() < 0.12 and len(self.chains) > 1:
            first, second = rng.sample(self.chains, 2)
            self.table[first[-1]] = rng.choice(second)
            self.note("two chains share blocks")
        if rng.random() < 0.1 and entries:
            chain = rng.choice(self.chains)
            entries.append(self.directory_entry(chain[0], len(chain)))
            self.note("two files with one start block")
        if rng.random() < 0.12:
            chain = rng.choice(self.chains)
            self.table[chain[-1]] = rng.choice((FREE, 0x8000 | rng.randrange(0x8000), 0x1FFB, 0x1FFD,
                                                1024 + rng.randrange(0x1FFB - 1024)))
            self.note("chain ends in a free, reserved or out-of-range value")

    def directory_entry(self, start, blocks=0):
        """The record of a file whose chain of `blocks` starts at `start`.
        Its size fits the chain (0 for no chain): mostly any, else one that
        fills it, ends on a page's last byte, is a page or less, or is 0."""
        rng = self.rng
        length = rng.randrange(1, 23)
        self.planted["name of %02d bytes" % length] += 1
        if rng.random() < 0.8:
            name = bytes(rng.choice(NAME_CHARACTERS) for _ in range(length))
        else:
            name = bytes(rng.randrange(1, 256) for _ in range(length))
            self.note("name with bytes above 0x7F")
        if name[0] == 0x05:
            name = b"X" + name[1:]
        field = name + bytes(22 - length)
        if length < 21 and rng.random() < 0.15:
            field = name + b"\x00" + bytes(rng.randrange(256) for _ in range(21 - length))
            self.note("bytes after a name's NUL")
        held = blocks * BLOCK_DATA
        choice = rng.random()
        if not blocks or choice < 0.04:
            size = 0
        elif choice < 0.14:
            size = held
        elif choice < 0.28:
            size = rng.randrange(1, held // PAGE_DATA + 1) * PAGE_DATA
        elif choice < 0.36:
            size = rng.randrange(1, PAGE_DATA + 1)
        else:
            size = rng.randrange(1, held + 1)
        self.note("file of size 0 on a chain", blocks and not size)
        self.note("file size fills its chain", blocks and size == held)
        self.note("file size leaves blocks of its chain unused", size <= held - BLOCK_DATA)
        return field + start.to_bytes(2, "big") + size.to_bytes(4, "big") + rng.randrange(1 << 32).to_bytes(4, "big")

    def fill_other_blocks(self, full):
        rng = self.rng
        for block in range(RESERVE_FIRST):
            if block in self.kind:
                continue
            choice = rng.random()
            if full:
                kind = "erased" if choice < 0.7 else "typed"
            else:
                kind = "free" if choice < 0.5 else "erased" if choice < 0.85 else "typed"
            self.kind[block] = kind
        unused = [block for block in range(RESERVE_FIRST) if self.kind[block] in ("free", "erased", "typed")]
        if not full:
            for block in rng.sample(unused, rng.choice((0, 0, 1, 2, 4))):
                self.kind[block] = "reserved"
                self.table[block] = rng.choice((0x1FFB, 0x1FFD))
                self.note("reserved table value")
            if rng.random() < 0.3:
                for block in rng.sample(unused, rng.choice((1, 2))):
                    self.kind[block] = "lost"
                    self.table[block] = rng.choice((END_OF_CHAIN, rng.randrange(BLOCK_COUNT)))
                    self.note("allocated block no file uses")
        if full:
            # The few free blocks that may take relocated data.
            pool = [block for block in range(1, RESERVE_FIRST) if self.kind[block] != "chain"
                    and block not in self.console_bad and block != self.root]
            for block in rng.sample(pool, min(len(pool), rng.randrange(0, 6))):
                self.kind[block] = "free"
        if self.kind.get(0) in ("free", "erased", "typed"):
            # A free block 0 of type 0 stops every relocation: keep it rare.
            self.kind[0] = "free" if rng.random() < 0.08 else rng.choice(("erased", "typed"))
            self.note("block 0 free with block type 0", self.kind[0] == "free" and 0 not in self.console_bad)

    def fill_reserve_area(self, full):
        rng = self.rng
        bad_homes = sorted(self.console_bad)
        unnamed = list(bad_homes)
        for block in rng.sample(RESERVE_BLOCKS, len(RESERVE_BLOCKS)):
            if block in self.kind:
                continue
            choice = rng.random()
            if choice < 0.2:
                self.kind[block] = "erased"
                self.note("erased reserve block")
            elif choice < 0.3:
                self.kind[block] = "bad"
                self.note("bad reserve block")
            elif choice < 0.65 and bad_homes:
                # Mostly a home block no other reserve block names yet, so
                # that every reserve block gets to bring data home.
                home = unnamed.pop(rng.randrange(len(unnamed))) if unnamed and rng.random() < 0.8 \
                    else rng.choice(bad_homes)
                self.kind[block] = ("remap", home)
                self.note("remap of a bad home block")
            elif choice < 0.85:
                home = rng.randrange(RESERVE_FIRST)
                self.kind[block] = ("remap", home)
                self.note("remap of a good home block", home not in self.console_bad)
            elif choice < 0.95:
                self.kind[block] = "own"
                self.note("reserve block holding its own id")
            else:
                self.kind[block] = "typed"
            if isinstance(self.kind[block], tuple):
                home = self.kind[block][1]
                if home in self.remap_sources.values():
                    self.note("several reserve blocks name one home block")
                self.remap_sources[block] = home
                self.note("remap from block 992", block == 992)
                self.note("remap from block 1023", block == 1023)
            if rng.random() < 0.01:
                self.table[block] = rng.choice((0x1FFB, END_OF_CHAIN, rng.randrange(BLOCK_COUNT)))
                self.note("reserve block of reserved or allocated table value")
        if full:
            # Keep the count of free good blocks known: no remap brings one home.
            for block, home in list(self.remap_sources.items()):
                if self.kind.get(home) != "chain":
                    self.kind[block] = "erased"
                    del self.remap_sources[block]

    def make_directory(self):
        """The 256 directory records, and the files the mount reads of them:
        (record index, start block, size)."""
        rng = self.rng
        records = []
        for entry in self.entries:
            while rng.random() < 0.1 and len(records) < 255:
                records.append(b"\x05" + bytes(rng.randrange(256) for _ in range(31)))
                self.note("deleted record")
            if len(records) < 256:
                records.append(entry)
        if len(records) < 256:
            end = bytes(32) if rng.random() < 0.7 else b"\x00" + bytes(rng.randrange(256) for _ in range(31))
            records.append(end)
            for _ in range(rng.choice((0, 0, 1, 5))):
                records.append(b"Z" + bytes(rng.randrange(256) for _ in range(31)))
                self.note("records after the directory's end")
        records = records[:256]
        records += [bytes(32)] * (256 - len(records))
        self.records = records
        self.directory = []
        for index, record in enumerate(records):
            if record[0] == 0x00:
                break
            if record[0] != 0x05:
                self.directory.append((index, int.from_bytes(record[22:24], "big"),
                                       int.from_bytes(record[24:28], "big")))

    def walk(self, start):
        """The blocks of the chain from `start` as the mount reads them."""
        visited, seen = [], set()
        while start < BLOCK_COUNT and start not in seen:
            visited.append(start)
            seen.add(start)
            start = self.table[start]
        return visited

    def place_file_data(self):
        """Which pages hold the files' bytes, a reserve block standing in for
        each bad block among them, and in a few dumps a console's loss: a
        bad block of a file that nothing stands in for, or a size beyond
        the file's chain."""
        rng = self.rng
        lost = self.directory and rng.random() < 0.03
        if lost and rng.random() < 0.3:
            file = rng.randrange(len(self.directory))
            index, start, _ = self.directory[file]
            size = len(self.walk(start)) * BLOCK_DATA + rng.randrange(1, 3 * BLOCK_DATA)
            self.records[index] = self.records[index][:24] + size.to_bytes(4, "big") + self.records[index][28:]
            self.directory[file] = (index, start, size)
            self.note("console lost: a file's size beyond its chain")
            lost = False
        for _, start, size in self.directory:
            for n, block in enumerate(self.walk(start)):
                if n * BLOCK_DATA >= size:
                    break
                assert self.kind[block] == "chain"
                last = min(PAGES_PER_BLOCK - 1, -(-(size - n * BLOCK_DATA) // PAGE_DATA) - 1)
                self.need[block] = max(self.need.get(block, 0), last)
        if lost and self.need:
            self.lost = rng.choice(sorted(self.need))
            self.console_bad.add(self.lost)
            for reserve, home in list(self.remap_sources.items()):
                if home == self.lost:
                    self.kind[reserve] = "own"
                    del self.remap_sources[reserve]
            self.note("console lost: a bad block of a file without a reserve block")
        for block in sorted(self.need):
            if block not in self.console_bad or block == self.lost:
                continue
            naming = [reserve for reserve, home in self.remap_sources.items() if home == block]
            if not naming:
                unused = [reserve for reserve in RESERVE_BLOCKS if self.kind.get(reserve) in ("erased", "own", "typed")]
                if not unused:
                    # The reserve area is used up: this block stays good.
                    self.console_bad.discard(block)
                    self.note("bad block of a file's data left good: the reserve area is used up")
                    continue
                naming = [rng.choice(unused)]
                self.kind[naming[0]] = ("remap", block)
                self.remap_sources[naming[0]] = block
            # The mount takes the highest-numbered reserve block naming it.
            self.stand_in[block] = max(naming)
        self.note("console bad block 0", 0 in self.console_bad)
        self.note("console bad home blocks", bool(self.console_bad))
        self.note("reserve block standing in for a bad block of a file's data", bool(self.stand_in))

    def write_roots(self):
        """The root and the older roots, every page written, each older one
        with a shorter directory."""
        self.write_root_block(self.root, self.root_sequence, self.records)
        for block, kind in self.kind.items():
            if isinstance(kind, tuple) and kind[0] == "old root":
                files = self.rng.randrange(len(self.directory) + 1)
                kept = self.directory[files - 1][0] + 1 if files else 0
                self.write_root_block(block, kind[1], self.records[:kept] + [bytes(32)] * (256 - kept))

    def write_root_block(self, block, sequence, records):
        rng = self.rng
        table_bytes = b"".join(value.to_bytes(2, "big") for value in self.table)
        for page_number in range(PAGES_PER_BLOCK):
            if page_number % 2:
                index = page_number // 2
                data = b"".join(records[16 * index:16 * index + 16])
            elif page_number < 8:
                data = table_bytes[256 * page_number:256 * page_number + PAGE_DATA]
            else:
                data = bytes(rng.randrange(256) for _ in range(8)) * 64 if rng.random() < 0.3 else bytes(PAGE_DATA)
            page = bytearray(PAGE_SIZE)
            page[:PAGE_DATA] = data
            if rng.random() < 0.2:
                page[519:524] = bytes(rng.randrange(256) for _ in range(5))
            model.set_block_id(page, block)
            # A console writes every root page with the root's sequence and
            # type. The draws once spent on other sequences and types for a
            # few pages stay, so that every seed makes the dumps it made.
            if page_number and rng.random() >= 0.9:
                rng.randrange(1 << 32)
            model.set_sequence(page, sequence)
            page[517] = 0xFF
            if page_number and rng.random() >= 0.9:
                rng.randrange(64)
            model.set_block_type(page, ROOT_TYPE)
            model.seal(page)
            self.put(self.xbox, block, page_number, page)

    def write_console_blocks(self):
        rng = self.rng
        for block in range(BLOCK_COUNT):
            kind = self.kind.get(block, "erased")
            if block in self.console_bad:
                self.write_bad(self.xbox, block)
                continue
            if kind in ("root", "erased") or isinstance(kind, tuple) and kind[0] == "old root":
                continue
            if kind == "bad":
                self.write_bad(self.xbox, block)
            elif isinstance(kind, tuple):
                home = kind[1]
                home_type = 0 if self.kind.get(home) in ("free", "chain") and rng.random() < 0.8 else self.data_type()
                if self.stand_in.get(home) == block:
                    self.write_data_block(block, home, home_type, self.need[home])
                else:
                    self.write_block(block, home, home_type)
            elif kind == "own":
                self.write_block(block, block, self.data_type())
            elif kind == "free":
                self.write_block(block, block, 0)
            elif kind == "typed":
                self.write_block(block, block, rng.choice((1, 2, 0x15, 0x2F, 0x3F)))
            elif block in self.need:
                self.write_data_block(block, block, self.data_type(), self.need[block])
            else:  # chain past its files' sizes, reserved, lost
                self.write_block(block, block, self.data_type())

    # -- the Halvorn dump

    def make_device(self, full):
        rng = self.rng
        if rng.random() < 0.05:
            self.device[:] = self.xbox
            self.note("Halvorn dump holds a file system")
            if rng.random() < 0.3:
                return  # the console dump itself, given twice
        bad = set()
        chain_blocks = [block for chain in self.chains for block in chain]
        if full:
            # Aim at exactly as many relocations as there are free good
            # blocks after the restores, or one more.
            try:
                console = model.FileSystem(model.Image(self.xbox), True, collections.Counter())
            except model.Failure as failure:
                raise AssertionError("the maker made a dump the mount refuses: " + failure.reason)
            for block in sorted(console.bad_blocks):
                console.restore_block(block)
            qualifying = model.qualifying_free_blocks(console)
            wanted = qualifying + (1 if rng.random() < 0.5 else 0)
            self.note("relocations need one block more than is free", wanted > qualifying)
            bad.update(rng.sample(chain_blocks, min(wanted, len(chain_blocks))))
            unused = [block for block in range(BLOCK_COUNT) if model.is_free_value(console.block_table[block])
                      and model.block_type(console.image.read_page(block, 0)) != 0 and block != self.root]
            bad.update(rng.sample(unused, min(len(unused), rng.randrange(0, 10))))
        else:
            for _ in range(rng.choice((0, 1, 2, 4, 8, 16, 30, 60))):
                choice = rng.random()
                if choice < 0.4 and chain_blocks:
                    block = rng.choice(chain_blocks)
                    self.note("Halvorn bad block in a chain")
                elif choice < 0.5:
                    block = rng.choice(RESERVE_BLOCKS)
                    self.note("Halvorn bad reserve block")
                elif choice < 0.55 and self.console_bad:
                    block = rng.choice(sorted(self.console_bad))
                    self.note("block bad on both chips")
                else:
                    block = rng.randrange(BLOCK_COUNT)
                    self.note("Halvorn bad block anywhere")
                bad.add(block)
            if rng.random() < 0.04:
                bad.add(self.root)
                self.note("Halvorn bad root block")
            if rng.random() < 0.1:
                bad.add(0)
                self.note("Halvorn bad block 0")
        for block in sorted(bad):
            self.write_bad(self.device, block)
        for _ in range(rng.choice((0, 3, 20))):
            block = rng.randrange(BLOCK_COUNT)
            if block not in bad:
                self.write_block(block, block, rng.randrange(64), image=self.device)

    # -- dumps the mount refuses

    def refuse(self):
        # A misread the mount refuses: the flash as written is what came before.
        self.undamaged = bytes(self.xbox)
        rng = self.rng
        choice = rng.random()
        block = rng.randrange(BLOCK_COUNT)
        offset = block * model.BLOCK_SIZE + 517
        if choice < 0.3:
            self.xbox[offset] = rng.choice((0x01, 0x7F, 0xF0, 0xFE))
            self.note("refused: console marker neither 0x00 nor 0xFF")
        elif choice < 0.45:
            self.device[offset] = rng.choice((0x01, 0x7F, 0xF0, 0xFE))
            self.note("refused: Halvorn marker neither 0x00 nor 0xFF")
        elif choice < 0.8:
            written = [b for b in range(BLOCK_COUNT) if self.xbox[b * model.BLOCK_SIZE + 517] == 0xFF
                       and self.xbox[b * model.BLOCK_SIZE + 512] != 0xFF or b == self.root]
            block = rng.choice(written)
            start = block * model.BLOCK_SIZE
            self.xbox[start + rng.choice((0, 100, 511, 512, 520, 524))] ^= 1 << rng.randrange(6)
            self.note("refused: EDC of a good page")
        else:
            # No root: the root's page 0 gets sequence 0; older roots may still win.
            page = bytearray(self.xbox[self.root * model.BLOCK_SIZE:self.root * model.BLOCK_SIZE + PAGE_SIZE])
            model.set_sequence(page, 0)
            model.seal(page)
            self.put(self.xbox, self.root, 0, page)
            self.note("refused or another root: the root's sequence set to 0")

    # -- a read damaged as readers damage reads

    def damage_read(self):
        """Damages the read of the console dump once, where a reader does,
        aimed mostly at the places that hold what the console always writes;
        `damage` tells where."""
        rng = self.rng
        before = self.undamaged = bytes(self.xbox)

        def written(block, page):
            return model.blank_byte(self.page_of(before, block, page)) is None

        holders = {block: self.stand_in.get(block, block) for block in self.need if block != self.lost}
        data_pages = [(holder, page) for block, holder in sorted(holders.items())
                      for page in range(self.need[block] + 1)]
        last_pages = []
        for _, start, size in self.directory:
            chain = self.walk(start)
            if size and (size - 1) // BLOCK_DATA < len(chain):
                block = chain[(size - 1) // BLOCK_DATA]
                if block in holders:
                    last_pages.append((holders[block], (size - 1) % BLOCK_DATA // PAGE_DATA))
        past_pages = [(holder, page) for block, holder in sorted(holders.items())
                      for page in range(self.need[block] + 1, PAGES_PER_BLOCK) if written(holder, page)]
        data_holders = set(holders.values())
        outside_pages = [(block, page) for block in range(BLOCK_COUNT) if block not in data_holders
                         and block != self.root and not self.is_bad(before, block)
                         for page in range(PAGES_PER_BLOCK) if written(block, page)]
        chain_blocks = sorted({block for chain in self.chains for block in chain})
        root_pages = [page for page in range(1, PAGES_PER_BLOCK) if page % 2 or page < 8]
        blank = 0xFF if rng.random() < 0.6 else 0x00

        def drop(places, name, run=1):
            block, page = rng.choice(places)
            first = block * PAGES_PER_BLOCK + page
            count = min(run, BLOCK_COUNT * PAGES_PER_BLOCK - first)
            self.xbox[first * PAGE_SIZE:(first + count) * PAGE_SIZE] = bytes((blank,)) * (count * PAGE_SIZE)
            what = "page %d of block %d" % (page, block) if count == 1 else "%d pages from page %d of block %d" % (
                count, page, block)
            return name, "%s dropped as all 0x%02X" % (what, blank)

        def drop_block():
            block = rng.choice(chain_blocks)
            self.xbox[block * BLOCK_SIZE:(block + 1) * BLOCK_SIZE] = bytes((blank,)) * BLOCK_SIZE
            return "read damaged: a block of a chain dropped", "block %d dropped as all 0x%02X" % (block, blank)

        def target_block():
            choice = rng.random()
            if choice < 0.55 and data_holders:
                return rng.choice(sorted(data_holders))
            if choice < 0.7:
                return self.root
            if choice < 0.8 and self.stand_in:
                return rng.choice(sorted(self.stand_in.values()))
            return rng.randrange(BLOCK_COUNT)

        def other_address():
            block = target_block()
            source = block ^ (1 << rng.randrange(10))
            self.xbox[block * BLOCK_SIZE:(block + 1) * BLOCK_SIZE] = self.block_of(before, source)
            return "read damaged: a block read from another address (one address bit wrong)", \
                "block %d read from block %d" % (block, source)

        def swap():
            block = target_block()
            choice = rng.random()
            if block == self.root and choice < 0.3:
                other = rng.choice(RESERVE_BLOCKS)
            elif choice < 0.6:
                other = block ^ (1 << rng.randrange(10))
            else:
                other = rng.randrange(BLOCK_COUNT)
            for here, there in ((block, other), (other, block)):
                self.xbox[here * BLOCK_SIZE:(here + 1) * BLOCK_SIZE] = self.block_of(before, there)
            return "read damaged: two blocks swapped", "blocks %d and %d swapped" % (block, other)

        def from_page():
            if data_pages and rng.random() < 0.5:
                block, page = rng.choice(data_pages)
                return block * PAGES_PER_BLOCK + page
            return rng.randrange(BLOCK_COUNT * PAGES_PER_BLOCK)

        def shift():
            # A bad block's pages, moved into a good block, fail the EDC
            # check: mostly from a page past the last bad block.
            after_bad = 1 + max(block for block in range(BLOCK_COUNT) if self.is_bad(before, block) or block == 0)
            first = from_page()
            if after_bad < BLOCK_COUNT and rng.random() < 0.6:
                first = rng.randrange(after_bad * PAGES_PER_BLOCK, BLOCK_COUNT * PAGES_PER_BLOCK)
            at = first * PAGE_SIZE
            twice = rng.random() < 0.5
            self.xbox[at:] = (before[at:at + PAGE_SIZE] if twice else model.ERASED_PAGE) + before[at:-PAGE_SIZE]
            name = "read damaged: the read shifted a page on, its first page " + ("read twice" if twice else "erased")
            return name, "the read shifted from page %d of block %d" % divmod(first, PAGES_PER_BLOCK)[::-1]

        def cut():
            first = from_page() if rng.random() < 0.5 else rng.randrange(BLOCK_COUNT * PAGES_PER_BLOCK // 2,
                                                                          BLOCK_COUNT * PAGES_PER_BLOCK)
            self.xbox[first * PAGE_SIZE:] = b"\xff" * (IMAGE_SIZE - first * PAGE_SIZE)
            return "read damaged: the read cut short and padded with 0xFF", \
                "the read cut short at page %d of block %d" % divmod(first, PAGES_PER_BLOCK)[::-1]

        later_data_pages = [place for place in data_pages if place[1]] or data_pages
        first_pages = [(block, 0) for block in sorted(holders) if holders[block] == block]
        stand_in_pages = [(reserve, 0) for reserve in sorted(self.stand_in.values())]
        remapped_bad_pages = sorted({(home, 0) for home in self.remap_sources.values() if home in self.console_bad})
        kinds = (
            (12, later_data_pages, lambda: drop(later_data_pages, "read damaged: a page of a file's data dropped")),
            (8, data_pages, lambda: drop(data_pages, "read damaged: a run of pages dropped", rng.randrange(2, 12))),
            (8, first_pages, lambda: drop(first_pages, "read damaged: page 0 of a file's block dropped")),
            (6, last_pages, lambda: drop(last_pages, "read damaged: the page of a file's last byte dropped")),
            (8, chain_blocks, drop_block),
            (10, stand_in_pages, lambda: drop(stand_in_pages, "read damaged: page 0 of a reserve block standing in "
                                                             "for a bad home block dropped")),
            (6, remapped_bad_pages, lambda: drop(remapped_bad_pages, "read damaged: page 0 of a bad block that a "
                                                                     "reserve block names dropped")),
            (7, True, lambda: drop([(self.root, 0)], "read damaged: the newest root's page 0 dropped")),
            (6, True, lambda: drop([(self.root, page) for page in root_pages],
                                   "read damaged: a page of the root's table or directory dropped")),
            (8, True, other_address),
            (6, True, swap),
            (6, True, shift),
            (6, True, cut),
            (5, past_pages, lambda: drop(past_pages, "read damaged: a page past a file's last byte dropped")),
            (5, outside_pages, lambda: drop(outside_pages, "read damaged: a page outside the files' data dropped")),
        )
        kinds = [(weight, damage) for weight, targets, damage in kinds if targets]
        for _ in range(20):
            name, self.damage = rng.choices([damage for _, damage in kinds], [weight for weight, _ in kinds])[0]()
            if self.xbox != before:
                self.note(name)
                return
        self.damage = None

    @staticmethod
    def page_of(image, block, page):
        start = block * BLOCK_SIZE + page * PAGE_SIZE
        return image[start:start + PAGE_SIZE]

    @staticmethod
    def block_of(image, block):
        return image[block * BLOCK_SIZE:(block + 1) * BLOCK_SIZE]

    @staticmethod
    def is_bad(image, block):
        return image[block * BLOCK_SIZE + 517] == 0x00


def make_dumps(seed):
    return DumpMaker(seed).make()

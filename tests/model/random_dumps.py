"""Random pairs of dumps (Xbox 360 console, Halvorn chip) from a seed.

Each seed gives a console dump with a file system and a Halvorn dump with
bad blocks, drawn so that over many seeds every situation the mount accepts
comes up: bad blocks anywhere (block 0 and the reserve area too), remaps of
bad and of good home blocks from every reserve block, several reserve blocks
naming one home block, erased and bad reserve blocks, long and short chains,
malformed chains (loops, shared blocks, odd ends), free, reserved and
end-of-chain table values, deleted records and full directories, names of
every length, sizes within and beyond a file's chain, consoles so full that
relocation barely fits or does not, and Halvorn bad blocks on free blocks, chains, the root and reserve blocks. A
share of dumps is refused by the mount (marker, EDC, no root).

`make_dumps(seed)` returns (xbox bytes, device bytes, Counter of what was
planted). Pages get one of a few data patterns so that their EDCs stay cheap.
"""

import collections
import random

import velarin_model as model
from velarin_model import (BLOCK_COUNT, END_OF_CHAIN, FREE, PAGE_DATA, PAGE_SIZE, PAGES_PER_BLOCK,
                           RESERVE_FIRST, ROOT_TYPE)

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

    def write_block(self, block, block_id, block_type, sequence=None, image=None):
        """Page 0 and a few other pages written, the rest left erased."""
        image = self.xbox if image is None else image
        self.put(image, block, 0, self.compose(block_id, block_type, sequence))
        for page_number in self.rng.sample(range(1, PAGES_PER_BLOCK), self.rng.choice((0, 1, 1, 2, 3))):
            other_type = block_type if self.rng.random() < 0.8 else self.rng.randrange(64)
            marker = 0xFF if self.rng.random() < 0.95 else self.rng.choice((0x00, 0x5A))
            self.put(image, block, page_number, self.compose(block_id, other_type, marker=marker))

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
        self.write_root()
        self.write_console_blocks()
        self.make_device(full)
        if rng.random() < 0.08:
            self.refuse()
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
        self.root_names_home = None
        if rng.random() < 0.05:
            self.root = rng.choice(RESERVE_BLOCKS)
            self.note("root in the reserve area")
            if rng.random() < 0.3:
                # The root's page 0 also names a home block: a remap.
                self.root_names_home = rng.randrange(RESERVE_FIRST)
                self.note("root in the reserve area names a home block")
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
        self.note("console bad block 0", 0 in self.console_bad)
        self.note("console bad home blocks", bool(self.console_bad))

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
        Its size mostly fits the chain (0 for no chain), else it is any
        32-bit value."""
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
        held = blocks * PAGES_PER_BLOCK * PAGE_DATA
        size = rng.randrange(1 << 32)
        if size >> 30:
            size = size % held + 1 if blocks else 0
        self.note("file size within its chain's data", size <= held)
        self.note("file size beyond its chain's data", size > held)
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

    def write_root(self):
        rng = self.rng
        root = self.root
        table_bytes = b"".join(value.to_bytes(2, "big") for value in self.table)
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
            if page_number == 0 and self.root_names_home is not None:
                model.set_block_id(page, self.root_names_home)
            else:
                model.set_block_id(page, root if rng.random() < 0.95 else rng.randrange(1 << 16))
            model.set_sequence(page, self.root_sequence if page_number == 0 or rng.random() < 0.9
                               else rng.randrange(1 << 32))
            page[517] = 0xFF
            model.set_block_type(page, ROOT_TYPE if page_number == 0 or rng.random() < 0.9 else rng.randrange(64))
            model.seal(page)
            self.put(self.xbox, root, page_number, page)

    def write_console_blocks(self):
        rng = self.rng
        for block in range(BLOCK_COUNT):
            kind = self.kind.get(block, "erased")
            if block in self.console_bad:
                self.write_bad(self.xbox, block)
                continue
            if kind in ("root", "erased"):
                continue
            if kind == "bad":
                self.write_bad(self.xbox, block)
            elif isinstance(kind, tuple) and kind[0] == "old root":
                self.write_block(block, block, ROOT_TYPE, sequence=kind[1])
            elif isinstance(kind, tuple):
                home = kind[1]
                home_type = 0 if self.kind.get(home) in ("free", "chain") and rng.random() < 0.8 else self.data_type()
                self.write_block(block, home, home_type)
            elif kind == "own":
                self.write_block(block, block, self.data_type())
            elif kind == "free":
                self.write_block(block, block, 0)
            elif kind == "typed":
                self.write_block(block, block, rng.choice((1, 2, 0x15, 0x2F, 0x3F)))
            else:  # chain, reserved, lost
                self.write_block(block, block if rng.random() < 0.95 else rng.randrange(1 << 16),
                                 self.data_type())

    # -- the Halvorn dump

    def make_device(self, full):
        rng = self.rng
        if rng.random() < 0.05:
            self.device[:] = self.xbox
            self.note("Halvorn dump holds a file system")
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


def make_dumps(seed):
    return DumpMaker(seed).make()

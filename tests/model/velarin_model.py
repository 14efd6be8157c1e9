"""An executable model of Velarin's generator, written apart from the C++ code.

It takes the two dumps as bytes and gives what `velarin-cli generate` must
do with them: the exit status and, on success, every byte of the image it
writes. It models the page spare fields and their EDC, the mount, the
restore and marking of bad blocks, the write-back of the root and the
generator, plus the rules by which the program deliberately goes further:

- a dump shorter than a whole image is an I/O error;
- chain walks are bounded (see `FileSystem.walk`);
- marking the mounted root block bad fails;
- a 22-byte name goes back as its 22 bytes;
- the image is checked before it is saved, and a run whose image still has
  a file on a block that is bad on the Halvorn chip fails and saves nothing;
- a Halvorn dump that holds the console dump's very bytes is refused;
- a console dump is checked for the marks a console always leaves on its
  flash before anything is built from it (`read_check`), and a read that
  lacks them is refused as damaged, naming every place.

Python 3, standard library only. Speed comes from a 16-bit table form of the
EDC's shift register and a cache of the register after each distinct 512
data bytes; `self_test` holds the table form to the bit-serial register.
"""

import collections
import struct

PAGE_DATA = 512
PAGE_SIZE = 528
PAGES_PER_BLOCK = 32
BLOCK_SIZE = PAGES_PER_BLOCK * PAGE_SIZE
BLOCK_DATA = PAGES_PER_BLOCK * PAGE_DATA
BLOCK_COUNT = 1024
IMAGE_SIZE = BLOCK_COUNT * BLOCK_SIZE
RESERVE_FIRST = 992
WALK_LIMIT = 1024

END_OF_CHAIN = 0x1FFF
FREE = 0x1FFE
RESERVED_VALUES = (0x1FFB, 0x1FFD)
ROOT_TYPE = 0x30
EDC_POLYNOMIAL = 0x34AA2AC
EDC_MASK = 0x3FFFFFF

ERASED_PAGE = b"\xff" * PAGE_SIZE
ZERO_PAGE = bytes(PAGE_SIZE)
ERASED_BLOCK = b"\xff" * BLOCK_SIZE
BAD_MARK_PAGE = b"\xff" * PAGE_DATA + b"\x00" * (PAGE_SIZE - PAGE_DATA)

# Exit statuses of velarin-cli.
SUCCESS = 0
USAGE_ERROR = 2
IO_ERROR = 3
LOST_BLOCK = 4
OUT_OF_BLOCKS = 5
OTHER_ERROR = 6
DAMAGED_READ = 7


class Failure(Exception):
    """A failed run: `status` is velarin-cli's exit status for it."""

    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


class DamagedRead(Failure):
    """A console dump that lacks marks a console leaves: `findings` names
    every place, in the order `read_check` gives."""

    def __init__(self, findings):
        super().__init__(DAMAGED_READ, "the read is damaged: " + "; ".join(map(describe, findings[:3])) +
                         (" and %d more" % (len(findings) - 3) if len(findings) > 3 else ""))
        self.findings = findings


# ---------------------------------------------------------------- EDC

def edc_bit_serial(page):
    """The EDC one bit a step: 4198 bits of the inverted little-endian words."""
    register = 0
    consumed = 0
    for word_index in range(132):
        word = ~int.from_bytes(page[4 * word_index:4 * word_index + 4], "little") & 0xFFFFFFFF
        for bit in range(32):
            if consumed == 4198:
                break
            x = (word >> bit) & 1
            if (register & 1) != x:
                register = (register >> 1) ^ EDC_POLYNOMIAL
            else:
                register >>= 1
            consumed += 1
    return ~register & EDC_MASK


def _shift_table(bits):
    """Register after `bits` zero-input shifts, for every low-`bits` start."""
    table = []
    for start in range(1 << bits):
        register = start
        for _ in range(bits):
            register = (register >> 1) ^ EDC_POLYNOMIAL if register & 1 else register >> 1
        table.append(register)
    return table


_BYTE_TABLE = _shift_table(8)
# Sixteen input bits at a time. The input is inverted, so the index is
# complemented: (R xor NOT w) = (R xor w) xor 0xFFFF.
_WORD_TABLE = [0] * 65536
for _index in range(65536):
    _low = _BYTE_TABLE[_index & 0xFF]
    _WORD_TABLE[_index ^ 0xFFFF] = (_low >> 8) ^ _BYTE_TABLE[(_low ^ (_index >> 8)) & 0xFF]
del _index, _low
_DATA_HALFWORDS = struct.Struct("<256H")
_SPARE_HALFWORDS = struct.Struct("<6H")
_data_registers = {}


def _data_register(data):
    """The register after the 512 data bytes, cached by their content: pages
    of one dump share few data contents, while their spares all differ."""
    register = _data_registers.get(data)
    if register is None:
        register = 0
        table = _WORD_TABLE
        for halfword in _DATA_HALFWORDS.unpack(data):
            register = (register >> 16) ^ table[(register ^ halfword) & 0xFFFF]
        if len(_data_registers) > 100000:
            _data_registers.clear()
        _data_registers[data] = register
    return register


def compute_edc(page):
    """The same register, 16 input bits a step over page bytes 0-523, then
    the 6 block-type bits of byte 524 one at a time."""
    register = _data_register(bytes(page[:PAGE_DATA]))
    for halfword in _SPARE_HALFWORDS.unpack_from(page, PAGE_DATA):
        register = (register >> 16) ^ _WORD_TABLE[(register ^ halfword) & 0xFFFF]
    type_bits = ~page[524]
    for bit in range(6):
        if (register ^ (type_bits >> bit)) & 1:
            register = (register >> 1) ^ EDC_POLYNOMIAL
        else:
            register >>= 1
    return ~register & EDC_MASK


# ---------------------------------------------------------------- spare fields

def block_id(page):
    return page[512] | (page[513] << 8)


def set_block_id(page, value):
    page[512] = value & 0xFF
    page[513] = (value >> 8) & 0xFF


def sequence(page):
    return page[514] | (page[515] << 8) | (page[516] << 16) | (page[518] << 24)


def set_sequence(page, value):
    page[514] = value & 0xFF
    page[515] = (value >> 8) & 0xFF
    page[516] = (value >> 16) & 0xFF
    page[518] = (value >> 24) & 0xFF


def marker(page):
    return page[517]


def block_type(page):
    return page[524] & 0x3F


def set_block_type(page, value):
    page[524] = (page[524] & 0xC0) | (value & 0x3F)


def stored_edc(page):
    return int.from_bytes(page[524:528], "little") >> 6


def set_edc(page, edc):
    word = ((edc << 6) & 0xFFFFFFFF) | (page[524] & 0x3F)
    page[524:528] = word.to_bytes(4, "little")


def seal(page):
    """Stores the page's own EDC, the last step of composing a page."""
    set_edc(page, compute_edc(page))


# ---------------------------------------------------------------- image

class Image:
    """A whole dump in memory; block and page access by number."""

    def __init__(self, data):
        if len(data) < IMAGE_SIZE:
            # A dump shorter than a whole image is not taken.
            raise Failure(IO_ERROR, "dump of %d bytes is shorter than an image" % len(data))
        self.data = bytearray(data[:IMAGE_SIZE])

    @staticmethod
    def offset(block, page=0):
        return block * BLOCK_SIZE + page * PAGE_SIZE

    def read_page(self, block, page):
        start = self.offset(block, page)
        return bytearray(self.data[start:start + PAGE_SIZE])

    def write_page(self, block, page, content):
        start = self.offset(block, page)
        self.data[start:start + PAGE_SIZE] = content

    def block_bytes(self, block):
        start = self.offset(block)
        return self.data[start:start + BLOCK_SIZE]

    def copy_block(self, source, destination):
        self.data[self.offset(destination):self.offset(destination + 1)] = self.block_bytes(source)

    def erase_block(self, block):
        self.data[self.offset(block):self.offset(block + 1)] = ERASED_BLOCK


# ---------------------------------------------------------------- file system

class DirectoryEntry:
    def __init__(self, name, start_block, size, timestamp):
        self.name = name
        self.start_block = start_block
        self.size = size
        self.timestamp = timestamp


def is_free_value(value):
    return value == FREE or value & 0x8000


class FileSystem:
    """The console's flash file system over one image, mounted at creation."""

    def __init__(self, image, parse, events, verify=True):
        """`verify` False mounts past pages that fail their EDC check."""
        self.image = image
        self.events = events
        self.root_block = 0
        self.root_sequence = 0
        self.block_table = [0] * BLOCK_COUNT
        self.directory = []
        self.bad_blocks = set()
        self.remapped = {}
        self.scan_blocks(parse)
        if not parse:
            return
        if verify and self.edc_failures(first_only=True):
            raise Failure(OTHER_ERROR, "a page of a good block fails its EDC check")
        if self.root_block == 0:
            # A newest root whose page 0 the reader dropped leaves no root.
            dropped = dropped_roots(self.image, 0, 0)
            if dropped:
                raise DamagedRead(dropped)
            raise Failure(OTHER_ERROR, "no root")
        if self.root_block >= RESERVE_FIRST and block_id(self.image.read_page(self.root_block, 0)) < RESERVE_FIRST:
            events["root in the reserve area names a home block"] += 1
        self.read_block_table()
        self.read_directory()

    def scan_blocks(self, parse):
        for block in range(BLOCK_COUNT):
            page = self.image.read_page(block, 0)
            if marker(page) == 0x00:
                self.bad_blocks.add(block)
                continue
            if marker(page) != 0xFF:
                raise Failure(OTHER_ERROR, "block %d has marker 0x%02X" % (block, marker(page)))
            if not parse:
                continue
            if block_type(page) == ROOT_TYPE and sequence(page) > self.root_sequence:
                self.root_block = block
                self.root_sequence = sequence(page)
            if block >= RESERVE_FIRST and block_id(page) < RESERVE_FIRST:
                if block_id(page) in self.remapped:
                    self.events["several reserve blocks name one home block"] += 1
                self.remapped[block_id(page)] = block

    def edc_failures(self, first_only=False):
        """The pages of good blocks whose EDC check fails, (block, page)."""
        failing = []
        for block in range(BLOCK_COUNT):
            if block in self.bad_blocks or self.image.block_bytes(block) == ERASED_BLOCK:
                continue
            for page_number in range(PAGES_PER_BLOCK):
                page = self.image.read_page(block, page_number)
                if compute_edc(page) != stored_edc(page):
                    failing.append((block, page_number))
                    if first_only:
                        return failing
        return failing

    def read_block_table(self):
        for quarter in range(4):
            page = self.image.read_page(self.root_block, 2 * quarter)
            for k in range(256):
                self.block_table[256 * quarter + k] = (page[2 * k] << 8) | page[2 * k + 1]

    def read_directory(self):
        for page_number in range(1, PAGES_PER_BLOCK, 2):
            page = self.image.read_page(self.root_block, page_number)
            for record in range(16):
                fields = page[32 * record:32 * record + 32]
                if fields[0] == 0x05:
                    self.events["deleted directory record"] += 1
                    continue
                if fields[0] == 0x00:
                    return
                name_field = bytes(fields[:22])
                name = name_field.split(b"\x00", 1)[0]
                self.directory.append(DirectoryEntry(
                    name,
                    int.from_bytes(fields[22:24], "big"),
                    int.from_bytes(fields[24:28], "big"),
                    int.from_bytes(fields[28:32], "big")))
        self.events["full directory"] += 1

    # -- chains

    def walk(self, start):
        """The blocks of a chain in the order visited. A walk visits blocks
        while the current value is a block number (below 1024) and fewer than
        1024 blocks have been visited, so an end value, any free, reserved or
        out-of-range link ends it and a loop ends after 1024 visits."""
        visited = []
        current = start
        while current < BLOCK_COUNT and len(visited) < WALK_LIMIT:
            visited.append(current)
            current = self.block_table[current]
        return visited

    def find_owner(self, block):
        """First entry whose walk visits the block, and the block visited just
        before its first visit (None when it is the start block)."""
        for entry in self.directory:
            visited = self.walk(entry.start_block)
            if block in visited:
                position = visited.index(block)
                return entry, (visited[position - 1] if position else None)
        return None, None

    def find_free_block(self):
        for block in range(BLOCK_COUNT):
            if not is_free_value(self.block_table[block]) or block in self.bad_blocks:
                continue
            if block_type(self.image.read_page(block, 0)) == 0:
                return block
        return 0

    def move_block(self, source, destination):
        for page_number in range(PAGES_PER_BLOCK):
            page = self.image.read_page(source, page_number)
            set_block_id(page, destination)
            seal(page)
            self.image.write_page(destination, page_number, page)

    # -- restore and mark

    def restore_block(self, block):
        assert block in self.bad_blocks
        if block in self.remapped:
            reserve = self.remapped.pop(block)
            self.image.copy_block(reserve, block)
            self.image.erase_block(reserve)
            self.events["bad block restored from a reserve block"] += 1
            if reserve in (RESERVE_FIRST, BLOCK_COUNT - 1) and self.find_owner(block)[0] is not None:
                self.events["file data restored from reserve block %d" % reserve] += 1
        else:
            self.image.erase_block(block)
            self.events["bad block restored erased"] += 1
        self.bad_blocks.discard(block)

    def mark_block_bad(self, block):
        if block in self.bad_blocks:
            return
        entry_value = self.block_table[block]
        if entry_value in RESERVED_VALUES:
            raise Failure(OTHER_ERROR, "block %d has the reserved value 0x%04X" % (block, entry_value))
        # The mounted root block is never marked bad: the root would be lost.
        if self.root_block != 0 and block == self.root_block:
            raise Failure(OTHER_ERROR, "block %d holds the root" % block)
        if is_free_value(entry_value):
            self.events["Halvorn-bad block free"] += 1
        else:
            owner, predecessor = self.find_owner(block)
            if owner is None:
                raise Failure(LOST_BLOCK, "block %d is allocated but no file uses it" % block)
            replacement = self.find_free_block()
            if replacement == 0:
                raise Failure(OUT_OF_BLOCKS, "no free good block for block %d" % block)
            if any(replacement in self.walk(entry.start_block) for entry in self.directory):
                self.events["replacement is a free-valued block in a chain"] += 1
            if predecessor is None:
                owner.start_block = replacement
                self.events["relocated first block of a chain"] += 1
            else:
                self.block_table[predecessor] = replacement
                self.events["relocated later block of a chain"] += 1
            self.block_table[replacement] = entry_value
            self.block_table[block] = FREE
            self.move_block(block, replacement)
        self.image.erase_block(block)
        self.image.write_page(block, 0, BAD_MARK_PAGE)
        self.image.write_page(block, 1, BAD_MARK_PAGE)
        self.bad_blocks.add(block)

    # -- release

    def root_page(self, data):
        page = bytearray(PAGE_SIZE)
        page[:len(data)] = data
        set_block_id(page, self.root_block)
        set_block_type(page, ROOT_TYPE)
        set_sequence(page, self.root_sequence)
        page[517] = 0xFF
        seal(page)
        return page

    def write_root(self):
        table_bytes = b"".join(value.to_bytes(2, "big") for value in self.block_table)
        for page_number in range(0, PAGES_PER_BLOCK, 2):
            data = table_bytes[256 * page_number:256 * page_number + PAGE_DATA] if page_number < 8 else b""
            self.image.write_page(self.root_block, page_number, self.root_page(data))
        records = []
        for entry in self.directory:
            # A 22-byte name fills the field and goes back without a NUL.
            name = entry.name[:22]
            records.append(name + bytes(22 - len(name))
                           + entry.start_block.to_bytes(2, "big")
                           + entry.size.to_bytes(4, "big")
                           + entry.timestamp.to_bytes(4, "big"))
        for index, page_number in enumerate(range(1, PAGES_PER_BLOCK, 2)):
            data = b"".join(records[16 * index:16 * index + 16])
            self.image.write_page(self.root_block, page_number, self.root_page(data))


# ---------------------------------------------------------------- the read check

# What a read check finds. A place is a page (block and page) or, for
# BLANK_BLOCK, LOST and SHORT_CHAIN, a block (page None).
DROPPED_PAGE = "dropped page"
BLANK_BLOCK = "block reads blank"
LOST = "lost block"
OTHER_ADDRESS = "read at another address"
SHORT_CHAIN = "short chain"
DROPPED_ROOT_PAGE = "dropped root page"
OTHER_ROOT_PAGE = "root page of another copy"

# `file`: the name of the first file in directory order whose data the place
# holds, else None. `blank`: what a blank page or block reads as (0xFF or
# 0x00; None for a block of both). `value`: the block that page 0 names
# (OTHER_ADDRESS), the bytes the chain holds (SHORT_CHAIN), the newer root's
# sequence (DROPPED_ROOT_PAGE).
Finding = collections.namedtuple("Finding", "kind block page file blank value")


def finding(kind, block, page=None, file=None, blank=None, value=None):
    return Finding(kind, block, page, file, blank, value)


def describe(found):
    place = "block %d" % found.block if found.page is None else "page %d of block %d" % (found.page, found.block)
    what = found.kind
    if found.blank is not None:
        what += " (reads all 0x%02X)" % found.blank
    if found.kind == OTHER_ADDRESS:
        what += " (names block %d)" % found.value
    if found.kind == SHORT_CHAIN:
        what += " (its chain holds %d bytes)" % found.value
    return "%s%s: %s" % (place, " of file %r" % found.file if found.file is not None else "", what)


def blank_byte(page):
    """0xFF or 0x00 for a page that reads all 0xFF or all 0x00, else None."""
    if page == ERASED_PAGE:
        return 0xFF
    if page == ZERO_PAGE:
        return 0x00
    return None


def blank_block_byte(pages):
    """What a block of blank pages reads as: 0xFF, 0x00, or None for both."""
    blanks = {blank_byte(page) for page in pages}
    return blanks.pop() if len(blanks) == 1 else None


def written_after_page_0(image, block):
    return any(blank_byte(image.read_page(block, page)) is None for page in range(1, PAGES_PER_BLOCK))


def file_data_findings(fs, entry):
    """The places of a file's data that lack what the console wrote there.
    Block n of its chain holds the file's bytes from n * 16384 on, on pages 0
    to `last`: the console writes a block from page 0 on, every page that
    holds a file's bytes, each carrying the block id of the block it is
    written to (a reserve block standing in for a bad home block carries the
    home block's). A block of a file that goes bad is remapped into a
    reserve block, so every block of a file has its data somewhere."""
    found = []
    image = fs.image
    for n, block in enumerate(distinct(fs.walk(entry.start_block))):
        if n * BLOCK_DATA >= entry.size:
            break
        last = min(PAGES_PER_BLOCK - 1, -(-(entry.size - n * BLOCK_DATA) // PAGE_DATA) - 1)
        if block in fs.bad_blocks and block not in fs.remapped:
            pages = [image.read_page(block, page) for page in range(PAGES_PER_BLOCK)]
            if pages[0] == ZERO_PAGE and any(blank_byte(page) is None for page in pages[1:]):
                # The console's bad-block mark is 512 bytes 0xFF and 16 bytes
                # 0x00: its page 0 never reads all 0x00.
                found.append(finding(DROPPED_PAGE, block, 0, entry.name, 0x00))
            elif all(blank_byte(page) is not None for page in pages):
                found.append(finding(BLANK_BLOCK, block, None, entry.name, blank_block_byte(pages)))
            elif stand_in_without_page_0(fs, block) is not None:
                # The stand-in's page 0 read all 0x00, which makes it read as
                # bad and loses the remap; its later pages still hold the data.
                found.append(finding(DROPPED_PAGE, stand_in_without_page_0(fs, block), 0, entry.name, 0x00))
            else:
                # Bad, and no reserve block holds its data: lost, by the console.
                found.append(finding(LOST, block, None, entry.name))
            continue
        holder = fs.remapped[block] if block in fs.bad_blocks else block
        pages = [image.read_page(holder, page) for page in range(PAGES_PER_BLOCK)]
        if all(blank_byte(page) is not None for page in pages):
            # The whole block was dropped: page 0 at least is written.
            found.append(finding(BLANK_BLOCK, holder, None, entry.name, blank_block_byte(pages)))
            continue
        for page in range(last + 1):
            blank = blank_byte(pages[page])
            if blank is not None:
                found.append(finding(DROPPED_PAGE, holder, page, entry.name, blank))
        for page in range(last + 1):
            # Every page of a file's data names the block it was written to
            # (a stand-in: its home block, by which the remap was found): the
            # first that names another came from another address.
            if blank_byte(pages[page]) is None and block_id(pages[page]) != block:
                found.append(finding(OTHER_ADDRESS, holder, page, entry.name, None, block_id(pages[page])))
                break
    return found


def holds_home_data(image, reserve):
    """The home block whose data reserve block `reserve` holds on a later
    page that passes its EDC check, when its page 0 reads all 0x00, or None."""
    if reserve < RESERVE_FIRST or image.read_page(reserve, 0) != ZERO_PAGE:
        return None
    for page_number in range(1, PAGES_PER_BLOCK):
        page = image.read_page(reserve, page_number)
        if blank_byte(page) is None and block_id(page) < RESERVE_FIRST and compute_edc(page) == stored_edc(page):
            return block_id(page)
    return None


def stand_in_without_page_0(fs, home):
    """The bad reserve block that holds `home`'s data though its page 0
    reads all 0x00, or None."""
    for reserve in sorted(fs.bad_blocks):
        if holds_home_data(fs.image, reserve) == home:
            return reserve
    return None


def short_chain(fs, entry):
    """The finding of a file whose chain holds fewer bytes than its size, or
    None: the console allocates a file's chain for its size."""
    chain = distinct(fs.walk(entry.start_block))
    if len(chain) * BLOCK_DATA >= entry.size:
        return None
    return finding(SHORT_CHAIN, chain[-1] if chain else entry.start_block, None, entry.name, None,
                   len(chain) * BLOCK_DATA)


def dropped_roots(image, root_block, root_sequence):
    """Blocks but the root whose later pages are root pages of a higher
    sequence than the mounted root's: a newer root whose page 0 was dropped
    or misread (the console writes every root page on release, page 0 first,
    with the root's sequence), which the mount passed over for an older one.
    A bad block may read anything, but a root page passes its EDC check."""
    found = []
    for block in range(BLOCK_COUNT):
        if block == root_block:
            continue
        for page_number in range(1, PAGES_PER_BLOCK):
            page = image.read_page(block, page_number)
            if (blank_byte(page) is None and block_type(page) == ROOT_TYPE and sequence(page) > root_sequence
                    and compute_edc(page) == stored_edc(page)):
                found.append(finding(DROPPED_ROOT_PAGE, block, 0, None, blank_byte(image.read_page(block, 0)),
                                     sequence(page)))
                break
    return found


def read_check(fs):
    """Every place of a mounted console dump that lacks the marks a console
    leaves on its flash, in the order of places (a block before its pages, a
    short chain without a block last). Each place is told once, as the first
    rule, then the first file in directory order, finds it; the rules in
    that order: the pages of the files' data, the files' short chains, the
    root's pages, dropped newer roots, then page 0 of any block."""
    findings = []
    seen = set()

    def add(found):
        place = (found.block, found.page)
        if place not in seen:
            seen.add(place)
            findings.append(found)

    for entry in fs.directory:
        for found in file_data_findings(fs, entry):
            add(found)
    for entry in fs.directory:
        # A short chain is the file's, told for each file: its block may
        # also be another finding's place.
        found = short_chain(fs, entry)
        if found:
            findings.append(found)
    image, root = fs.image, fs.root_block
    # Every root page is written on release with the root's type and sequence.
    for page_number in range(PAGES_PER_BLOCK):
        page = image.read_page(root, page_number)
        if blank_byte(page) is None and (block_type(page) != ROOT_TYPE or sequence(page) != fs.root_sequence):
            add(finding(OTHER_ROOT_PAGE, root, page_number, None, None, sequence(page)))
            break
    # Every root page is written on release, page 0 naming the root block.
    for page_number in range(PAGES_PER_BLOCK):
        blank = blank_byte(image.read_page(root, page_number))
        if blank is not None:
            add(finding(DROPPED_PAGE, root, page_number, None, blank))
    for page_number in range(PAGES_PER_BLOCK):
        page = image.read_page(root, page_number)
        if blank_byte(page) is None and block_id(page) != root:
            add(finding(OTHER_ADDRESS, root, page_number, None, None, block_id(page)))
            break
    for found in dropped_roots(image, root, fs.root_sequence):
        add(found)
    for block in range(BLOCK_COUNT):
        page = image.read_page(block, 0)
        blank = blank_byte(page)
        # Below the reserve area a good block holds its own data, written
        # under its own number: one whose page 0 names another block was
        # read at another address.
        if block < RESERVE_FIRST and block not in fs.bad_blocks and blank is None and block_id(page) != block:
            add(finding(OTHER_ADDRESS, block, 0, None, None, block_id(page)))
        # A good block is written from page 0 on.
        if block not in fs.bad_blocks and blank is not None and written_after_page_0(image, block):
            add(finding(DROPPED_PAGE, block, 0, None, blank))
    for block in sorted(fs.bad_blocks):
        # The console's bad-block mark leaves page 0's data 0xFF and erases
        # the rest: a page 0 of all 0x00 in a block the console remapped, or
        # in a reserve block whose later pages hold a home block's data, was
        # dropped.
        if image.read_page(block, 0) == ZERO_PAGE and (block in fs.remapped or holds_home_data(image, block)):
            add(finding(DROPPED_PAGE, block, 0, None, 0x00))
    return sorted(findings, key=lambda found: (found.block, -1 if found.page is None else found.page))


# ---------------------------------------------------------------- generator

def qualifying_free_blocks(fs):
    return sum(1 for block in range(1, BLOCK_COUNT)
               if is_free_value(fs.block_table[block]) and block not in fs.bad_blocks
               and block_type(fs.image.read_page(block, 0)) == 0)


def distinct(walk):
    """A walk up to the first block it visits again."""
    seen = set()
    for index, block in enumerate(walk):
        if block in seen:
            return walk[:index]
        seen.add(block)
    return walk


def holds_moved(moved, original, block):
    """True when every page of `moved` is that of `original` under block id
    `block`: the same data and spare fields but the block id and the EDC."""
    for page in range(PAGES_PER_BLOCK):
        start = page * PAGE_SIZE
        a = moved[start:start + PAGE_SIZE]
        b = original[start:start + PAGE_SIZE]
        # Spare bytes 2 to 11: the sequence number, the marker and five bytes nothing reads.
        if (a[:PAGE_DATA] != b[:PAGE_DATA] or block_id(a) != block or a[PAGE_DATA + 2:PAGE_DATA + 12] !=
                b[PAGE_DATA + 2:PAGE_DATA + 12] or block_type(a) != block_type(b)):
            return False
    return True


def check_before_saving(xbox, device_bad, chains_before, undone):
    """The product checks every image before it saves it, and refuses (exit
    6, nothing written) what generating can make of a dump whose files
    overlap: a file still on a block bad on the Halvorn chip (two files
    sharing one, a chain looping back to it), or a file whose data changed
    although it did not move (a chain ending on a block whose table value is
    free, which generating then hands out). It also refuses an image whose
    mount would find another root than the dump's."""
    for entry in xbox.directory:
        for block in set(xbox.walk(entry.start_block)):
            if block in device_bad:
                raise Failure(OTHER_ERROR, "file %r still uses Halvorn-bad block %d" % (entry.name, block))
    for entry, before in zip(xbox.directory, chains_before):
        after = distinct(xbox.walk(entry.start_block))
        if len(after) != len(before):
            raise Failure(OTHER_ERROR, "file %r has %d blocks, %d before" % (entry.name, len(after), len(before)))
        for now, then in zip(after, before):
            if now == xbox.root_block:
                continue  # rewritten; its tables are what the mount below reads back
            content, wanted = xbox.image.block_bytes(now), undone.block_bytes(then)
            if (content == wanted) if now == then else holds_moved(content, wanted, now):
                continue
            raise Failure(OTHER_ERROR, "file %r: block %d does not hold the data of block %d" % (
                entry.name, now, then))
    mounted = FileSystem(Image(bytes(xbox.image.data)), True, collections.Counter())
    if (mounted.root_block, mounted.root_sequence) != (xbox.root_block, xbox.root_sequence):
        raise Failure(OTHER_ERROR, "the image's root is block %d, the dump's block %d" % (
            mounted.root_block, xbox.root_block))


def dropped_zero_pages(image):
    """The DamagedRead of a dump whose mount failed only for pages that fail
    their EDC check because the reader dropped them all 0x00, where the read
    check names each; else None, and the mount's failure stands."""
    try:
        fs = FileSystem(Image(bytes(image.data)), True, collections.Counter(), verify=False)
    except Failure:
        return None
    failing = fs.edc_failures()
    damage = read_check(fs)
    named = {(found.block, found.page) for found in damage if found.page is not None}
    if damage and failing and all(place in named for place in failing):
        return DamagedRead(damage)
    return None


def generate(xbox_dump, device_dump, events=None, findings=None):
    """(status, image bytes or None, reason) of `velarin-cli generate`. A
    list given as `findings` receives what the read check found."""
    if events is None:
        events = collections.Counter()
    try:
        # Both dumps are read whole before either is mounted.
        xbox_image, device_image = Image(xbox_dump), Image(device_dump)
        if xbox_image.data == device_image.data:
            raise Failure(USAGE_ERROR, "the Halvorn dump holds the Xbox 360 dump's bytes")
        try:
            try:
                xbox = FileSystem(xbox_image, True, events)
            except DamagedRead:
                raise
            except Failure as failure:
                raise dropped_zero_pages(xbox_image) or failure
            damage = read_check(xbox)
            if damage:
                raise DamagedRead(damage)
        except DamagedRead as damaged:
            if findings is not None:
                findings.extend(damaged.findings)
            raise
        device = FileSystem(device_image, False, events)
        chains_before = [distinct(xbox.walk(entry.start_block)) for entry in xbox.directory]
        for block in sorted(xbox.bad_blocks):
            xbox.restore_block(block)
        # The dump as the console reads it, its remaps undone.
        undone = Image(bytes(xbox.image.data))
        device_bad = sorted(device.bad_blocks)
        for block in device_bad:
            xbox.mark_block_bad(block)
        xbox.write_root()
        check_before_saving(xbox, device.bad_blocks, chains_before, undone)
        relocations = events["relocated first block of a chain"] + events["relocated later block of a chain"]
        if relocations and qualifying_free_blocks(xbox) == 0:
            events["relocation used the last free block"] += 1
        return SUCCESS, bytes(xbox.image.data), "success"
    except Failure as failure:
        return failure.status, None, failure.reason


def extract(xbox_dump):
    """What `velarin-cli extract` makes of a console dump: (files, root
    damaged). Every root page is written on release, so a root page that the
    mount reads (the table's pages 0, 2, 4, 6 and the odd directory pages)
    and that reads erased was dropped, and a warning tells of the root. The
    files are, for each directory entry in order, (name, bytes, damaged). A
    file's bytes are the data areas of its chain's pages, block after block
    up to the first block the walk visits again, a bad block read from the
    reserve block that stands in for it, cut to its size. `damaged` tells
    that a warning names the file: the read check finds a place of its data
    (whichever file it names first), or its chain is short. That covers a
    bad block that no reserve block stands in for, whose own bytes are
    taken, and a block read erased throughout. Raises Failure where the full
    mount does."""
    fs = FileSystem(Image(xbox_dump), True, collections.Counter())
    files = []
    for entry in fs.directory:
        data = bytearray()
        for block in distinct(fs.walk(entry.start_block)):
            if len(data) >= entry.size:
                break
            source = fs.remapped.get(block, block) if block in fs.bad_blocks else block
            for page in range(PAGES_PER_BLOCK):
                data += fs.image.read_page(source, page)[:PAGE_DATA]
        damaged = bool(file_data_findings(fs, entry)) or short_chain(fs, entry) is not None
        files.append((entry.name, bytes(data[:entry.size]), damaged))
    root_damaged = any(fs.image.read_page(fs.root_block, page) == ERASED_PAGE
                       for page in range(PAGES_PER_BLOCK) if page % 2 or page < 8)
    return files, root_damaged


def self_test():
    """The table form equals the bit-serial register; known page EDCs."""
    import random
    rng = random.Random(19)
    pages = [ERASED_PAGE, bytes(PAGE_SIZE), BAD_MARK_PAGE]
    pages += [bytes(rng.randrange(256) for _ in range(PAGE_SIZE)) for _ in range(6)]
    for page in pages + pages:  # the second time from the cache
        assert compute_edc(page) == edc_bit_serial(page), "EDC table form differs from the bit-serial register"
    assert compute_edc(ERASED_PAGE) == 0x3FFFFFF
    assert compute_edc(bytes(PAGE_SIZE)) == 0x1DDB3E2
    assert compute_edc(BAD_MARK_PAGE) == 0x17FB9DB
    zero = bytearray(PAGE_SIZE)
    seal(zero)
    assert bytes(zero[524:528]) == bytes((0x80, 0xF8, 0x6C, 0x77))
    # The stored EDC bits are not covered.
    changed = bytearray(pages[4])
    changed[525] ^= 0x5A
    changed[524] ^= 0xC0
    assert compute_edc(changed) == compute_edc(pages[4])


if __name__ == "__main__":
    self_test()
    print("model self-test passed")

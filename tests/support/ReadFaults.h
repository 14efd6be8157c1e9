// What flaky readers do to a read of a chip, applied to a composed dump in
// place: bits misread (the page then fails its EDC check), pages and
// blocks dropped (read blank), a block read at another's address, a read
// that slipped by a page or stopped early, a data line stuck, and the
// mix-up of a read of another chip. The merge tests make their reads from one dump with these.
#pragma once

#include "NandFlash.h"

#include <cstdint>
#include <functional>
#include <set>

namespace Velarin::Testing::ReadFaults {

using Fault = std::function<void(XNandFlash& read)>;

// None: the read holds the chip as it is.
extern const Fault intact;

// A misread bit: the page fails its EDC check.
Fault misreadBit(std::uint32_t block, std::uint32_t page, std::uint32_t byte);
// A misread bit in every page of blocks first to last.
Fault misreadBlocks(std::uint32_t first, std::uint32_t last, std::uint32_t byte);
// A page that reads otherwise and passes its EDC check all the same.
Fault otherValidPage(std::uint32_t block, std::uint32_t page);
// Page 0 read with the bad-block marker 0x00, passing its EDC check all the same.
Fault markedBad(std::uint32_t block);
// A page the reader dropped: every byte `blank`, 0xFF or 0x00.
Fault droppedPage(std::uint32_t block, std::uint32_t page, std::uint8_t blank);
// A reader that lost contact at `block`: every page from there on reads 0xFF.
Fault droppedFrom(std::uint32_t block);
// A whole block dropped: every byte of it `blank`.
Fault droppedBlock(std::uint32_t block, std::uint8_t blank);
// An address fault on one page: page `page` of `block` reads that page of block `from`.
Fault pageReadAt(std::uint32_t block, std::uint32_t page, std::uint32_t from);
// An address fault: `block` reads what block `from` holds.
Fault blockReadAt(std::uint32_t block, std::uint32_t from);
// A read that slipped by a page from page `page` of `block` on: each page
// from there reads the page before it, and the last page of the chip is lost.
Fault shiftedFrom(std::uint32_t block, std::uint32_t page);
// A reader that read nothing: every page reads 0xFF.
extern const Fault readNothing;
// A blank Halvorn chip, erased but for the marks of its bad blocks, given
// among a console's reads by mistake.
Fault blankChip(const std::set<std::uint16_t>& badBlocks);
// A data line stuck at 1: every byte of the read has bit 3 set.
extern const Fault stuckBit;
// A read of another console's chip: every page that is not erased holds
// other data, passing its EDC check.
extern const Fault anotherChip;

Fault both(Fault first, Fault second);

} // namespace Velarin::Testing::ReadFaults

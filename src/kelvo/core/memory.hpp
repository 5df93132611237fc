#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelvo::core {

// The whole pages inside [address, address + bytes): the first page's
// address and the length of the run, or nothing when no whole page fits
// (or the page size is not a power of two).
struct PageRun {
  std::uintptr_t first = 0;
  std::size_t bytes = 0;
  friend bool operator==(const PageRun&, const PageRun&) = default;
};
std::optional<PageRun> whole_pages_within(std::uintptr_t address, std::size_t bytes,
                                          std::size_t page_size);

// Asks the kernel to back a large buffer that is about to be filled with
// huge pages, so that filling it takes one fault per huge page instead of one
// per small page (a year of ledger rows is tens of megabytes). Only the
// buffer's own whole pages are named; a hint the system does not take is
// ignored, and the buffer's contents are never changed.
void advise_huge_pages(const void* data, std::size_t bytes) noexcept;

}  // namespace kelvo::core

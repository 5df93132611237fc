/*
 * Finds the whole pages inside a buffer and, on Linux, advises the kernel to back them with huge
 * pages.
 */
#include "kelvo/core/memory.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kelvo::core {

std::optional<PageRun> whole_pages_within(std::uintptr_t address, std::size_t bytes,
                                          std::size_t page_size) {
  if (page_size == 0 || (page_size & (page_size - 1)) != 0)
    return std::nullopt;
  // Neither the end nor the first page boundary may wrap past the top.
  if (address > UINTPTR_MAX - bytes || address > UINTPTR_MAX - (page_size - 1))
    return std::nullopt;
  const std::uintptr_t mask = ~static_cast<std::uintptr_t>(page_size - 1);
  // Start rounds up and end rounds down, so no byte outside the buffer is covered. With 4096-byte
  // pages, address 5000 and 10000 bytes give first 8192 and end 12288: one page.
  const std::uintptr_t first = (address + page_size - 1) & mask;
  const std::uintptr_t end = (address + bytes) & mask;
  // A buffer inside one page can put end below first, and the unsigned subtraction would then
  // wrap.
  if (end <= first)
    return std::nullopt;
  return PageRun{first, static_cast<std::size_t>(end - first)};
}

void advise_huge_pages(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const long page = sysconf(_SC_PAGESIZE);
  if (data == nullptr || page <= 0)
    return;
  const std::optional<PageRun> run = whole_pages_within(reinterpret_cast<std::uintptr_t>(data),
                                                        bytes, static_cast<std::size_t>(page));
  if (run)
    (void)madvise(reinterpret_cast<void*>(run->first), run->bytes, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace kelvo::core

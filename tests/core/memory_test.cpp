#include "kelvo/core/memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvo::core {
namespace {

TEST(WholePagesWithin, NamesOnlyPagesInsideTheBuffer) {
  constexpr std::size_t page = 4096;
  constexpr std::uintptr_t max = UINTPTR_MAX;
  struct Case {
    std::uintptr_t address;
    std::size_t bytes;
    std::optional<PageRun> run;
  };
  const Case cases[] = {
      {0x10000, 3 * page, PageRun{0x10000, 3 * page}},      // aligned both ends
      {0x10001, 3 * page, PageRun{0x11000, 2 * page}},      // first page partly before
      {0x10000, 3 * page - 1, PageRun{0x10000, 2 * page}},  // last page partly after
      {0x10800, 2 * page, PageRun{0x11000, page}},          // both ends inside pages
      {0x10800, page, std::nullopt},                        // straddles two pages
      {0x10000, page - 1, std::nullopt},                    // less than a page
      {0x10000, 0, std::nullopt},                           // empty
      {max - page + 1, page, std::nullopt},                 // would wrap the address space
      {max - 2 * page + 1, page - 1, std::nullopt},         // less than a page, near the top
      {(max & ~std::uintptr_t{page - 1}) - page, page,      // the last page below the top
       PageRun{(max & ~std::uintptr_t{page - 1}) - page, page}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " + " << std::dec << c.bytes);
    EXPECT_EQ(whole_pages_within(c.address, c.bytes, page), c.run);
  }
  EXPECT_EQ(whole_pages_within(0x10000, 3 * page, 0), std::nullopt);
  EXPECT_EQ(whole_pages_within(0x10000, 3 * page, 3000), std::nullopt);  // not a power of two
}

TEST(AdviseHugePages, KeepsTheBufferAndItsNeighbours) {
  // A buffer in the middle of a larger one: the advice may touch only its
  // own pages, and the contents of all of it stay as written.
  std::vector<unsigned char> whole(std::size_t{12} << 20);
  for (std::size_t i = 0; i < whole.size(); ++i)
    whole[i] = static_cast<unsigned char>(i * 7 + 3);
  const std::vector<unsigned char> before = whole;
  advise_huge_pages(whole.data() + 1001, whole.size() - 5003);
  advise_huge_pages(whole.data(), 10);
  advise_huge_pages(nullptr, 1 << 20);
  EXPECT_EQ(whole, before);
}

}  // namespace
}  // namespace kelvo::core

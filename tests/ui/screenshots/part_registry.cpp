/*
 * Keeps the screenshot parts in one process-wide list that add_part fills and the lookups read.
 * The lookups hand out pointers into that list, so parts are added but never removed.
 */
#include "screenshots/part_registry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace kelvo::test::screenshots {

namespace {

// A deque keeps the parts where they are while later ones are added.
std::deque<Part>& parts() {
  // Built on first use, so add_part works from other files' static initialisers whatever order
  // they run in.
  static std::deque<Part> all;
  return all;
}

}  // namespace

bool add_part(Part part) {
  if (find_part(part.name) != nullptr) {
    std::fprintf(stderr, "screenshot part registered twice: %s\n", qPrintable(part.name));
    std::abort();
  }
  parts().push_back(std::move(part));
  return true;
}

std::vector<const Part*> registered_parts() {
  std::vector<const Part*> out;
  for (const Part& part : parts())
    out.push_back(&part);
  std::sort(out.begin(), out.end(),
            [](const Part* left, const Part* right) { return left->name < right->name; });
  return out;
}

const Part* find_part(const QString& name) {
  for (const Part& part : parts()) {
    if (part.name == name)
      return &part;
  }
  return nullptr;
}

}  // namespace kelvo::test::screenshots

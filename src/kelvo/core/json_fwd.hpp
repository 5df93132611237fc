#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kelvo {

// Every keyed payload of the program (action records, feedback payloads,
// report payloads, sync bodies) keeps its keys in insertion order: the order
// is part of what they say.
//
// Declared here without the library's body, for headers that only name the
// type; a file that builds, reads or holds a value includes core/json.hpp.
using Json = nlohmann::ordered_json;

}  // namespace kelvo

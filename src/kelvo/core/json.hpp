#pragma once

#include <nlohmann/json.hpp>

namespace kelvo {

// Every keyed payload of the program (action records, feedback payloads,
// report payloads, sync bodies) keeps its keys in insertion order: the order
// is part of what they say.
using Json = nlohmann::ordered_json;

}  // namespace kelvo

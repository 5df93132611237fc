#pragma once

#include <nlohmann/json.hpp>

#include "kelvo/core/json_fwd.hpp"

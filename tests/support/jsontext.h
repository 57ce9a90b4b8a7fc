// JSON text that a test writes out or reads back, read as the program reads
// replies and files.
#pragma once

#include <string_view>

#include "json.h"

// The value the text holds; throws std::runtime_error when it holds none.
Json jsonOf(std::string_view text);

// Ready-made fixtures for SimServer: one for the demo and the end-to-end test,
// one of any size for the benchmark.
#pragma once

#include <nlohmann/json.hpp>

namespace sim {

// Account "demo" / "demo-pass-2026" with three courses: "高等数学" (six cells in
// two modules, two of them in a "子节点" group), "Three cells" (exactly three
// plain cells) and "学术英语" (two cells).
nlohmann::ordered_json demoFixture();

// Account "bench" / "bench-pass" with the one course "c-large" of
// modules x topics x cells plain cells.
nlohmann::ordered_json largeFixture(int modules, int topics, int cells);

}  // namespace sim

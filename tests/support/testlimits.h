// Time limits of the tests' clients, and a stall that only a limit or a stop ends.
#pragma once

#include <chrono>

#include "httpsession.h"

// Short, so that a reply the test holds back ends the request within seconds.
inline const TimeLimits kTestLimits{std::chrono::seconds(1), std::chrono::milliseconds(1500)};

// For a request the test means to stall: gives up sooner still, and leaves a
// loaded machine time for a TLS handshake on the way.
inline const TimeLimits kStallLimits{std::chrono::milliseconds(500),
                                     std::chrono::milliseconds(500)};

// Far beyond every limit above; the simulated platform lets go of a stalled
// reply when it stops, so no test waits this out.
inline constexpr std::chrono::seconds kLongStall{30};

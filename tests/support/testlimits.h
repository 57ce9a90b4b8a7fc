// Time limits of the tests' clients, and a stall that only a limit or a stop ends.
#pragma once

#include <chrono>

#include "httpsession.h"

// For requests that are meant to get their reply: far beyond what one takes on
// a loaded machine under a sanitizer (a login with its TLS handshake, about
// 0.1 s there), so that only a broken test waits them out.
inline const TimeLimits kTestLimits{std::chrono::seconds(10), std::chrono::seconds(20)};

// For a request the test means to stall, its limit the behaviour: short, as
// the tests wait it out, yet ten times what a cold login takes under the
// sanitizers, which may share it.
inline const TimeLimits kStallLimits{std::chrono::seconds(2), std::chrono::seconds(2)};

// For the credential store of the tests that do not test its limit: every
// window test shares one keyring daemon, slow to answer on a loaded machine.
inline constexpr std::chrono::seconds kTestStoreLimit{30};

// Far beyond every limit above; the simulated platform lets go of a stalled
// reply when it stops, so no test waits this out.
inline constexpr std::chrono::seconds kLongStall{60};

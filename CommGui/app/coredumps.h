// The password passes through this process's memory: no dump of it may keep it.
#pragma once

// Turns off core dumps of this process before anything else runs.
void forbidCoreDumps();

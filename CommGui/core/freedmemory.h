// Returns the pages of memory that were freed to the system, where the C
// library keeps them otherwise: a walk's parsed replies may have taken a few
// hundred MB that the rest of a long run never needs again.
#pragma once

void giveBackFreedMemory();

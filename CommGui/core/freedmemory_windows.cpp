/*
 * Asks the C runtime to return unused heap memory to Windows.
 */
#include <malloc.h>

#include "freedmemory.h"

void giveBackFreedMemory() {
    _heapmin();
}

/*
 * Calls mallopt only when MALLOC_ARENA_MAX is absent; even an empty value counts as set.
 */
#include "common/MallocArenas.h"

#include <cstdlib>
#include <malloc.h>

void LimitMallocArenas()
{
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr)
        mallopt(M_ARENA_MAX, MALLOC_ARENA_LIMIT);
}

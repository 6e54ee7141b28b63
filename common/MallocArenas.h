#pragma once
// The C library's allocator gives threads arenas of their own, up to eight per core, and keeps
// what a thread freed in its arena. In a process that runs for hours and restarts its connection
// threads on every reconnect, that shows as resident memory that steps up by megabytes long after
// start-up. A small fixed number of arenas keeps the footprint flat; the worker threads reuse
// their buffers and allocate little once running, so they do not contend for them.

// Arenas of a long-running program of this system.
inline constexpr int MALLOC_ARENA_LIMIT = 2;

// Caps the allocator's arenas at MALLOC_ARENA_LIMIT, unless MALLOC_ARENA_MAX is set in the
// environment (then that holds). Call at the start of main, before any thread is started.
void LimitMallocArenas();

#pragma once
// The shortest text that reads back as the same float, character for character what
// std::to_chars(first, last, value) writes (fixed or scientific, whichever is shorter, fixed on
// a tie), several times faster: the shortest digits come from the Dragonbox algorithm, and are
// put in place in blocks of fixed width.

#include <cstddef>

// Room a float's text needs at most ("-1.17549435e-38").
inline constexpr size_t SHORTEST_FLOAT_MAX = 15;
// Bytes WriteShortestFloat may write at its pointer: the text and scratch after it.
inline constexpr size_t SHORTEST_FLOAT_ROOM = 17;

// Writes fValue at pch (room for SHORTEST_FLOAT_ROOM bytes); the end of the text.
char* WriteShortestFloat(char* pch, float fValue);

#pragma once
// The value of a field of a packed record. gtest's checks take their arguments by reference,
// and a reference to a packed (unaligned) field is undefined behaviour: pass Val(field).

template <typename T> T Val(T value)
{
    return value;
}

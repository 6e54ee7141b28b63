#pragma once
// Wire records are packed: their members may sit at unaligned addresses, and GoogleTest's
// assertions bind their arguments to references. Reading a member through ByValue hands the
// assertion a properly aligned copy.

template <class T> T ByValue(T value)
{
    return value;
}

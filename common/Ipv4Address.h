#pragma once
// The reading of a head address as a dotted IPv4 address, shared by the console and the head
// simulator so that the two never disagree on what is the local machine.

#include <string_view>

// Four decimal numbers 0 to 255 separated by dots, without leading zeros (the TCP client's
// inet_pton refuses them, where other readers would take "010" for octal 8).
bool IsDottedIpv4Address(std::string_view strAddress);
// A dotted IPv4 address inside 127.0.0.0/8 (the local machine).
bool IsLoopbackHeadAddress(std::string_view strAddress);

#pragma once
// A relay on loopback between the console's data connection of one head and the head
// simulator's data port: it passes every byte on unchanged, both ways, and times each
// acknowledgement from the moment the last byte of its packet went on to the console to the
// moment the acknowledgement came back. The load program puts one in front of each head when it
// is asked for acknowledgement times. The relay's thread is not the console's: its processor
// time is left out of the console's figure like the simulator's.

#include "tools/headsim/ListenSocket.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AckLatencyRelay
{
public:
    AckLatencyRelay() = default;
    ~AckLatencyRelay(); // stops
    AckLatencyRelay(const AckLatencyRelay&) = delete;
    AckLatencyRelay& operator=(const AckLatencyRelay&) = delete;

    // Listens on strAddress:nListenPort for the console and connects each console connection to
    // strAddress:nUpstreamPort. False with a reason when the port cannot be bound.
    bool Start(const std::string& strAddress, uint16_t nListenPort, uint16_t nUpstreamPort,
               std::string& strError);
    void Stop();

    // The acknowledgement times so far, milliseconds, in order.
    std::vector<double> GetLatenciesMs() const;

private:
    void Run(const std::stop_token& stop);
    // Passes bytes both ways between the two sockets until either closes or stop is asked.
    void Relay(int hConsole, int hHead, const std::stop_token& stop);

    std::string m_strAddress;
    uint16_t m_nUpstreamPort = 0;
    ListenSocket m_listen;
    mutable std::mutex m_mutex;
    std::vector<double> m_latenciesMs;
    std::jthread m_thread;
};

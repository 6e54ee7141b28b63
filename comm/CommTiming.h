#pragma once
// Time-outs, poll intervals and limits of the communication subsystem. The defaults are the
// values the console runs with; tests pass short ones so that a reconnect takes milliseconds.

#include "transport/TCPClient.h"

#include <cstdint>
#include <functional>

struct TimeStamp;

struct CommTiming
{
    // Receive time-out of every head socket (milliseconds): a reply must arrive whole within it
    // from its request, a data or text packet whole within it from its first byte.
    uint32_t nReceiveTimeoutMs = TCPClient::DEFAULT_RECEIVE_TIMEOUT_MS;
    // Pause between two connect calls of a channel whose Connect failed (milliseconds).
    uint32_t nConnectRetryMs = 250;

    // Connection manager: one pass per interval while a head is up, and the step of its waits
    // for a channel to come up (milliseconds).
    uint32_t nManagerPassMs = 250;

    // How long the manager of a head that was deselected waits for its STOP to go out before it
    // disconnects the head (milliseconds).
    uint32_t nDeselectStopWaitMs = 2000;

    // Control channel: sleep per pass of the control thread, the text thread's pause while its
    // link is down or no text arrived within the receive time-out (texts that follow each other
    // are read at once), and the step of its connect and disconnect waits (milliseconds).
    uint32_t nControlPassMs = 50;
    // Status poll interval (seconds).
    double dStatusPollSeconds = 0.5;
    // The status summary lines are written at second 0 or 30 of the local clock, at most once
    // per this interval (seconds), so one wall-clock second gives one set of lines.
    double dStatusLogSeconds = 9.0;

    // Data channel: the data thread's pause while its link is down or no packet arrived within
    // the receive time-out (packets that follow each other are read at once), and the step of
    // its connect and disconnect waits (milliseconds).
    uint32_t nDataPassMs = 100;
    uint32_t nDataRequestStepMs = 250;
    // The step of the manager's wait for a disconnect it asked for, on either channel
    // (milliseconds): short, since the reconnect that brings a pending stop to its head waits
    // for it.
    uint32_t nDisconnectPollMs = 5;
    // The manager's pass while a stop waits for its head (milliseconds): a lost link is then
    // noticed and the head reconnected without the full pass.
    uint32_t nStopPendingPassMs = 10;

    // Largest laser data payload accepted (bytes). A packet the scan-line record can hold is far
    // smaller (a 95014-byte scan line times the lines of one packet); a larger announced size is
    // a broken stream and must not size the payload buffer.
    uint32_t nMaxPayloadSize = 64u * 1024u * 1024u;

    // Pauses inside the TCP client (refused-connect retry, disconnect pause), and the deadline
    // of every send on a head socket (clientTiming.nSendTimeoutMs, 5 s by default): a message
    // that cannot go out within it is a lost head, exactly like a reply that does not arrive, and
    // the link is dropped and connected again.
    TCPClientTiming clientTiming{};
    // Control channel: deadline of the send of a stop or emergency stop, and of a send that a
    // stop handed over waits behind (milliseconds). A stop must reach a connected head within
    // 200 ms; a control socket that takes no bytes for this long belongs to a head that has
    // stopped reading (its buffer holds minutes of requests), so the quickest way to the head is
    // a new connection, on which the stop goes first.
    uint32_t nStopSendTimeoutMs = 50;

    // Reads the local wall clock for the status summary lines; empty: TimeStamp::SetToLocalTime.
    std::function<void(TimeStamp&)> fnLocalTime;
};

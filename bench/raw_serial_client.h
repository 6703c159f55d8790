#pragma once

// The smallest serial client there is, for the exchange benchmark's side-by-side figures: plain
// POSIX calls, no buffering layer, no event loop. One exchange is one write() of the command
// line and blocking read()s until the reply's LF.

#include <cstddef>

struct RawSerialClient {
    int fd = -1;
    char reply[256];
    std::size_t reply_size = 0;
};

// Opens the port raw (8N1, no flow control, blocking reads of at least one byte) at the rate.
// Returns 0, or -1 with errno set.
int raw_client_open(RawSerialClient* client, const char* port, int baudrate);
// Tells the board to change rate ("SYST:SER:BAUD N"), then sets the port to the new rate with
// empty buffers. Returns 0, or -1 with errno set.
int raw_client_set_rate(RawSerialClient* client, int baudrate);
// Writes the line (CR LF appended) and reads up to and including the reply's LF into
// client->reply. Returns 0, or -1 on a failed call, end of file or a reply longer than the buffer.
int raw_client_exchange(RawSerialClient* client, const char* line);
// The same exchange waiting as a client with a reply time-out must: poll() for the reply (up to
// timeout_ms), then read() what has arrived, until the LF. Returns -1 also on a time-out.
int raw_client_exchange_polled(RawSerialClient* client, const char* line, int timeout_ms);
void raw_client_close(RawSerialClient* client);

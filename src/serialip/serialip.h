// SPDX-License-Identifier: MIT
// serialip: interrupt-driven receive driver for one PC serial port.
//
// The 8250 UART and the 8259A are programmed directly; each received
// character is caught by the interrupt handler RCVINT and kept, with its
// line status error bits, in a ring that the program drains at its own pace
// through RCVBYTE or the timed wait timercv.
//
// Port index 0 is the first port (3F8h, IRQ 4, vector 0Ch, mask bit 10h,
// end-of-interrupt command 64h); any other index is the second port (2F8h,
// IRQ 3, vector 0Bh, mask bit 08h, command 63h).
#pragma once

#include <atomic>
#include <cstdint>

// One received character: the data byte low, the line status ANDed with 0Eh
// high (02h overrun, 04h parity error, 08h framing error).  FFFFh never
// occurs as a character and stands for none.
using rcv_word = std::uint16_t;
constexpr rcv_word RCV_NONE = 0xFFFF;
// A NUL with a framing error: what a line gives that falls silent in the
// middle of a character, a break or a pulled cable.
constexpr rcv_word RCV_BREAK = 0x0800;

constexpr int RCV_SLOTS = 2048;  // the ring holds RCV_SLOTS - 1 words
constexpr int TRN_SIZE = 160;

extern std::uint16_t COM_PORT;   // port index given to serlinit
extern std::uint16_t PORT_BASE;  // I/O base of the UART

// Receive ring.  Empty when RCVBUFFIN equals RCVBUFFOUT, full when advancing
// RCVBUFFIN would make it equal RCVBUFFOUT.  The handler alone moves
// RCVBUFFIN, the reader alone RCVBUFFOUT (serlinit resets both with
// interrupts off); each publishes with release and reads the other's with
// acquire, so the reader needs no lock.
extern rcv_word RCV_BUFF[RCV_SLOTS];
extern rcv_word* const RCV_BUFF_END;
extern std::atomic<rcv_word*> RCVBUFFIN;
extern std::atomic<rcv_word*> RCVBUFFOUT;

// Transmit buffer: reset by serlinit, otherwise unused.
extern std::uint8_t TRN_BUFF[TRN_SIZE];
extern std::uint8_t* const TRN_BUFF_END;
extern std::uint8_t* TRNBUFFIN;
extern std::uint8_t* TRNBUFFOUT;

// Opens port `port`: handler installed, ring emptied, 8 data bits, 2 stop
// bits, no parity, DTR, RTS and OUT2 on, received-data interrupt enabled and
// unmasked at the interrupt controller.  The rate is left as it was.
void serlinit(std::uint16_t port);

// Sets the rate of port `port` from the low byte of `code`: 8 is 19200
// bit/s (divisor 6, line format kept, serlinit not called); otherwise the
// low three bits give 110, 150, 300, 600, 1200, 2400, 4800 or 9600 bit/s
// through the BIOS, and serlinit(port) follows.
void serlbaud(std::uint16_t port, std::uint16_t code);

// Closes the port: DTR off, its interrupt masked, and its vector given back
// the handler that was there before the driver first took it.
void serldone();

// The next received word, or FFFFh when the ring is empty.
rcv_word RCVBYTE();

// The next received word, waiting up to `secs` seconds (18 ticks a second)
// for one; FFFFh when none came.  timercv(0) looks once.
rcv_word timercv(std::uint16_t secs);

// Empties the ring and waits out one quiet second.
void PURGERCV();

// Sends one byte, when the transmitter holding register is empty.
void TRNBYTE(std::uint8_t b);

// The modem control lines.
void DTR_ON();
void DTR_OFF();
void RTS_ON();
void RTS_OFF();

// The receive interrupt handler, installed by serlinit.
void RCVINT();

// Writes `value` to UART register `reg` (an offset from PORT_BASE).
void port_out(std::uint16_t reg, std::uint8_t value);

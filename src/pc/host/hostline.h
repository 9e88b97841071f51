// SPDX-License-Identifier: MIT
// The host's serial device behind a modelled serial port.
//
// The first port (3F8h) is the device named by the environment variable
// TLMMON_COM1, /dev/ttyS0 when it is not set; the second (2F8h) is
// TLMMON_COM2, /dev/ttyS1.  The device is opened without becoming the
// controlling terminal, locked for this program alone (with a UUCP lock
// file too, see uucplock.h) and put in raw mode; whatever the program
// programs into the UART (divisor, line control, DTR and RTS) is applied to
// it, and what it receives arrives at the UART as on the wire, each
// character with its line errors and no sooner than a frame after the one
// before at the rate and word format programmed, however fast the device
// hands them over; it is read off the device only while the program holds
// DTR up, and only as the wire brings it, so that what the program has not
// received is still the device's.  Its settings and modem lines are put back as they were
// found when the program ends.
//
// A device that goes away while running (a USB adapter pulled out) leaves
// the line quiet after a break (a NUL with a framing error), which cuts off
// what was on its way; when the same path is there again it is opened and
// set up as before and reception goes on.
#pragma once

namespace pc {

// Wires serial port `index` (0 or 1) to its host device.  A device that
// cannot be opened, locked or set up, that another program holds the lock
// of, or that is no line at all (see serial_open.h), ends the program with one
// message on standard error and status 1.  Connected until the program
// ends.
void connect_com(int index);

// The device path of port `index`.
const char* com_device(int index);

}  // namespace pc

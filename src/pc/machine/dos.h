// SPDX-License-Identifier: MIT
// DOS and the CPU as the program sees them: the interrupt vector table with
// DOS functions 25h (set vector) and 35h (get vector), the interrupt flag,
// and halt.
//
// Hardware interrupts are taken by a thread of their own that plays the
// CPU.  When the interrupt controller has a request for it and the
// interrupt flag is set, it clears the flag, takes the request and calls the
// handler on the request's vector; when the handler returns the flag is set
// again.  The interrupt flag is in effect a lock that the handler needs, so
// a handler never runs while the program has interrupts disabled, and never
// twice at once.  A hardware vector with no handler gets what the BIOS's
// default handler does: the level is masked and given its end of interrupt.
// After each interrupt the thread looks a few microseconds for the next
// request before it sleeps, as characters tend to come in bursts.
//
// The thread starts with the first use of anything declared here and is
// stopped and joined at exit, after a handler that is running has returned;
// a program may end with interrupts disabled.
#pragma once

namespace pc {

// An interrupt handler.  It runs with interrupts disabled throughout; it
// ends the interrupt at the controller itself.
using interrupt_handler = void (*)();

// DOS function 25h: puts `handler` on vector `intno` (0-FFh); nullptr
// leaves the vector empty.
void _dos_setvect(unsigned intno, interrupt_handler handler);

// DOS function 35h: the handler on vector `intno`.
interrupt_handler _dos_getvect(unsigned intno);

// Clears the interrupt flag: waits for a handler that is running to return,
// then holds interrupts off until _enable() on the same thread.  Clearing a
// flag that is already clear does nothing.
void _disable();

// Sets the interrupt flag again.  Does nothing on a thread that did not
// clear it, and inside a handler (handlers do not nest).
void _enable();

// Waits for the next interrupt or timer tick; returns at once when an
// interrupt was serviced since the last call.  The wait costs no CPU time.
void halt();

// --- for tests and time sources ---------------------------------------------

// Waits until every interrupt that can be taken now has been serviced and
// no handler is running.  Returns at once on a thread that holds interrupts
// off.
void settle();

// A time source that does not keep real time says it moved, so that a
// waiting halt() looks at the clock again.
void timer_moved();

}  // namespace pc

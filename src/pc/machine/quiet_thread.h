// SPDX-License-Identifier: MIT
// Threads of the machine that take no signals: a signal sent to the program
// is handled by its own (main) thread, as on the PC, where only the program
// runs handlers for them.
#pragma once

#include <csignal>
#include <pthread.h>
#include <thread>
#include <utility>

namespace pc {

template <class F>
std::thread quiet_thread(F&& f) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread t(std::forward<F>(f));  // starts with every signal held off
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return t;
}

}  // namespace pc

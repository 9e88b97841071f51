// SPDX-License-Identifier: MIT
// Running a plan: one start loop and one end loop over the table, in its
// order, and between them the pass, watched in one loop over the signals'
// pipe and the parts' ends.  The station's state is here, in one place:
// where the run is (starting, the pass, ending) and why it ends.
#pragma once

#include <string>
#include <vector>

#include "pc/host/fdio.h"
#include "tlmstation/plan.h"

namespace tlmstation {

enum class Phase { starting, pass, ending, ended };

// Why the pass ended.
enum class Why {
  none,
  key,       // tlmmon ended as a key ends it
  signal,    // INT, TERM or HUP came to the station
  source,    // the source ended (a file, standard input)
  failure,   // a part could not start or ended during the pass
};

class Supervisor {
 public:
  Supervisor(std::vector<Step> plan, Files files) : plan_(std::move(plan)), files_(std::move(files)) {}

  // Locates every part (beside our executable, then on PATH), starts them,
  // watches the pass and ends them.  Gives the station's exit status.
  int run();

  Phase phase() const { return phase_; }
  Why why() const { return why_; }
  const std::string& failure() const { return failure_; }
  // The part whose log says more about the failure, or nullptr.
  const Part* culprit() const { return culprit_ < 0 ? nullptr : &plan_[static_cast<std::size_t>(culprit_)].part; }
  int status() const { return status_; }
  bool monitored() const { return monitored_; }
  const std::vector<Step>& plan() const { return plan_; }

 private:
  void start(std::size_t i, pc::Fd* next_in);
  bool ready(Step& s);
  void watch();
  void end(std::size_t i);
  void fail(std::size_t i, const std::string& what, bool with_log = true);
  void ends(Why why);
  bool monitor_running();

  std::vector<Step> plan_;
  Files files_;
  Phase phase_ = Phase::starting;
  Why why_ = Why::none;
  std::string failure_;
  int culprit_ = -1;
  int status_ = 0;
  bool monitored_ = false;
};

}  // namespace tlmstation

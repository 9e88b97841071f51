// tlmmon: shows the telemetry of four small spacecraft while it is received.
#include "monitor.h"
#include "rdat/rdat.h"

int main(int argc, char** argv) {
  rdat();
  read_args(argc, argv);
  while (lgets(in_buf)) sort_line();
  return 0;
}

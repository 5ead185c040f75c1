// Process entry of the server binary: no options, no configuration. On Linux the server runs on the
// simulated Mac's demo desktop, which lives as long as the process.
#include "platform/sim/demo_desktop.h"
#include "server/line_server.h"

int main() {
  const auto desktop = tolka::sim::makeDemoDesktop();
  tolka::runServer();
}

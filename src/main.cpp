// Process entry of the server binary: no options, no configuration. On Linux the server runs on the
// simulated Mac's demo desktop, which lives as long as the process. The line server runs the calls it
// has checked on the Driver.
#include "actions/driver.h"
#include "platform/sim/demo_desktop.h"
#include "server/line_server.h"

int main() {
  const auto desktop = tolka::sim::makeDemoDesktop();
  tolka::Driver driver;
  tolka::runServer(driver);
}

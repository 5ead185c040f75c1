// Process entry of the server binary: no options, no configuration. On Linux the server runs on the
// simulated Mac's demo desktop, which lives as long as the process. The line server runs the calls it
// has checked on the Driver; the looks list Calc's sheets through the sheet reader.
#include "accessibility/snapshots/sheet_lister.h"
#include "actions/driver.h"
#include "calc/sheet_reader.h"
#include "platform/sim/demo_desktop.h"
#include "server/line_server.h"

int main() {
  const auto desktop = tolka::sim::makeDemoDesktop();
  tolka::installSheetLister(&tolka::sheetReader());
  tolka::Driver driver;
  tolka::runServer(driver);
}

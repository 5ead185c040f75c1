// The process-wide state of the system, put back as a fresh process has it: the main run loop's work,
// the caller's connection, the accessibility deadline, the windows that came up during actions, the
// applications whose web content was switched on, the input events' notes, the synthetic focus given to
// background windows, the focus guard in force and the agent cursor; the sheet reader forgets its
// readings and lists the walk's sheets, as the server installs it. Called while no thread serves the
// main run loop.
#pragma once

namespace tolka {

void resetProcessState();

}  // namespace tolka

// Sentences the agent reads from the server and from the accessibility calls alike.
#pragma once

namespace tolka {

inline constexpr const char* accessibilityOffMessage = "accessibility is off for this app";
inline constexpr const char* noAnswerMessage = "the app did not answer in time. Look again before retrying.";

}  // namespace tolka

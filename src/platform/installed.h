// The one backend of a platform area that is in force: installed once per process (the server's
// start-up) or per test. With none installed there is no platform to talk to, which is a fault of the
// program, so it stops with a message instead of answering on behalf of a platform that is not there.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tolka::platform {

template <typename Backend>
class Installed {
 public:
  explicit constexpr Installed(const char* what) : what_(what) {}

  Backend& get() const {
    if (backend_ == nullptr) {
      std::fprintf(stderr, "no %s installed\n", what_);
      std::abort();
    }
    return *backend_;
  }
  void install(Backend* backend) { backend_ = backend; }

 private:
  const char* what_;
  Backend* backend_ = nullptr;
};

}  // namespace tolka::platform

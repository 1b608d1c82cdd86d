#pragma once

#include <functional>
#include <utility>

namespace platform {

// Runs a function when the scope ends, however it ends (an exception
// included), unless dismissed: state put back after a step that may throw,
// a view brought up to date after an operation. The function must not throw.
class OnScopeExit {
  public:
    explicit OnScopeExit(std::function<void()> f) : f_(std::move(f)) {}
    ~OnScopeExit() {
        if (f_)
            f_();
    }
    OnScopeExit(const OnScopeExit&) = delete;
    OnScopeExit& operator=(const OnScopeExit&) = delete;
    // The step succeeded: nothing to do at the end.
    void dismiss() { f_ = nullptr; }

  private:
    std::function<void()> f_;
};

} // namespace platform

#pragma once
// Ctrl-C during an engine run. Python's own SIGINT handler only flags the
// signal for the interpreter, which cannot act while the engine holds the
// thread, so for the length of a run the main thread chains a handler of
// its own in front: it sets a cancel token the engines poll, and the run
// ends as KeyboardInterrupt once it returns.
#include <optional>

#include "core/cancel.hpp"
#include "python/pyutil.hpp"

namespace kavrendil::python {

class InterruptScope {
 public:
  // Needs the interpreter lock. Active only on the main thread while
  // SIGINT raises KeyboardInterrupt (a program that handles SIGINT itself
  // keeps its own behaviour).
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // Whether SIGINT arrived during the scope.
  bool fired() const;
  // The KeyboardInterrupt (or whatever the program's handler raised) to
  // return in place of the run's result. Needs the interpreter lock.
  PyErr interrupted();

 private:
  bool active_ = false;
  std::optional<core::CancelToken> token_;
  std::optional<PyErr> early_;  // raised before the scope began watching
};

// The run's result, or the interrupt when SIGINT arrived during it: an
// interrupted run may have ended early with a partial or refused answer.
template <class T>
PyResult<T> unless_interrupted(InterruptScope& scope, PyResult<T> run) {
  if (scope.fired()) return std::unexpected(scope.interrupted());
  return run;
}

// Runs `work` (an engine run or a load, which touches no Python object)
// without the interpreter lock and under Ctrl-C: its result, or the
// interrupt. Needs the interpreter lock.
template <class F>
auto interruptible(F&& work) -> decltype(work()) {
  InterruptScope interrupt;
  auto run = [&] {
    WithoutGil nogil;
    return work();
  }();
  return unless_interrupted(interrupt, std::move(run));
}

}  // namespace kavrendil::python

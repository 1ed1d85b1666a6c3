#include "python/interrupt.hpp"

#include <atomic>
#include <csignal>
#include <memory>

namespace kavrendil::python {

namespace {

// Only the main thread installs, one scope at a time (its calls do not nest),
// so these are written before the handler goes in and read by it alone.
struct sigaction g_previous {};
std::atomic<std::atomic<bool>*> g_flag{nullptr};
// The last scope's flag stays alive until the next scope: a handler already
// running on another thread when a scope ends still writes to live memory.
std::shared_ptr<std::atomic<bool>> g_kept;

void on_sigint(int sig, siginfo_t* info, void* context) {
  if (std::atomic<bool>* flag = g_flag.load(std::memory_order_acquire)) flag->store(true, std::memory_order_release);
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != nullptr) {
    g_previous.sa_handler(sig);
  }
}

// SIGINT reaches Python code on the main thread only, and means
// KeyboardInterrupt only under the standard handler.
bool on_main_thread_with_default_handler() {
  auto threading = import_module("threading");
  auto signal = import_module("signal");
  if (!threading || !signal) {
    PyErr_Clear();
    return false;
  }
  Ref current = Ref::steal(PyObject_CallMethod(threading->get(), "current_thread", nullptr));
  Ref main = Ref::steal(PyObject_CallMethod(threading->get(), "main_thread", nullptr));
  Ref sigint = Ref::steal(PyObject_GetAttrString(signal->get(), "SIGINT"));
  Ref handler = sigint ? Ref::steal(PyObject_CallMethod(signal->get(), "getsignal", "O", sigint.get())) : Ref();
  Ref standard = Ref::steal(PyObject_GetAttrString(signal->get(), "default_int_handler"));
  const bool yes = current && main && handler && standard && current.get() == main.get() &&
                   handler.get() == standard.get();
  if (!yes) PyErr_Clear();
  return yes;
}

}  // namespace

InterruptScope::InterruptScope() {
  if (core::current_cancel() || !on_main_thread_with_default_handler()) return;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  struct sigaction ours {};
  ours.sa_sigaction = on_sigint;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  g_kept = flag;
  g_flag.store(flag.get(), std::memory_order_release);
  if (sigaction(SIGINT, &ours, &g_previous) != 0) {
    g_flag.store(nullptr, std::memory_order_release);
    return;
  }
  active_ = true;
  token_.emplace(flag);
  core::set_current_cancel(*token_);
  // A Ctrl-C between the call's start and here reached Python's handler
  // alone: it is this call's interrupt all the same.
  if (PyErr_CheckSignals() != 0) {
    early_.emplace(PyErr::fetch());
    token_->cancel();
  }
}

InterruptScope::~InterruptScope() {
  if (!active_) return;
  sigaction(SIGINT, &g_previous, nullptr);
  g_flag.store(nullptr, std::memory_order_release);
  core::set_current_cancel(std::nullopt);
}

bool InterruptScope::fired() const { return token_ && token_->is_set(); }

PyErr InterruptScope::interrupted() {
  if (early_) {
    PyErr e = std::move(*early_);
    early_.reset();
    return e;
  }
  // Python's handler flagged the signal too: running it raises the
  // KeyboardInterrupt here rather than after the call returns.
  if (PyErr_CheckSignals() != 0) return PyErr::fetch();
  PyErr_SetNone(PyExc_KeyboardInterrupt);
  return PyErr::fetch();
}

}  // namespace kavrendil::python

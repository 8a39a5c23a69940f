/*
 * Runs the launcher's forms with no display. run() loops on the window thread: it drains the
 * desktop's queue, fires the due timers of the shown forms, then sleeps on wakeup_ until the next
 * timer is due or wake() reports queued work. forms_ holds the shown forms, whose timers fire.
 * Dialogs never wait for a person: they are logged and answered at once.
 */
#include "launcher/ui/daemon/daemon_backend.h"

#include <algorithm>

namespace ui {

DaemonBackend::DaemonBackend(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

void DaemonBackend::show(Form& form) {
  if (std::find(forms_.begin(), forms_.end(), &form) == forms_.end()) forms_.push_back(&form);
}

void DaemonBackend::hide(Form& form) {
  // A hidden window may be destroyed by its opener.
  std::erase(forms_, &form);
  timers_.forget(form);
}

void DaemonBackend::runModal(Form& form) {
  log_("无人值守运行，窗口未打开：" + form.caption);
  // Closing at once runs FormClose and hide, so showModal returns straight away, as if the window
  // had been cancelled.
  desktop_->close(form);
}

void DaemonBackend::wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  wakeup_.notify_all();
}

void DaemonBackend::run(Form& main) {
  show(main);
  for (;;) {
    desktop_->drain();
    if (main.closed) return;
    timers_.fireDue(forms_, TimerSchedule::Clock::now());
    if (main.closed) continue;  // drained once more before leaving
    std::unique_lock lock(mutex_);
    const auto next = timers_.next();
    // woken_ is read and reset under the same lock wake() takes, so a wake() that comes between
    // drain and the wait is not lost.
    if (!woken_) {
      // With no timer scheduled, next is time_point::max and only a wake() ends the wait.
      if (next == TimerSchedule::Clock::time_point::max()) {
        wakeup_.wait(lock, [this] { return woken_; });
      } else {
        wakeup_.wait_until(lock, next, [this] { return woken_; });
      }
    }
    woken_ = false;
  }
}

Answer DaemonBackend::messageBox(const std::string& caption, const std::string& text, Icon,
                                 Buttons buttons) {
  log_(caption + "：" + text);
  return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::No : Answer::Ok;
}

std::optional<std::string> DaemonBackend::openFile(const std::string&, const std::string&,
                                                   const std::string&) {
  return std::nullopt;
}

std::optional<std::string> DaemonBackend::saveFile(const std::string&, const std::string&,
                                                   const std::string&) {
  return std::nullopt;
}

}  // namespace ui

// The forms without a display and without anyone at them, for the launcher
// run as a service: the loop runs the queued tasks and the timers in real
// time. A message box goes to the log and takes its default answer (OK, or
// No to a question), a file dialog is cancelled, and a modal window, which
// nobody could answer, closes as soon as it opens, as if cancelled.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/ui/desktop.h"
#include "launcher/ui/timer_schedule.h"

namespace ui {

class DaemonBackend final : public Backend, private Dialogs {
 public:
  // `log` gets the texts nobody sees: message boxes and unopened windows.
  explicit DaemonBackend(std::function<void(const std::string& text)> log);

  void attach(Desktop& desktop) { desktop_ = &desktop; }

  void show(Form& form) override;
  void runModal(Form& form) override;
  void hide(Form& form) override;
  void run(Form& main) override;
  void wake() override;
  Dialogs& dialogs() override { return *this; }

 private:
  Answer messageBox(const std::string& caption, const std::string& text, Icon icon,
                    Buttons buttons) override;
  std::optional<std::string> openFile(const std::string& filter, const std::string& folder,
                                      const std::string& file) override;
  std::optional<std::string> saveFile(const std::string& filter, const std::string& folder,
                                      const std::string& file) override;

  std::function<void(const std::string&)> log_;
  Desktop* desktop_ = nullptr;
  std::vector<Form*> forms_;
  TimerSchedule timers_;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool woken_ = false;
};

}  // namespace ui

/*
 * Keeps a next-due time for each live timer and fires the due handlers when the pump asks.
 * fireDue() first collects the enabled timers of visible, unclosed forms and gives each newly seen
 * one a due time one interval ahead. It then drops entries that are no longer live and fires the
 * due ones, re-arming each. next() gives the pump its wake-up time.
 */
#include "launcher/ui/timer_schedule.h"

#include <algorithm>

namespace ui {

void TimerSchedule::fireDue(const std::vector<Form*>& forms, Clock::time_point now) {
  std::vector<Timer*> live;
  for (Form* form : forms) {
    if (!form->visible || form->closed) continue;
    for (const auto& timer : form->timers()) {
      if (!timer->enabled) continue;
      live.push_back(timer.get());
      due_.try_emplace(timer.get(), now + std::chrono::milliseconds(timer->interval));
    }
  }
  std::erase_if(due_, [&live](const auto& entry) {
    return std::find(live.begin(), live.end(), entry.first) == live.end();
  });
  for (Timer* timer : live) {
    auto found = due_.find(timer);
    if (found == due_.end() || found->second > now) continue;
    // Re-armed from now rather than from the old due time, so a late turn skips missed ticks
    // instead of firing them in a burst.
    found->second = now + std::chrono::milliseconds(timer->interval);
    if (timer->onTimer) timer->onTimer();
  }
}

TimerSchedule::Clock::time_point TimerSchedule::next() const {
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [timer, when] : due_) next = std::min(next, when);
  return next;
}

void TimerSchedule::forget(const Form& form) {
  for (const auto& timer : form.timers()) due_.erase(timer.get());
}

}  // namespace ui

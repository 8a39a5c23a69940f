// When the forms' timers are due, for a backend that runs them itself: a
// timer counts from the moment it is first seen enabled on a shown window,
// and is forgotten when it is disabled or its window hides. Window thread only.
#pragma once

#include <chrono>
#include <map>
#include <vector>

#include "launcher/ui/forms.h"

namespace ui {

class TimerSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // Runs the handlers of the enabled timers of `forms` that are due at `now`.
  void fireDue(const std::vector<Form*>& forms, Clock::time_point now);
  // The earliest time a known timer is due; time_point::max() for none.
  Clock::time_point next() const;
  // Forgets the timers of a form that is about to go.
  void forget(const Form& form);

 private:
  std::map<Timer*, Clock::time_point> due_;
};

}  // namespace ui

// The window thread's queue and the forms' lifecycle.
#include "launcher/ui/desktop.h"

namespace ui {

// Lower-case names; Icon::None and any unlisted value give "none", and buttonsName and answerName
// fall back to "ok" the same way.
const char* iconName(Icon icon) {
  switch (icon) {
    case Icon::Information:
      return "information";
    case Icon::Warning:
      return "warning";
    case Icon::Error:
      return "error";
    case Icon::Question:
      return "question";
    case Icon::None:
      break;
  }
  return "none";
}

const char* buttonsName(Buttons buttons) {
  switch (buttons) {
    case Buttons::OkCancel:
      return "okcancel";
    case Buttons::YesNo:
      return "yesno";
    case Buttons::YesNoCancel:
      return "yesnocancel";
    case Buttons::Ok:
      break;
  }
  return "ok";
}

const char* answerName(Answer answer) {
  switch (answer) {
    case Answer::Cancel:
      return "cancel";
    case Answer::Yes:
      return "yes";
    case Answer::No:
      return "no";
    case Answer::Ok:
      break;
  }
  return "ok";
}

Desktop::Desktop(Backend& backend) : backend_(backend), windowThread_(std::this_thread::get_id()) {}

// Does not wait for the task. After shutDown the task is dropped silently, and wake() is called
// after the lock is released.
void Desktop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (shutDown_) return;
    tasks_.push_back({std::move(task), nullptr});
  }
  backend_.wake();
}

bool Desktop::send(std::function<void()> task) {
  if (onWindowThread()) {
    task();
    return true;
  }
  // From another thread the caller blocks in queue() until the window thread has run the task or
  // the desktop shuts down.
  return queue(tasks_, std::move(task));
}

bool Desktop::sendInput(std::function<void()> task) {
  // On the window thread itself there is no loop to come back to.
  if (onWindowThread()) return false;
  return queue(inputs_, std::move(task));
}

// done lives on the sender's stack and runOne sets it. The lock is dropped around wake() and
// retaken before waiting. The result is false when shutDown released the wait instead of the task
// finishing.
bool Desktop::queue(std::deque<Task>& queue, std::function<void()> task) {
  bool done = false;
  std::unique_lock lock(mutex_);
  if (shutDown_) return false;
  queue.push_back({std::move(task), &done});
  lock.unlock();
  backend_.wake();
  lock.lock();
  doneCondition_.wait(lock, [&] { return done || shutDown_; });
  return done;
}

void Desktop::postMessage(Form& form, int message, long wparam, std::string text) {
  post([&form, message, wparam, text = std::move(text)] { form.onMessage(message, wparam, text); });
}

// The task is taken under the lock but run without it, because a task that posts or sends would
// otherwise try to lock mutex_ a second time.
bool Desktop::runOne(std::deque<Task>& queue) {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (queue.empty()) return false;
    task = std::move(queue.front());
    queue.pop_front();
  }
  try {
    task.run();
  } catch (...) {
    // A task's failure is its own; the sender still goes on.
  }
  if (task.done != nullptr) {
    std::lock_guard lock(mutex_);
    // Once shut down, the sender may have returned already: its flag is gone.
    if (!shutDown_) *task.done = true;
    doneCondition_.notify_all();
  }
  return true;
}

// Ordinary tasks always go first; an input runs only when tasks_ is empty and waiting_ is 0, and
// tasks_ is checked again after each input. For example, two tasks and one input with waiting_ 0
// give 3; with waiting_ 1 they give 2 and the input stays queued.
int Desktop::drain() {
  int ran = 0;
  for (;;) {
    if (runOne(tasks_)) {
      ++ran;
    } else if (waiting_ == 0 && runOne(inputs_)) {
      ++ran;
    } else {
      return ran;
    }
  }
}

void Desktop::processPendingEvents() {
  // Raising waiting_ keeps the drain below from running inputs; nested calls keep counting up.
  ++waiting_;
  drain();
  backend_.processPendingEvents();
  endWait();
}

// Only the outermost wait, the one that brings waiting_ back to 0, looks at inputs_.
void Desktop::endWait() {
  if (--waiting_ > 0) return;
  bool held;
  {
    std::lock_guard lock(mutex_);
    held = !inputs_.empty();
  }
  // Input held back during the wait runs once the loop has it again.
  if (held) backend_.wake();
}

// Overrides nest: each one saves the one before it and its destructor puts that one back.
Desktop::DialogsOverride::DialogsOverride(Desktop& desktop, Dialogs& dialogs)
    : desktop_(desktop), previous_(desktop.dialogsOverride_) {
  desktop.dialogsOverride_ = &dialogs;
}

Desktop::DialogsOverride::~DialogsOverride() { desktop_.dialogsOverride_ = previous_; }

Dialogs& Desktop::GuardedDialogs::target() {
  return desktop_.dialogsOverride_ != nullptr ? *desktop_.dialogsOverride_
                                              : desktop_.backend_.dialogs();
}

// Counts an open dialog as a wait of the window thread.
struct Desktop::Waiting {
  explicit Waiting(Desktop& desktop) : desktop_(desktop) { ++desktop_.waiting_; }
  ~Waiting() { desktop_.endWait(); }
  Desktop& desktop_;
};

Answer Desktop::GuardedDialogs::messageBox(const std::string& caption, const std::string& text,
                                           Icon icon, Buttons buttons) {
  Waiting waiting(desktop_);
  return target().messageBox(caption, text, icon, buttons);
}

std::optional<std::string> Desktop::GuardedDialogs::openFile(const std::string& filter,
                                                             const std::string& folder,
                                                             const std::string& file) {
  Waiting waiting(desktop_);
  return target().openFile(filter, folder, file);
}

std::optional<std::string> Desktop::GuardedDialogs::saveFile(const std::string& filter,
                                                             const std::string& folder,
                                                             const std::string& file) {
  Waiting waiting(desktop_);
  return target().saveFile(filter, folder, file);
}

void Desktop::show(Form& form) {
  form.closed = false;  // a form shown again must be closable again
  form.visible = true;
  backend_.show(form);
}

void Desktop::showModal(Form& form) {
  form.closed = false;
  form.visible = true;
  backend_.runModal(form);
}

// A second close does nothing, and FormClose runs before the form is marked closed and hidden.
void Desktop::close(Form& form) {
  if (form.closed) return;
  form.FormClose();
  form.closed = true;
  form.visible = false;
  backend_.hide(form);
}

// Clearing both queues and notifying lets every sender blocked in queue() return false; posts and
// sends made afterwards are dropped.
void Desktop::shutDown() {
  std::lock_guard lock(mutex_);
  shutDown_ = true;
  tasks_.clear();
  inputs_.clear();
  doneCondition_.notify_all();
}

}  // namespace ui

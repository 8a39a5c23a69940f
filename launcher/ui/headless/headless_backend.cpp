// The headless window system: a reader thread hands request lines to the
// window thread, which answers them between queued tasks; modal windows run
// the same loop nested, so requests that drive them are answered inside.
#include "launcher/ui/headless/headless_backend.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/gbk.h"

namespace ui {
namespace {

// Keys keep the order they are written in.
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Converts window text to UTF-8 for a JSON line. When the GBK text does not convert, each byte at
// or above 0x80 becomes '?' and ASCII bytes stay as they are, so a dump or event never fails on
// bad text. For example, 'a' followed by a lone high byte gives "a?".
std::string utf8(const std::string& gbk) {
  if (auto text = platform::gbkToUtf8(gbk)) return *text;
  std::string printable;
  for (unsigned char c : gbk) printable += c < 0x80 ? static_cast<char>(c) : '?';
  return printable;
}

// Converts text that a request brings in. Unlike utf8(), it does not fall back to another form:
// text that cannot become GBK fails the whole request, and the text appears in the error.
std::string gbk(const std::string& utf8Text) {
  auto text = platform::utf8ToGbk(utf8Text);
  if (!text) throw RequestError("text is not GBK: " + utf8Text);
  return *text;
}

// Each entry goes through utf8(), so the array always has as many strings as there are lines or
// items.
json linesOf(const std::vector<std::string>& lines) {
  json out = json::array();
  for (const std::string& line : lines) out.push_back(utf8(line));
  return out;
}

// Writes one control as an object with its keys in a fixed order. The text goes under "caption"
// for controls that have one and under "text" otherwise. The keys lines, items and itemIndex
// appear only for the kinds that use them, and only the left edge of the bounds is reported.
json dumpControl(const Control& c) {
  json out;
  out["kind"] = kindName(c.kind());
  out[c.hasCaption() ? "caption" : "text"] = utf8(c.text());
  out["visible"] = c.visible;
  out["enabled"] = c.enabled;
  out["tag"] = c.tag;
  out["left"] = c.bounds.left;
  out["checked"] = c.checked;
  if (c.kind() == Kind::Memo || c.kind() == Kind::MultiEdit) out["lines"] = linesOf(c.lines);
  if (c.kind() == Kind::ComboBox || c.kind() == Kind::StatusBar || c.kind() == Kind::TabBar)
    out["items"] = linesOf(c.items);
  if (c.kind() == Kind::TabBar) out["itemIndex"] = c.itemIndex;
  out["color"] = c.color;
  out["background"] = c.background;
  return out;
}

// Returns a reference into `request`, so the result is valid only as long as that json object
// lives. A field that is missing or not a string throws, and handle() turns that into a failed
// reply.
const std::string& field(const json& request, const char* name) {
  if (!request.contains(name) || !request[name].is_string()) {
    throw RequestError(std::string("request needs a text field \"") + name + "\"");
  }
  return request[name].get_ref<const std::string&>();
}

// Accepts only JSON integers: 5 passes, while 5.0 or "5" throw. Callers narrow the result to int
// or long where they need it.
long long number(const json& request, const char* name) {
  if (!request.contains(name) || !request[name].is_number_integer()) {
    throw RequestError(std::string("request needs a whole number \"") + name + "\"");
  }
  return request[name].get<long long>();
}

}  // namespace

// Starts a detached reader thread that captures the shared Input rather than this, so it may
// outlive the backend while blocked in getline. `in` is captured by reference and has to outlive
// that thread.
HeadlessBackend::HeadlessBackend(std::istream& in, std::ostream& out)
    : out_(out), input_(std::make_shared<Input>()) {
  std::thread([input = input_, &in] {
    for (std::string line; std::getline(in, line);) {
      // Lines holding only spaces, tabs or a carriage return are dropped. Every queued request is
      // therefore non-empty, which pump() relies on to tell a taken request from none.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      std::lock_guard lock(input->mutex);
      input->requests.push_back(line);
      input->wakeup.notify_all();
    }
    // End of input is set under the lock and announced, so a pump that waits for requests wakes up
    // and begins closing windows.
    std::lock_guard lock(input->mutex);
    input->ended = true;
    input->wakeup.notify_all();
  }).detach();
}

HeadlessBackend::~HeadlessBackend() = default;

// Lines from different threads never interleave because of outputMutex_. The flush makes each line
// reach a script at once rather than sitting in a buffer.
void HeadlessBackend::emitEvent(const std::string& line) {
  std::lock_guard lock(outputMutex_);
  out_ << line << '\n' << std::flush;
}

// Sets a flag as well as notifying, so a wake that comes before pump() starts waiting is not lost.
// pump() checks `woken` before it waits and clears it afterwards.
void HeadlessBackend::wake() {
  std::lock_guard lock(input_->mutex);
  input_->woken = true;
  input_->wakeup.notify_all();
}

void HeadlessBackend::progress(const std::string& what, long long done, long long total) {
  emitEvent(json{{"event", "progress"}, {"what", what}, {"done", done}, {"total", total}}.dump());
}

// Adds a form only once, and a form shown again keeps its first place. This matters because pump()
// closes forms from the back of this list when input ends.
void HeadlessBackend::register_(Form& form) {
  for (Form* known : forms_)
    if (known == &form) return;
  forms_.push_back(&form);
}

// The first registered form whose instance name or class name matches wins. With two forms of one
// class, the class name reaches the one registered earlier.
Form& HeadlessBackend::window(const std::string& name) {
  for (Form* form : forms_)
    if (form->name() == name || form->className() == name) return *form;
  throw RequestError("no window " + name);
}

void HeadlessBackend::show(Form& form) {
  register_(form);
  emitEvent(json{{"event", "show"}, {"window", form.name()}, {"modal", false}}.dump());
}

void HeadlessBackend::hide(Form& form) {
  emitEvent(json{{"event", "hide"}, {"window", form.name()}}.dump());
}

// Answers requests but not timers in a nested loop until this form closes. Requests that drive the
// modal window are therefore handled inside this call, and the caller continues only after the
// close.
void HeadlessBackend::runModal(Form& form) {
  register_(form);
  emitEvent(json{{"event", "show"}, {"window", form.name()}, {"modal", true}}.dump());
  pump([&form] { return form.closed; }, true, false, Clock::time_point::max());
  // A modal window may be destroyed by its opener once it has closed.
  std::erase(forms_, &form);
  timers_.forget(form);
}

// attach() has to have been called before this, since pump() uses desktop_ without a check.
void HeadlessBackend::run(Form& main) {
  register_(main);
  pump([&main] { return main.closed; }, true, false, Clock::time_point::max());
}

void HeadlessBackend::pump(const std::function<bool()>& done, bool requests, bool timers,
                           Clock::time_point deadline) {
  for (;;) {
    // Queued tasks run first on every turn, so a request sees the state they leave, and done()
    // sees closes they caused.
    desktop_->drain();
    if (done()) return;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return;
    // Timers run only in a pump asked for them, which is the one a "wait" request starts.
    if (timers) timers_.fireDue(forms_, now);

    std::string request;
    bool ended = false;
    {
      std::unique_lock lock(input_->mutex);
      // Sleeps only when nothing is pending: no wake, and, when requests are taken, no queued line
      // and no end of input. The sleep ends at the deadline or at the next due timer, whichever
      // comes first. With neither, it waits without limit for a notify.
      if (!input_->woken && !(requests && (!input_->requests.empty() || input_->ended))) {
        const Clock::time_point until = std::min(deadline, timers ? timers_.next() : deadline);
        if (until == Clock::time_point::max()) {
          input_->wakeup.wait(lock);
        } else {
          input_->wakeup.wait_until(lock, until);
        }
      }
      // The flag only keeps the loop from sleeping and carries no work, so clearing it after any
      // wake-up loses nothing.
      input_->woken = false;
      if (requests && !input_->requests.empty()) {
        request = std::move(input_->requests.front());
        input_->requests.pop_front();
      } else if (requests) {
        // End of input counts only once the queue is empty, so every request is handled before
        // windows start closing.
        ended = input_->ended;
      }
    }
    if (!request.empty()) {
      handle(request);
    } else if (ended) {
      // No more requests: the innermost open window closes as by the user,
      // then the next one out, until the main window has closed.
      for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
        if (!(*it)->closed && (*it)->visible) {
          desktop_->close(**it);
          break;
        }
      }
      // Closes one window per turn. If the main window is still open after draining, the loop
      // comes round and closes the next visible one. Example: with main and a modal open, the
      // modal closes first, its nested pump returns, runModal forgets it, and the outer pump then
      // closes main.
      if (!done()) desktop_->drain();
      if (done()) return;
    }
  }
}

void HeadlessBackend::handle(const std::string& line) {
  json reply;
  json request;
  try {
    // A line that is not JSON, or JSON that is not an object, gets a reply without "id", because
    // none could be read.
    request = json::parse(line);
    if (!request.is_object()) throw RequestError("a request is a JSON object");
  } catch (const std::exception& error) {
    emitEvent(json{{"ok", false}, {"error", error.what()}}.dump(-1, ' ', false,
                                                                json::error_handler_t::replace));
    return;
  }
  // Any JSON value is echoed as the id, so a script can match replies to its requests.
  if (request.contains("id")) reply["id"] = request["id"];
  try {
    const std::string& op = field(request, "op");
    if (op == "answer") {
      // Queues a reply that the next message box or file dialog takes, first in, first out.
      answers_.push_back(field(request, "reply"));
    } else if (op == "wait") {
      const auto until = Clock::now() + std::chrono::milliseconds(number(request, "ms"));
      // Runs tasks and due timers, but no further requests, until `ms` have passed, and only then
      // replies. A negative or zero ms gives a deadline already past, so the tasks are drained
      // once and the loop returns.
      pump([] { return false; }, false, true, until);
    } else {
      Form& form = window(field(request, "window"));
      if (op == "dump") {
        json controls = json::object();
        // Controls are keyed by name. If two share a name, the key keeps its first position but
        // holds the values of the later one.
        for (const auto& control : form.controls())
          controls[control->name()] = dumpControl(*control);
        reply["window"] = {{"name", form.name()},
                           {"caption", utf8(form.caption)},
                           {"visible", form.visible},
                           {"focus", form.focus},
                           {"controls", controls}};
      } else if (op == "timer") {
        Timer* timer = form.findTimer(field(request, "name"));
        if (timer == nullptr) throw RequestError("no timer " + field(request, "name"));
        // Calls the handler directly, even for a disabled timer or a hidden window, and leaves the
        // schedule untouched.
        if (timer->onTimer) timer->onTimer();
      } else if (op == "post") {
        // The text is converted before anything is posted, so text that cannot become GBK fails
        // the request with no message sent. Without "text", an empty string goes.
        const std::string text = request.contains("text") ? gbk(field(request, "text")) : "";
        desktop_->postMessage(form, static_cast<int>(number(request, "message")),
                              static_cast<long>(number(request, "wparam")), text);
      } else if (op == "close") {
        desktop_->close(form);
      } else {
        Control* control = form.find(field(request, "control"));
        if (control == nullptr) throw RequestError("no control " + field(request, "control"));
        // Hover works on hidden or disabled controls too. Every op after it needs a visible,
        // enabled control.
        if (op == "hover") {
          if (control->onEnter) control->onEnter();
        } else {
          if (!control->visible || !control->enabled) {
            throw RequestError("control " + control->name() + " is hidden or disabled");
          }
          if (op == "click") {
            // Sets the state as a native click would before onClick runs: a check box flips and a
            // radio button becomes checked.
            if (control->kind() == Kind::CheckBox) control->checked = !control->checked;
            if (control->kind() == Kind::RadioButton) control->checked = true;
            if (control->onClick) control->onClick();
          } else if (op == "set") {
            control->setText(gbk(field(request, "text")));
            if (control->onChange) control->onChange();
          } else if (op == "check") {
            if (!request.contains("checked") || !request["checked"].is_boolean()) {
              throw RequestError("request needs \"checked\": true or false");
            }
            const bool checked = request["checked"].get<bool>();
            const bool changed = control->checked != checked;
            control->checked = checked;
            // onClick runs only when the state really changes, so checking a box that is already
            // checked only produces the reply.
            if (changed && control->onClick) control->onClick();
          } else if (op == "key") {
            if (control->onKey) control->onKey(static_cast<int>(number(request, "key")));
          } else {
            throw RequestError("unknown op " + op);
          }
        }
      }
    }
    // Reached only when nothing threw. An exception from a control's handler also lands in the
    // catch and becomes an error reply.
    reply["ok"] = true;
  } catch (const std::exception& error) {
    reply["ok"] = false;
    reply["error"] = error.what();
  }
  // "ok" first, then what the request asked for.
  json ordered;
  // The reply is rebuilt because ordered_json keeps insertion order, and "id" was inserted before
  // "ok".
  ordered["ok"] = reply["ok"];
  if (reply.contains("id")) ordered["id"] = reply["id"];
  for (auto& [key, value] : reply.items())
    if (key != "ok" && key != "id") ordered[key] = value;
  emitEvent(ordered.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Returns an empty string when nothing is queued, and each dialog treats that as its default
// choice.
std::string HeadlessBackend::takeAnswer() {
  if (answers_.empty()) return std::string();
  std::string answer = answers_.front();
  answers_.pop_front();
  return answer;
}

Answer HeadlessBackend::messageBox(const std::string& caption, const std::string& text, Icon icon,
                                   Buttons buttons) {
  const std::string queued = takeAnswer();
  // The default is No for a Yes/No box and Ok for any other. A queued word applies only if the box
  // has that button. For example, "cancel" on an Ok-only box is used up, yet the box answers Ok.
  Answer answer = buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
  const bool hasYes = buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel;
  const bool hasCancel = buttons == Buttons::OkCancel || buttons == Buttons::YesNoCancel;
  if (queued == "yes" && hasYes) answer = Answer::Yes;
  if (queued == "no" && hasYes) answer = Answer::No;
  if (queued == "cancel" && hasCancel) answer = Answer::Cancel;
  if (queued == "ok" && !hasYes) answer = Answer::Ok;
  emitEvent(json{{"event", "message"},
                 {"caption", utf8(caption)},
                 {"text", utf8(text)},
                 {"icon", iconName(icon)},
                 {"buttons", buttonsName(buttons)},
                 {"answer", answerName(answer)}}
                .dump(-1, ' ', false, json::error_handler_t::replace));
  return answer;
}

std::optional<std::string> HeadlessBackend::fileDialog(const char* kind, const std::string& folder,
                                                       const std::string& file) {
  const std::string queued = takeAnswer();
  // Any queued text other than the four button words counts as a chosen path. "ok" accepts the
  // proposed file; anything else, including nothing queued, cancels.
  const bool chosen =
      !queued.empty() && queued != "cancel" && queued != "ok" && queued != "yes" && queued != "no";
  std::optional<std::string> path;
  // For "ok", folder "a/" with file "b" gives "a/b", folder "a" also gives "a/b", and an empty
  // folder gives "b". With no proposed file, "ok" cancels.
  if (chosen) {
    // A path that will not convert to GBK leaves the dialog cancelled instead of failing.
    if (auto converted = platform::utf8ToGbk(queued)) path = *converted;
  } else if (queued == "ok" && !file.empty()) {
    // The proposed folder and file, as they stand.
    path = folder.empty() || folder.ends_with('/') ? folder + file : folder + "/" + file;
  }
  // The event carries the outcome, with null for a cancel, so a script sees every dialog even when
  // it queued no answer.
  emitEvent(json{{"event", "dialog"},
                 {"kind", kind},
                 {"folder", utf8(folder)},
                 {"file", utf8(file)},
                 {"answer", path ? json(utf8(*path)) : json(nullptr)}}
                .dump(-1, ' ', false, json::error_handler_t::replace));
  return path;
}

// The filter is not used; only folder and file reach the dialog event.
std::optional<std::string> HeadlessBackend::openFile(const std::string&, const std::string& folder,
                                                     const std::string& file) {
  return fileDialog("open", folder, file);
}

std::optional<std::string> HeadlessBackend::saveFile(const std::string&, const std::string& folder,
                                                     const std::string& file) {
  return fileDialog("save", folder, file);
}

namespace {

// The event is written before the program is started, so it comes ahead of anything the program
// itself causes.
void reportProcess(HeadlessBackend& backend, const std::vector<std::string>& argv) {
  nlohmann::ordered_json args = nlohmann::ordered_json::array();
  for (const std::string& arg : argv) args.push_back(utf8(arg));
  backend.emitEvent(nlohmann::ordered_json{{"event", "process"}, {"argv", args}}.dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

// Like each override below, this reports first and then hands the call to the wrapper unchanged,
// so results and errors are those of the wrapped processes.
bool HeadlessProcesses::startDetached(const std::vector<std::string>& argv, std::string* error,
                                      const std::string& workingDir) {
  reportProcess(backend_, argv);
  return ProcessesWrapper::startDetached(argv, error, workingDir);
}

bool HeadlessProcesses::runAndWait(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::string& inputFile, int* status, std::string* error) {
  reportProcess(backend_, argv);
  return ProcessesWrapper::runAndWait(argv, environment, inputFile, status, error);
}

std::unique_ptr<platform::CapturedChild> HeadlessProcesses::startCaptured(
    const std::vector<std::string>& argv, const platform::Environment& environment,
    std::string* error) {
  reportProcess(backend_, argv);
  return ProcessesWrapper::startCaptured(argv, environment, error);
}

std::unique_ptr<platform::CapturedChild> HeadlessProcesses::startFeeding(
    const std::vector<std::string>& argv, const platform::Environment& environment,
    std::string* error) {
  reportProcess(backend_, argv);
  return ProcessesWrapper::startFeeding(argv, environment, error);
}

std::unique_ptr<platform::CapturedChild> HeadlessProcesses::startReading(
    const std::vector<std::string>& argv, const platform::Environment& environment,
    std::string* error) {
  reportProcess(backend_, argv);
  return ProcessesWrapper::startReading(argv, environment, error);
}

int HeadlessProcesses::startDaemon(const std::vector<std::string>& argv,
                                   const platform::Environment& environment,
                                   const std::string& logFile, std::string* error) {
  reportProcess(backend_, argv);
  return ProcessesWrapper::startDaemon(argv, environment, logFile, error);
}

}  // namespace ui

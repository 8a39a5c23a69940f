// What other programs of the folder's owner may ask of the running launcher
// through its local socket (main --ctl ...): the operations a person starts
// from the toolbar and the service buttons, each run as that click would run
// (never in the middle of another operation), with its dialogs answered for
// it: a file dialog takes the proposed file, a confirmation is given. A reply
// tells whether the operation worked and what it said on the way: the lines
// it added to Memo1 (and, for a restore, to the restore window) and its
// message boxes, in order.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "launcher/core/app.h"

namespace launcher {

class TFMain;

// The request line that carries an operation and its arguments.
std::string ControlRequest(const std::vector<std::string>& operation);

class TRemoteControl {
 public:
  TRemoteControl(App& app, TFMain& main) : app_(app), main_(main) {}

  // Whether the request line is one of ours.
  static bool Accepts(const std::string& request);
  // The reply line (JSON, texts in UTF-8) to a request line. Runs on the
  // caller's thread and waits for the window thread.
  std::string Handle(const std::string& request);

 private:
  struct Outcome;
  // Keeps a text the operation said; `logged` when it is logged already.
  void say(Outcome& outcome, const std::string& text, bool logged);
  void backup(Outcome& outcome);
  void restore(const std::string& file, const std::string& database, Outcome& outcome);
  void start(Outcome& outcome);
  void stop(Outcome& outcome);
  std::string status();

  App& app_;
  TFMain& main_;
};

// main --appdir DIR --ctl OPERATION...: asks the launcher running on the
// folder, prints what the operation said on `out` and its failure on `err`.
// Returns the exit status: 0 when it worked, 1 when it failed or no launcher
// answers, 2 for an operation that does not exist.
int RunControlCommand(const std::string& appDir, const std::vector<std::string>& operation,
                      std::ostream& out, std::ostream& err);

}  // namespace launcher

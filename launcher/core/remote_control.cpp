/*
 * Carries out control requests for the running launcher. A request line is "ctl" followed by
 * tab-separated fields. Handle splits it, checks the operation and its argument count, and runs
 * the operation on the window thread with scripted dialogs and a tap on Memo1, so everything said
 * is collected into an Outcome. The Outcome becomes a one-line JSON reply with ok, output and, on
 * failure, error, each text converted from GBK to UTF-8. RunControlCommand is the other end: it
 * builds the same request line, sends it to the launcher's socket and turns the reply into printed
 * lines and an exit status.
 */
#include "launcher/core/remote_control.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "launcher/backup/restore_window.h"
#include "launcher/core/control_socket.h"
#include "launcher/core/main_window.h"
#include "launcher/login/credential_file.h"
#include "launcher/login/login_window.h"
#include "launcher/server/service_control.h"
#include "launcher/support/error.h"
#include "platform/gbk.h"
#include "platform/local_socket.h"
#include "platform/service.h"

namespace launcher {
namespace {

using json = nlohmann::ordered_json;

// The first field of every request line; Accepts matches it exactly.
constexpr char kControl[] = "ctl";
constexpr char kClosing[] = "启动器正在关闭";

// Splits at every tab and keeps empty fields: "ctl\tstatus" gives {"ctl","status"}, "ctl\t" gives
// {"ctl",""}, and a line without a tab gives one field, so the result is never empty.
std::vector<std::string> fieldsOf(const std::string& request) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = request.find('\t', start);
    fields.push_back(request.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// When the text does not convert from GBK, its bytes are used unconverted, so a reply field is
// never dropped.
std::string utf8(const std::string& gbk) { return platform::gbkToUtf8(gbk).value_or(gbk); }

// Indent -1 keeps the reply on one line, non-ASCII text stays UTF-8 instead of being escaped, and
// invalid UTF-8 is replaced rather than making dump throw.
std::string dumped(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// One said text: CR LF line ends become line feeds.
std::string plain(std::string text) {
  // Only the CR of each pair is removed: "a\r\nb" becomes "a\nb", while a lone CR stays.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// Answers the dialogs of an operation nobody watches and keeps what they said.
class ScriptedDialogs final : public ui::Dialogs {
 public:
  explicit ScriptedDialogs(std::function<void(const std::string&)> say) : say_(std::move(say)) {}

  ui::Answer messageBox(const std::string& caption, const std::string& text, ui::Icon,
                        ui::Buttons buttons) override {
    say_("[" + caption + "] " + plain(text));
    // Asking for the operation was the confirmation.
    if (buttons == ui::Buttons::YesNo || buttons == ui::Buttons::YesNoCancel) return ui::Answer::Yes;
    return ui::Answer::Ok;
  }
  // An open-file dialog is cancelled, as if nobody picked a file.
  std::optional<std::string> openFile(const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> saveFile(const std::string&, const std::string& folder,
                                      const std::string& file) override {
    // The proposed file in the proposed folder with one slash between them: "/bk" and "x.sql" give
    // "/bk/x.sql", and an empty folder gives just "x.sql".
    return folder.empty() || folder.ends_with('/') ? folder + file : folder + "/" + file;
  }

 private:
  std::function<void(const std::string&)> say_;
};

// Any value other than the two known states reads as "not installed".
const char* stateWord(int state) {
  switch (state) {
    case platform::kServiceRunning:
      return "running";
    case platform::kServiceStopped:
      return "stopped";
    default:
      return "not installed";
  }
}

}  // namespace

// ok is set only by the operation; said holds the GBK texts in the order they arrived; error is
// the text of a failure.
struct TRemoteControl::Outcome {
  bool ok = false;
  std::vector<std::string> said;
  std::string error;
};

void TRemoteControl::say(Outcome& outcome, const std::string& text, bool logged) {
  outcome.said.push_back(text);
  // Memo1's lines are logged already by whoever logs them.
  if (!logged && app_.UnattendedLog) app_.UnattendedLog(text);
}

// Each field follows a tab, so {"restore","a.sql","shop"} gives "ctl\trestore\ta.sql\tshop"; a
// field that holds a tab arrives as two fields.
std::string ControlRequest(const std::vector<std::string>& operation) {
  std::string request = kControl;
  for (const std::string& field : operation) request += "\t" + field;
  return request;
}

bool TRemoteControl::Accepts(const std::string& request) {
  // fieldsOf always returns at least one field, so front() exists even for an empty line.
  return fieldsOf(request).front() == kControl;
}

std::string TRemoteControl::Handle(const std::string& request) {
  const std::vector<std::string> fields = fieldsOf(request);
  const std::string operation = fields.size() > 1 ? fields[1] : std::string();
  // For a line holding only "ctl", the subtraction wraps to the largest size_t, which matches none
  // of the counts below, so the line is answered as unknown.
  const std::size_t arguments = fields.size() - 2;
  if (operation == "status" && arguments == 0) {
    std::string reply;
    // The status is read on the window thread while this thread waits; false from send means it
    // did not run, and the reply says the launcher is closing.
    if (!app_.desktop.send([this, &reply] { reply = status(); })) {
      return dumped(json{{"ok", false}, {"error", utf8(kClosing)}});
    }
    return reply;
  }
  // Both the operation and its argument count must match: restore takes FILE and DBNAME, the
  // others take none, so "backup x" is unknown.
  const bool known = (operation == "restore" && arguments == 2) ||
                     ((operation == "backup" || operation == "start" || operation == "stop") &&
                      arguments == 0);
  if (!known) return dumped(json{{"ok", false}, {"error", "unknown operation: " + operation}});

  Outcome outcome;
  // Handle waits for the window thread, so outcome and fields, captured by reference, stay alive
  // while the lambda runs.
  const bool ran = app_.desktop.sendInput([&] {
    // A launcher that is shutting down runs no operation, even when the input was taken.
    if (app_.Closing) {
      outcome.error = kClosing;
      return;
    }
    // Dialog texts and Memo1 lines go into the same said list in the order they happen; dialog
    // texts never reach Memo1, so they are logged here.
    ScriptedDialogs dialogs([&](const std::string& text) { say(outcome, text, false); });
    // The override and the tap last until the lambda returns, so only this operation's dialogs and
    // lines are captured.
    ui::Desktop::DialogsOverride answered(app_.desktop, dialogs);
    TMemoTap tap(main_, [&](const std::string& line) { say(outcome, line, true); });
    try {
      if (operation == "backup") backup(outcome);
      if (operation == "restore") restore(fields[2], fields[3], outcome);
      if (operation == "start") start(outcome);
      if (operation == "stop") stop(outcome);
    } catch (const std::exception& error) {
      outcome.ok = false;
      outcome.error = error.what();
    }
  });
  // When sendInput returns false the operation never ran, and ok stays false.
  if (!ran) outcome.error = kClosing;
  json said = json::array();
  for (const std::string& text : outcome.said) said.push_back(utf8(text));
  json reply{{"ok", outcome.ok}, {"output", said}};
  // error appears only on failure; a success looks like {"ok":true,"output":[...]}.
  if (!outcome.ok) reply["error"] = utf8(outcome.error);
  return dumped(reply);
}

void TRemoteControl::backup(Outcome& outcome) {
  // An automatic backup in progress makes the request fail at once instead of waiting.
  if (app_.BackupRunning) {
    outcome.error = "当前正在自动备份数据，请稍后重试";
    return;
  }
  // Nobody logs in here: the stored account does the backup.
  if (Trim(app_.LoginUser).empty() && !ConnectStoredAccount(app_)) {
    outcome.error = std::string(kCredentialFileName) + " 没有数据库账号，请先用root或admin用户登录一次";
    return;
  }
  outcome.ok = main_.ManualBackup() > 0;
  if (!outcome.ok) {
    // LastBackup holds the attempt that just failed; a missing or empty reason reads as no backup
    // made.
    const std::string reason = app_.LastBackup ? app_.LastBackup->reason : std::string();
    outcome.error = "备份失败:" + (reason.empty() ? std::string("没有备份") : reason);
  }
}

void TRemoteControl::restore(const std::string& file, const std::string& database,
                             Outcome& outcome) {
  // A restore always uses the stored account, whoever is logged in; both user and password must be
  // present, and the password is not trimmed.
  const StoredCredentials account = LoadStoredCredentials(app_.AppDir);
  if (Trim(account.DbUser).empty() || account.DbPassword.empty()) {
    outcome.error = std::string(kCredentialFileName) + " 没有数据库账号，请先用root或admin用户登录一次";
    return;
  }
  // The restore window is never shown. Its memo_exe lines go to said rather than to Memo1, so they
  // are logged here.
  TfrmRestore window(app_, main_);
  window.control("memo_exe").onAppend = [&](const std::string& line) {
    say(outcome, line, false);
  };
  // The fields are filled after FormCreate, so RestoreDatabase reads the stored account and the
  // request's file and database.
  window.FormCreate();
  window.control("ed_username").setText(account.DbUser);
  window.control("ed_password").setText(account.DbPassword);
  window.control("ed_fileName").setText(file);
  window.control("ed_dbname").setText(database);
  const int result = window.RestoreDatabase();
  outcome.ok = result > 0;
  // Result 0 means the restore ran but its file lacked the completion mark: ok is false, and the
  // error says the previous data is in the safety backup.
  if (result == 0) {
    outcome.error = "还原完成，但还原的文件没有备份完成标记，可能不完整，原有的数据在安全备份里";
  } else if (result < 0) {
    // The last line said is taken as the reason for the failure.
    outcome.error = outcome.said.empty() ? std::string("还原失败") : outcome.said.back();
  }
}

void TRemoteControl::start(Outcome& outcome) {
  if (app_.ServerIp != "127.0.0.1") {
    outcome.error = "数据库服务器在 " + app_.ServerIp + "，不由本机启动";
    return;
  }
  // sp_startClick reports in Memo1, which the tap collects; success is read afterwards from
  // ServiceRunning.
  main_.sp_startClick();
  outcome.ok = app_.ServiceRunning;
  if (!outcome.ok) outcome.error = "服务启动失败";
}

void TRemoteControl::stop(Outcome& outcome) {
  if (app_.ServerIp != "127.0.0.1") {
    outcome.error = "数据库服务器在 " + app_.ServerIp + "，不由本机停止";
    return;
  }
  // A service that is already stopped counts as success, and no click is made.
  if (!app_.ServiceRunning) {
    outcome.ok = true;
    return;
  }
  main_.sp_stopClick();
  outcome.ok = !app_.ServiceRunning;
  if (!outcome.ok) {
    // The last line said is taken as the reason.
    outcome.error = outcome.said.empty() ? std::string("服务未停止") : outcome.said.back();
  }
}

std::string TRemoteControl::status() {
  json status;
  // The service field is "remote" for another server; under CmdRun the ServiceRunning flag
  // decides; otherwise the service control is asked.
  if (app_.ServerIp != "127.0.0.1") {
    status["service"] = "remote";
  } else if (app_.CmdRun) {
    status["service"] = app_.ServiceRunning ? "running" : "stopped";
  } else {
    status["service"] = stateWord(main_.serviceControl().QueryServiceState());
  }
  status["serviceName"] = utf8(app_.ServiceName);
  status["commandLine"] = app_.CmdRun;
  status["server"] = utf8(app_.ServerIp);
  status["port"] = app_.Port;
  status["database"] = utf8(app_.DbName);
  status["backupRunning"] = app_.BackupRunning.load();
  // lastBackup stays null when nothing is known; after a failed attempt it is, for example,
  // {"time":...,"result":"failed","reason":...}.
  json backup = nullptr;
  if (app_.LastBackup) {
    backup = {{"time", app_.LastBackup->time},
              {"result", app_.LastBackup->made ? "made" : "failed"}};
    if (app_.LastBackup->made) {
      backup["archive"] = utf8(app_.LastBackup->archive);
    } else {
      backup["reason"] = utf8(app_.LastBackup->reason);
    }
  } else if (!Trim(app_.LastDate).empty()) {
    // Made before this launcher started: only its time is kept.
    backup = {{"time", utf8(app_.LastDate)}, {"result", "made"}};
  }
  status["lastBackup"] = backup;
  // The branch is null when no number is set; otherwise it is an object holding the number and the
  // name.
  const std::string no = app_.BranchNo.get();
  status["branch"] = no.empty() ? json(nullptr)
                                : json{{"no", utf8(no)}, {"name", utf8(app_.BranchName.get())}};
  return dumped(json{{"ok", true}, {"status", status}});
}

int RunControlCommand(const std::string& appDir, const std::vector<std::string>& operation,
                      std::ostream& out, std::ostream& err) {
  std::vector<std::string> request = operation;
  // send-message N does not use the request line and goes through SendMessageToLauncher; a
  // non-numeric N exits with 2.
  if (operation.size() == 2 && operation[0] == "send-message") {
    std::string error;
    int message = 0;
    try {
      message = std::stoi(operation[1]);
    } catch (const std::exception&) {
      err << "main: not a message number: " << operation[1] << "\n";
      return 2;
    }
    if (!SendMessageToLauncher(appDir, message, &error)) {
      err << "main: no launcher runs on " << appDir << " to take the message: " << error << "\n";
      return 1;
    }
    return 0;
  }
  // The operations and counts that Handle accepts, plus status; operation has no "ctl" field here,
  // so a restore has size 3.
  const bool known = (operation.size() == 3 && operation[0] == "restore") ||
                     (operation.size() == 1 && (operation[0] == "backup" ||
                                                operation[0] == "start" ||
                                                operation[0] == "stop" || operation[0] == "status"));
  if (!known) {
    err << "usage: main --appdir DIR --ctl backup | restore FILE DBNAME | start | stop | status | "
           "send-message N\n";
    return 2;
  }
  // Names are GBK inside; a name typed in UTF-8 is taken as its text.
  if (operation[0] == "restore") {
    // Only request[2], the database name, is converted; text that is not valid UTF-8 is sent as
    // typed.
    request[2] = platform::utf8ToGbk(request[2]).value_or(request[2]);
  }
  std::string error;
  const std::optional<std::string> line = platform::askLocalSocket(
      ControlSocketPath(appDir), ControlRequest(request), platform::kNoLimit, &error);
  // When no launcher answers, the command exits with 1 and prints the socket's error.
  if (!line) {
    err << "main: no launcher answers on " << appDir << ": " << error << "\n";
    return 1;
  }
  json reply;
  try {
    reply = json::parse(*line);
  } catch (const std::exception&) {
    err << "main: the launcher answered: " << *line << "\n";
    return 1;
  }
  // status is printed as one line of compact JSON, and each output text goes on its own line.
  if (reply.contains("status")) out << reply["status"].dump() << "\n";
  if (reply.contains("output")) {
    for (const auto& text : reply["output"]) out << text.get<std::string>() << "\n";
  }
  // A reply without ok counts as a failure.
  if (reply.value("ok", false)) return 0;
  err << "main: " << reply.value("error", std::string("failed")) << "\n";
  return 1;
}

}  // namespace launcher

// main [--appdir DIR] [--headless | --daemon | --screenshot FILE [--window
// NAME] | --send-message N | --ctl OPERATION...]: the launcher. It fixes the
// application folder (the folder of this program unless given), works from it
// as its current folder, creates the main window from the folder's
// configuration and runs the window system: Qt, with --headless the JSON line
// protocol on standard input and output, or with --daemon nothing anyone sees
// (a service: the daily log gets every line of Memo1, SIGTERM closes the
// window as its user would). A screenshot pictures the main window (FMain),
// the login window (fLogin), the settings window (frmSQL) or the restore
// window (frmRestore). --send-message and --ctl ask the launcher running on
// the folder and exit.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "launcher/backup/restore_window.h"
#include "launcher/core/app.h"
#include "launcher/core/builtin.h"
#include "launcher/core/control_socket.h"
#include "launcher/core/daily_log.h"
#include "launcher/core/main_window.h"
#include "launcher/core/remote_control.h"
#include "launcher/login/login_window.h"
#include "launcher/server/settings_window.h"
#include "launcher/support/error.h"
#include "launcher/ui/daemon/daemon_backend.h"
#include "launcher/ui/headless/headless_backend.h"
#include "launcher/ui/qt/qt_backend.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/termination.h"

namespace {

struct Options {
  std::string appDir;
  bool headless = false;
  bool daemon = false;
  std::string screenshot;
  std::string window = "FMain";
  std::optional<int> message;
  std::vector<std::string> control;  // --ctl and what follows it
};

std::optional<int> messageNumber(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || number < 0 || number > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(number);
}

bool parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--appdir" && i + 1 < argc) {
      options->appDir = argv[++i];
    } else if (arg == "--headless") {
      options->headless = true;
    } else if (arg == "--daemon") {
      options->daemon = true;
    } else if (arg == "--ctl" && i + 1 < argc) {
      options->control.assign(argv + i + 1, argv + argc);
      break;
    } else if (arg == "--screenshot" && i + 1 < argc) {
      options->screenshot = argv[++i];
    } else if (arg == "--window" && i + 1 < argc) {
      options->window = argv[++i];
    } else if (arg == "--send-message" && i + 1 < argc) {
      options->message = messageNumber(argv[++i]);
      if (!options->message) return false;
    } else {
      return false;
    }
  }
  if (options->window != "FMain" && options->window != "fLogin" && options->window != "frmSQL" &&
      options->window != "frmRestore") {
    return false;
  }
  // Only a screenshot picks its window.
  if (options->window != "FMain" && options->screenshot.empty()) return false;
  const int modes = options->headless + options->daemon + !options->screenshot.empty() +
                    options->message.has_value() + !options->control.empty();
  return modes <= 1;
}

std::string absoluteFolder(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string folder(resolved);
  std::free(resolved);
  return folder.ends_with('/') ? folder : folder + "/";
}

std::string absoluteFile(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  std::string file = std::string(cwd != nullptr ? cwd : ".") + "/" + path;
  std::free(cwd);
  return file;
}

using BeforeLoop = std::function<void(ui::Desktop&, launcher::App&, launcher::TFMain&)>;

// A line for the daily log, and for standard error, where a service
// manager's journal takes it; a log that cannot be written costs only the
// log line.
void logLine(const std::string& appDir, const std::string& text) {
  std::fprintf(stderr, "%s\n", platform::gbkToUtf8(text).value_or(text).c_str());
  try {
    launcher::WriteDailyLog(appDir, text);
  } catch (const launcher::LauncherError&) {
  }
}

// Memo1 of a launcher nobody looks at keeps its last lines only.
constexpr std::size_t kUnattendedMemoLines = 2000;

int runLauncher(ui::Backend& backend, platform::Processes& processes, const std::string& appDir,
                const BeforeLoop& beforeLoop, bool unattended = false) {
  ui::Desktop desktop(backend);
  if (auto* headless = dynamic_cast<ui::HeadlessBackend*>(&backend)) headless->attach(desktop);
  if (auto* qt = dynamic_cast<ui::QtBackend*>(&backend)) qt->attach(desktop);
  if (auto* daemon = dynamic_cast<ui::DaemonBackend*>(&backend)) daemon->attach(desktop);
  launcher::App app(appDir, desktop, processes);
  app.Unattended = unattended;
  if (unattended) app.UnattendedLog = [&appDir](const std::string& text) { logLine(appDir, text); };
  app.Title = app.ReadConfigValue("form", "title", launcher::builtin::kApplicationTitle);
  launcher::TFMain main(app);
  std::optional<launcher::TMemoTap> logged;
  std::atomic<bool> terminating{false};
  std::optional<platform::TerminationWatch> termination;
  if (unattended) {
    logged.emplace(main, [&appDir, &main](const std::string& line) {
      if (line.empty()) return;
      logLine(appDir, line);
      std::vector<std::string>& lines = main.control("Memo1").lines;
      if (lines.size() > kUnattendedMemoLines) {
        lines.erase(lines.begin(), lines.end() - kUnattendedMemoLines);
      }
    });
    termination.emplace([&desktop, &main, &terminating](int) {
      terminating = true;
      desktop.post([&desktop, &main] { desktop.close(main); });
    });
  }
  // Messages from other programs; a screenshot takes none.
  launcher::TControlSocket control(app, main);
  std::string error;
  if (!beforeLoop && !control.Listen(&error)) {
    std::fprintf(stderr, "main: no messages from other programs: %s\n", error.c_str());
    // Two services on one folder would back it up and drive its server twice.
    if (unattended) return 1;
  }
  main.FormCreate();
  desktop.show(main);
  // Showing opens a window closed during the start-up again.
  if (terminating) desktop.close(main);
  if (beforeLoop) beforeLoop(desktop, app, main);
  backend.run(main);
  desktop.shutDown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: main [--appdir DIR] [--headless | --daemon | --screenshot FILE "
                 "[--window FMain|fLogin|frmSQL|frmRestore] | --send-message N |\n"
                 "            --ctl backup | restore FILE DBNAME | start | stop | status]\n");
    return 2;
  }
  const std::string appDir =
      absoluteFolder(options.appDir.empty() ? platform::executableDir() : options.appDir);
  if (appDir.empty()) {
    std::fprintf(stderr, "main: no application folder %s\n", options.appDir.c_str());
    return 2;
  }
  if (options.message) {
    return launcher::RunControlCommand(appDir, {"send-message", std::to_string(*options.message)},
                                       std::cout, std::cerr);
  }
  if (!options.control.empty()) {
    std::vector<std::string> operation = options.control;
    if (operation[0] == "restore" && operation.size() > 1) operation[1] = absoluteFile(operation[1]);
    return launcher::RunControlCommand(appDir, operation, std::cout, std::cerr);
  }
  const std::string screenshot = absoluteFile(options.screenshot);
  if (chdir(appDir.c_str()) != 0) {
    std::perror("main: chdir");
    return 2;
  }

  if (options.headless) {
    ui::HeadlessBackend backend(std::cin, std::cout);
    ui::HeadlessProcesses processes(platform::Processes::Default(), backend);
    return runLauncher(backend, processes, appDir, nullptr);
  }
  if (options.daemon) {
    ui::DaemonBackend backend([&appDir](const std::string& text) { logLine(appDir, text); });
    return runLauncher(backend, platform::Processes::Default(), appDir, nullptr, true);
  }

  ui::QtBackend backend(argc, argv);
  if (screenshot.empty()) {
    return runLauncher(backend, platform::Processes::Default(), appDir, nullptr);
  }
  // Let the deferred start-up step run, then picture the window: the main
  // window, or the settings or restore window created as its toolbar button
  // creates it.
  backend.setUnattended(true);
  int status = 0;
  const std::string& window = options.window;
  runLauncher(backend, platform::Processes::Default(), appDir,
              [&backend, &screenshot, &window, &status](ui::Desktop& desktop, launcher::App& app,
                                                        launcher::TFMain& main) {
                std::thread([&backend, &desktop, &app, &main, &screenshot, &window, &status] {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                  desktop.post([&backend, &desktop, &app, &main, &screenshot, &window, &status] {
                    std::unique_ptr<launcher::TfrmSQL> settings;
                    std::unique_ptr<launcher::TfrmRestore> restore;
                    ui::Form* pictured = &main;
                    if (window == "fLogin") {
                      pictured = &main.loginWindow();
                    } else if (window == "frmSQL") {
                      settings = std::make_unique<launcher::TfrmSQL>(app);
                      settings->FormCreate();
                      pictured = settings.get();
                    } else if (window == "frmRestore") {
                      restore = std::make_unique<launcher::TfrmRestore>(app, main);
                      restore->FormCreate();
                      pictured = restore.get();
                    }
                    if (!backend.screenshot(*pictured, screenshot)) {
                      std::fprintf(stderr, "main: cannot write %s\n", screenshot.c_str());
                      status = 1;
                    }
                    desktop.close(main);
                  });
                }).detach();
              });
  return status;
}

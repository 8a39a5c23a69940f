// The window thread's queue: work sent from other threads runs even while a
// handler waits, but input from outside (an operation asked for by another
// program) waits until the window thread is back in its loop, as a click
// would; a dialog open counts as a wait; dialogs can be answered by someone
// other than the backend for a while.
#include "launcher/ui/desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/launcher/fake_window_system.h"

namespace {

using namespace std::chrono_literals;

// A dialog that, while open, lets the window thread run what was sent to it.
class PumpingDialogs final : public ui::Dialogs {
 public:
  PumpingDialogs(ui::Desktop& desktop, std::function<bool()> until)
      : desktop_(desktop), until_(std::move(until)) {}
  ui::Answer messageBox(const std::string&, const std::string& text, ui::Icon,
                        ui::Buttons) override {
    shown.push_back(text);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!until_() && std::chrono::steady_clock::now() < deadline) {
      desktop_.drain();
      std::this_thread::sleep_for(1ms);
    }
    return ui::Answer::Ok;
  }
  std::optional<std::string> openFile(const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> saveFile(const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> shown;

 private:
  ui::Desktop& desktop_;
  std::function<bool()> until_;
};

TEST(Desktop, InputWaitsUntilTheWindowThreadIsBackInItsLoop) {
  testsupport::FakeWindowSystem windows;
  ui::Desktop desktop(windows);
  std::vector<std::string> ran;  // window thread only
  std::atomic<bool> sent{false};
  std::future<bool> input, work;

  // A handler that waits and keeps the window painting meanwhile.
  const auto handler = [&] {
    input = std::async(std::launch::async,
                       [&] { return desktop.sendInput([&] { ran.push_back("input"); }); });
    // The input is queued before the plain work, so order alone would run it first.
    std::this_thread::sleep_for(50ms);
    work = std::async(std::launch::async, [&] {
      const bool done = desktop.send([&] { ran.push_back("work"); });
      sent = true;
      return done;
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!sent && std::chrono::steady_clock::now() < deadline) {
      desktop.processPendingEvents();
      std::this_thread::sleep_for(1ms);
    }
    ran.push_back("handler returns");
  };
  handler();
  EXPECT_TRUE(work.get());
  ASSERT_TRUE(windows.pump(desktop, [&] { return ran.size() == 3; }));
  EXPECT_TRUE(input.get());
  EXPECT_EQ(ran, (std::vector<std::string>{"work", "handler returns", "input"}));
}

TEST(Desktop, AnOpenDialogHoldsInputBackAndAnOverrideAnswersInsteadOfTheBackend) {
  testsupport::FakeWindowSystem windows;
  ui::Desktop desktop(windows);
  std::vector<std::string> ran;
  std::atomic<bool> sent{false};
  PumpingDialogs dialogs(desktop, [&] { return sent.load(); });
  std::future<bool> input, work;
  {
    ui::Desktop::DialogsOverride answered(desktop, dialogs);
    input = std::async(std::launch::async,
                       [&] { return desktop.sendInput([&] { ran.push_back("input"); }); });
    std::this_thread::sleep_for(50ms);
    work = std::async(std::launch::async, [&] {
      const bool done = desktop.send([&] { ran.push_back("work"); });
      sent = true;
      return done;
    });
    desktop.dialogs().messageBox("提示", "open", ui::Icon::None, ui::Buttons::Ok);
    EXPECT_EQ(ran, std::vector<std::string>{"work"}) << "input ran while a dialog was open";
  }
  EXPECT_TRUE(work.get());
  desktop.dialogs().messageBox("提示", "backend", ui::Icon::None, ui::Buttons::Ok);
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{"open"});
  EXPECT_EQ(windows.texts(), std::vector<std::string>{"backend"});
  ASSERT_TRUE(windows.pump(desktop, [&] { return ran.size() == 2; }));
  EXPECT_TRUE(input.get());
}

TEST(Desktop, InputPendingAtShutDownIsRefused) {
  testsupport::FakeWindowSystem windows;
  ui::Desktop desktop(windows);
  std::future<bool> input = std::async(std::launch::async, [&] {
    return desktop.sendInput([] { FAIL() << "input ran after the shutdown"; });
  });
  std::this_thread::sleep_for(50ms);
  desktop.shutDown();
  EXPECT_FALSE(input.get());
  // On the window thread itself there is no loop to wait for.
  ui::Desktop second(windows);
  EXPECT_FALSE(second.sendInput([] {}));
}

}  // namespace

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
#include <optional>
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

// From two other threads: an input, then, a moment later (so that queue
// order alone would run the input first), plain work. Each records its run.
struct Senders {
  Senders(ui::Desktop& desktop, std::vector<std::string>& ran) {
    input = std::async(std::launch::async, [d = &desktop, r = &ran] {
      return d->sendInput([r] { r->push_back("input"); });
    });
    std::this_thread::sleep_for(50ms);
    work = std::async(std::launch::async, [this, d = &desktop, r = &ran] {
      const bool done = d->send([r] { r->push_back("work"); });
      workDone = true;
      return done;
    });
  }
  std::future<bool> input, work;
  std::atomic<bool> workDone{false};
};

TEST(Desktop, InputWaitsUntilTheWindowThreadIsBackInItsLoop) {
  testsupport::FakeWindowSystem windows;
  ui::Desktop desktop(windows);
  std::vector<std::string> ran;  // window thread only
  // A handler that waits and keeps the window painting meanwhile.
  {
    Senders senders(desktop, ran);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!senders.workDone && std::chrono::steady_clock::now() < deadline) {
      desktop.processPendingEvents();
      std::this_thread::sleep_for(1ms);
    }
    ran.push_back("handler returns");
    EXPECT_TRUE(senders.work.get());
    ASSERT_TRUE(windows.pump(desktop, [&] { return ran.size() == 3; }));
    EXPECT_TRUE(senders.input.get());
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"work", "handler returns", "input"}));
}

TEST(Desktop, AnOpenDialogHoldsInputBackAndAnOverrideAnswersInsteadOfTheBackend) {
  testsupport::FakeWindowSystem windows;
  ui::Desktop desktop(windows);
  std::vector<std::string> ran;
  std::optional<Senders> senders;
  PumpingDialogs dialogs(desktop, [&] { return senders->workDone.load(); });
  {
    ui::Desktop::DialogsOverride answered(desktop, dialogs);
    senders.emplace(desktop, ran);
    desktop.dialogs().messageBox("提示", "open", ui::Icon::None, ui::Buttons::Ok);
    EXPECT_EQ(ran, std::vector<std::string>{"work"}) << "input ran while a dialog was open";
  }
  EXPECT_TRUE(senders->work.get());
  desktop.dialogs().messageBox("提示", "backend", ui::Icon::None, ui::Buttons::Ok);
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{"open"});
  EXPECT_EQ(windows.texts(), std::vector<std::string>{"backend"});
  ASSERT_TRUE(windows.pump(desktop, [&] { return ran.size() == 2; }));
  EXPECT_TRUE(senders->input.get());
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

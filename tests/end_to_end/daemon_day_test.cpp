// A shop's day with the launcher run as a service (main --daemon), no
// display and nobody at it, driven only through main --ctl: it starts the
// folder's server, learns its branch, backs the shop database up by itself
// once the database is there and uploads the archive; on request it backs
// up, restores into a second database, repairs a client folder, stops and
// starts the server and refuses what cannot be done, saying why; a second
// one on the folder refuses to run; every line it shows goes to the daily
// log; SIGTERM ends it as closing its window would, and the server stays.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/gbk.h"
#include "platform/process.h"
#include "tests/end_to_end/chain_shop.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::readFile;
using testsupport::runTool;
using Clock = std::chrono::steady_clock;

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The daemon, its output (the lines it also logs) read all the while.
class Daemon {
 public:
  explicit Daemon(const std::string& app) {
    std::string error;
    child_ = platform::Processes::Default().startCaptured({MAIN_PATH, "--appdir", app, "--daemon"},
                                                          {}, &error);
    if (!child_) throw std::runtime_error(error);
    reader_ = std::thread([this] {
      std::string piece;
      while (child_->read(&piece, std::chrono::milliseconds(200))) {
        std::lock_guard lock(mutex_);
        output_ += piece;
        piece.clear();
      }
    });
  }
  ~Daemon() {
    if (reader_.joinable()) {
      child_->terminate();
      reader_.join();
      child_->wait();
    }
  }
  // SIGTERM, as a service manager stops it; the exit status.
  int stop() {
    child_->terminate();
    reader_.join();
    return child_->wait();
  }
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

 private:
  std::unique_ptr<platform::CapturedChild> child_;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

struct Answer {
  std::string output;
  int status;
};

TEST(DaemonDay, AShopsDayWithoutADisplayDrivenByControlCommandsOnly) {
  testsupport::ChainShop shop;
  testsupport::DemoFolder& folder = shop.folder;
  const std::string& app = shop.app();

  const auto ctl = [&app](const std::vector<std::string>& operation) {
    std::vector<std::string> argv = {MAIN_PATH, "--appdir", app, "--ctl"};
    argv.insert(argv.end(), operation.begin(), operation.end());
    const auto [output, status] = runTool(argv);
    return Answer{output, status};
  };
  const auto status = [&ctl]() -> json {
    const Answer answer = ctl({"status"});
    return answer.status == 0 ? json::parse(answer.output) : json();
  };
  const auto waitFor = [](int seconds, const auto& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return done();
  };

  // Before a launcher runs, nobody answers.
  const Answer nobody = ctl({"status"});
  EXPECT_EQ(nobody.status, 1);
  EXPECT_NE(nobody.output.find("no launcher answers"), std::string::npos) << nobody.output;

  Daemon daemon(app);
  // The start-up step starts the folder's server and asks for the branch.
  ASSERT_TRUE(waitFor(60, [&] {
    const json now = status();
    return now.is_object() && now["service"] == "running" && now["branch"].is_object();
  })) << status().dump() << daemon.output();
  EXPECT_EQ(status()["branch"], (json{{"no", "012"}, {"name", utf8(u8"演示分店")}}));
  // A second service on the same folder refuses to run.
  const auto [second, secondStatus] = runTool({MAIN_PATH, "--appdir", app, "--daemon"});
  EXPECT_EQ(secondStatus, 1) << second;
  EXPECT_NE(second.find("another program answers"), std::string::npos) << second;
  const Answer started = ctl({"start"});
  EXPECT_EQ(started.status, 0) << started.output;
  EXPECT_NE(started.output.find(utf8(u8"服务已经安装并且启动!")), std::string::npos);
  EXPECT_TRUE(folder.serverAnswers());
  EXPECT_EQ(status()["lastBackup"], nullptr) << "a backup before the shop database existed";

  // The initial script makes the shop database, as root's first login
  // would; the automatic backup follows by itself at one of the timer's next
  // ticks and is uploaded.
  const Answer created = ctl({"restore", app + "config/shop.SQL", "shop"});
  ASSERT_EQ(created.status, 0) << created.output;
  EXPECT_EQ(folder.query("select count(*) from shop.subcom"), "1\n");
  ASSERT_TRUE(waitFor(60, [&] { return status()["lastBackup"].is_object(); })) << daemon.output();
  const json automatic = status()["lastBackup"];
  ASSERT_EQ(automatic["result"], "made") << automatic.dump() << daemon.output();
  const std::string archive = automatic["archive"];
  EXPECT_EQ(runTool({"unzip", "-tq", archive}).second, 0);
  EXPECT_TRUE(waitFor(20, [&] { return shop.uploaded(archive) == readFile(archive); }));

  // A backup on request: the proposed file, no dialog.
  const Answer backup = ctl({"backup"});
  EXPECT_EQ(backup.status, 0) << backup.output;
  const std::string packed = utf8(u8"压缩到:");
  const std::size_t at = backup.output.find(packed);
  ASSERT_NE(at, std::string::npos) << backup.output;
  const std::string manual =
      backup.output.substr(at + packed.size(), backup.output.find('\n', at) - at - packed.size());
  EXPECT_NE(manual, archive);
  EXPECT_EQ(runTool({"unzip", "-tq", manual}).second, 0);
  EXPECT_NE(backup.output.find(utf8(u8"备份完毕")), std::string::npos) << backup.output;
  EXPECT_EQ(status()["lastBackup"]["archive"], manual);

  // A restore on request, confirmed by asking for it, with the stored account.
  const Answer restored = ctl({"restore", manual, "shop_copy"});
  EXPECT_EQ(restored.status, 0) << restored.output;
  EXPECT_NE(restored.output.find(utf8(u8"还原完成！")), std::string::npos) << restored.output;
  const auto tables = [&](const std::string& database) {
    return folder.query("checksum table " + database + ".myuser, " + database + ".subcom");
  };
  std::string copy = tables("shop_copy");
  for (std::size_t p; (p = copy.find("shop_copy.")) != std::string::npos;) copy.replace(p, 10, "shop.");
  EXPECT_EQ(copy, tables("shop"));
  // A dump cut short after a whole statement imports, but the database it
  // replaced stays in its safety dump, and that is no success.
  std::string dump = readFile(manual.substr(0, manual.size() - 3) + "SQL");
  dump.erase(dump.rfind("-- Dump completed"));
  testsupport::writeFile(folder.temp() + "cut.SQL", dump);
  const Answer cut = ctl({"restore", folder.temp() + "cut.SQL", "shop_copy"});
  EXPECT_EQ(cut.status, 1) << cut.output;
  EXPECT_NE(cut.output.find(utf8(u8"原有的数据仍在")), std::string::npos) << cut.output;
  // What cannot be done is refused with the reason.
  const Answer missing = ctl({"restore", folder.temp() + "nothing.zip", "shop_copy"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find(utf8(u8"不存在")), std::string::npos) << missing.output;
  EXPECT_EQ(ctl({"restore", "only-a-file"}).status, 2);

  // Another program asks for the self-repair: the client folder that lost
  // its core file gets the other one's.
  const std::string core = app + "pos/nxclass_mysql.pbx";
  fs::remove(core);
  EXPECT_EQ(ctl({"send-message", "1030"}).status, 0);
  EXPECT_TRUE(waitFor(20, [&] { return readFile(core) == readFile(app + "jxc/nxclass_mysql.pbx"); }));

  // The server stopped: a backup fails and says so; started again.
  const Answer stopped = ctl({"stop"});
  EXPECT_EQ(stopped.status, 0) << stopped.output;
  EXPECT_EQ(status()["service"], "stopped");
  EXPECT_FALSE(folder.serverAnswers());
  const Answer failed = ctl({"backup"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.output.find(utf8(u8"备份失败:")), std::string::npos) << failed.output;
  EXPECT_EQ(status()["lastBackup"]["result"], "failed");
  EXPECT_EQ(ctl({"start"}).status, 0);
  EXPECT_TRUE(folder.serverAnswers());

  // SIGTERM closes it as its user would; the server stays.
  EXPECT_EQ(daemon.stop(), 0) << daemon.output();
  EXPECT_TRUE(folder.serverAnswers());
  EXPECT_EQ(ctl({"status"}).status, 1);
  // The daily log holds what it showed, GBK as every launcher text.
  const std::string log = readFile(app + "Log/" + automatic["time"].get<std::string>().substr(0, 10) +
                                   "_log.txt");
  for (const char8_t* line : {u8"自动备份完毕！", u8"服务已经停止!", u8"还原完成"}) {
    EXPECT_NE(log.find(*platform::utf8ToGbk(utf8(line))), std::string::npos) << utf8(line);
  }
}

}  // namespace

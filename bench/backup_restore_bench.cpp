// A shop database of about 100 MB on a private MariaDB server: the
// launcher's whole backup (dump, description, archive made while the dump
// runs) against mysqldump into a file followed by zip -6, and the restore
// window's import against mysql < file, in the same run, with the ratios.
// The archive is checked with unzip -t and must hold the dump byte for byte.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bench/table.h"
#include "launcher/backup/database_backup.h"
#include "launcher/backup/restore_window.h"
#include "launcher/core/main_window.h"
#include "platform/gbk.h"
#include "platform/process.h"
#include "tests/launcher/fake_window_system.h"
#include "tests/support/database_server.h"
#include "tests/support/files.h"

namespace {

using testsupport::readFile;
using testsupport::runTool;
using testsupport::writeFile;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times one run of `work` on the steady clock, so changes to the system clock cannot skew a
// figure, and answers the elapsed time in seconds as a double.
double seconds(const std::function<void()>& work) {
  const auto begin = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

// Exits 0 only when the archive passes unzip -t, its dump entry matches the dump file, both
// restores give equal sales checksums and the launcher's backup answered 1.
int main() {
  const testsupport::DatabaseServer& server = testsupport::databaseServer();
  testsupport::ScratchDatabase shop("bench_shop");
  // The schema script is read as UTF-8 and converted to GBK before it runs, matching the GBK
  // charset of the tables; the optional is dereferenced without a check.
  shop.run(*platform::utf8ToGbk(readFile(NORVEX_SOURCE_DIR "/appdir/shop.SQL")));
  // Sales rows with GBK texts, about 100 MB of table data.
  shop.run(
      "create table sales (id int primary key, billno varchar(20), goods varchar(60), "
      "customer varchar(40), note varchar(120), price decimal(10,2), made datetime) "
      "default charset=gbk;\n"
      "insert into sales select seq, concat('XS', lpad(seq, 10, '0')), "
      "concat('会员积分卡茶叶礼盒', seq % 977), concat('顾客', seq % 5003), "
      "repeat(concat('备注', char(65 + seq % 26)), 1 + seq % 20), (seq % 10000) / 100, "
      "'2026-01-01' + interval (seq % 300000) minute from seq_1_to_600000;");
  // The answer's last character is cut off before printing, so for example an answer of 98 plus
  // one trailing character prints as "98 MB".
  const std::string size = shop.query(
      "select round(sum(data_length)/1048576) from information_schema.tables "
      "where table_schema='" +
      shop.name() + "'");
  std::printf("shop database: %s MB of table data\n", size.substr(0, size.size() - 1).c_str());

  // mkdtemp rewrites the XXXXXX in place, which is why the template is a writable array rather
  // than a string literal.
  char folderTemplate[] = "/tmp/backup_bench.XXXXXX";
  const std::string dir = std::string(mkdtemp(folderTemplate)) + "/";
  const std::string appDir = dir + "app/";
  fs::create_directories(appDir + "config");
  fs::create_directories(appDir + "mysql/bin");
  // The app folder gets the launcher's layout, with the client library under config and the mysql
  // tools under mysql/bin, all as links to the system's files; MysqlDir below names that folder
  // relative to the current directory.
  fs::create_symlink("/usr/lib/x86_64-linux-gnu/libmariadb.so.3", appDir + "config/libmysql.so");
  for (const char* tool : {"mysql", "mysqldump"})
    fs::create_symlink(std::string("/usr/bin/") + tool, appDir + "mysql/bin/" + tool);
  // The ini uses CR LF line ends, and its backpath points at dir/backup/, the folder searched for
  // the dump and the archive after the backup.
  std::ofstream(appDir + "config/config.ini") << "[backup]\r\nbackpath=" << dir << "backup/\r\n";
  setenv("NORVEX_DATA_ROOT", dir.c_str(), 1);
  setenv("NORVEX_SYSTEM_ROOT", dir.c_str(), 1);
  // MysqlDir is relative, so the working directory must be the app folder; it moves back to "/"
  // before dir is removed at the end.
  fs::current_path(appDir);

  testsupport::FakeWindowSystem windows;
  ui::Desktop desktop(windows);
  launcher::App app(appDir, desktop, platform::Processes::Default());
  app.ServerIp = server.host;
  app.Port = server.port;
  app.DbName = shop.name();
  app.DbUser = server.user;
  app.DbPassword = server.password;
  app.MysqlDir = "mysql/";
  app.BackupPath = dir + "safety/";
  app.sharedConnection.Replace(std::make_unique<launcher::TMySqliConn>(
      server.host, server.user, server.password, shop.name(), server.port));
  launcher::TFMain main(app);
  main.control("sp_start").visible = false;
  desktop.show(main);

  // The launcher's backup.
  int made = 0;
  // Only an answer of 1 from BackupDatabase counts as success in the report and in the exit code.
  const double backup = seconds([&] { made = main.backup().BackupDatabase(false); });
  std::string dumpFile, archive;
  // If the walk finds several .SQL or .zip files, the last one found wins, so one backup per run
  // is expected.
  for (const auto& entry : fs::recursive_directory_iterator(dir + "backup")) {
    if (entry.path().extension() == ".SQL") dumpFile = entry.path().string();
    if (entry.path().extension() == ".zip") archive = entry.path().string();
  }
  // The peer: the dump into a file, then zip at the same level.
  const std::string peerDump = dir + "peer.SQL", peerArchive = dir + "peer.zip";
  // Only the dump is timed here; the password goes through MYSQL_PWD rather than the command line,
  // as it does for the restore below.
  const double peerDumpTime = seconds([&] {
    // The dump as it was always run, with every option of the shop's command line.
    const std::vector<std::string> full = {"/usr/bin/mysqldump",
                                           "--no-defaults",
                                           "--result-file=" + peerDump,
                                           "-h" + server.host,
                                           "-u" + server.user,
                                           "-P" + std::to_string(server.port),
                                           "-C",
                                           "-e",
                                           "-f",
                                           "-R",
                                           "--single-transaction",
                                           "--force",
                                           "--default-character-set=utf8",
                                           "--max_allowed_packet=16777216",
                                           "--net_buffer_length=16384",
                                           "--",
                                           shop.name()};
    int status = 0;
    std::string error;
    platform::Processes::Default().runAndWait(full, {{"MYSQL_PWD", server.password}}, "", &status,
                                              &error);
  });
  // This small text file goes into the peer archive beside the dump, so the peer archive holds two
  // entries, a dump and a text file.
  std::ofstream(dir + "readme.txt") << "readme\r\n";
  const double peerZipTime = seconds([&] {
    // -j stores the entries without their folders, and -6 matches the compression level the ratio
    // goal assumes.
    runTool({"zip", "-6", "-j", "-q", peerArchive, peerDump, dir + "readme.txt"});
  });

  // By its use here, runTool answers a pair of the tool's output (first) and its exit status
  // (second).
  const bool archiveOk = runTool({"unzip", "-tq", archive}).second == 0;
  const std::string entry = fs::path(dumpFile).filename().string();
  // unzip -p writes the entry named after the dump file to standard output, which must equal the
  // dump on disk byte for byte.
  const bool sameBytes = runTool({"unzip", "-p", archive, entry}).first == readFile(dumpFile);

  // The restore window's import against the client reading the file.
  // Each import twice, in the order launcher, peer, peer, launcher, so that
  // neither gains from the other's warm caches; the better time counts.
  testsupport::ScratchDatabase restored("bench_restored"), peerRestored("bench_peer"),
      admin("bench_admin");
  // Both times start at 1e9 seconds, so the first std::min always takes the measured time.
  double restore = 1e9, peerRestore = 1e9;
  bool restoredWell = true;
  const auto ours = [&] {
    admin.run("drop database if exists `" + restored.name() + "`");
    // A fresh window for each run; FormCreate has to come before the controls are filled, and the
    // queued Yes is there for the fake window system to hand out when the click asks.
    launcher::TfrmRestore window(app, main);
    window.FormCreate();
    window.control("ed_password").setText(server.password);
    window.control("ed_dbname").setText(restored.name());
    window.control("ed_fileName").setText(dumpFile);
    windows.answers.push_back(ui::Answer::Yes);
    restore = std::min(restore, seconds([&] { window.bt_restoreClick(); }));
    // A run counts as good only if the memo's last line is the window's completion message; a
    // single failed run makes sameTables false.
    restoredWell = restoredWell && window.control("memo_exe").lines.back() == ">> 还原完成";
  };
  const auto theirs = [&] {
    admin.run("drop database if exists `" + peerRestored.name() + "`");
    // The mysql client imports into an existing database, so the peer gets an empty one; for the
    // launcher's run the database is only dropped and its name is given to the window.
    admin.run("create database `" + peerRestored.name() + "`");
    peerRestore = std::min(peerRestore, seconds([&] {
                             int status = 0;
                             std::string error;
                             platform::Processes::Default().runAndWait(
                                 {"/usr/bin/mysql", "--no-defaults", "--default-character-set=utf8",
                                  "-h" + server.host, "-u" + server.user,
                                  "-P" + std::to_string(server.port), peerRestored.name()},
                                 {{"MYSQL_PWD", server.password}}, dumpFile, &status, &error);
                           }));
  };
  ours();
  theirs();
  theirs();
  ours();
  // The checksum answer begins with the database name, so each answer's prefix of that length is
  // cut off before comparing. For example, "bench_restored.sales 123" becomes ".sales 123".
  const bool sameTables =
      restoredWell &&
      restored.query("checksum table sales").substr(restored.name().size()) ==
          peerRestored.query("checksum table sales").substr(peerRestored.name().size());

  // The ratio is launcher time over dump plus zip, so a goal of 0.75 asks the launcher to take at
  // most three quarters of the peer's time.
  const double peer = peerDumpTime + peerZipTime;
  std::printf("dump %.1f MB, archive %.1f MB (unzip -t %s, dump entry %s)\n",
              fs::file_size(dumpFile) / 1048576.0, fs::file_size(archive) / 1048576.0,
              archiveOk ? "ok" : "FAILED", sameBytes ? "byte for byte" : "DIFFERS");
  std::printf(
      "backup:  launcher %.2f s   peer mysqldump %.2f s + zip -6 %.2f s = %.2f s   ratio %.2f "
      "(goal <= 0.75)%s\n",
      backup, peerDumpTime, peerZipTime, peer, backup / peer, made == 1 ? "" : "  FAILED");
  std::printf("restore: launcher %.2f s   peer mysql < file %.2f s   ratio %.2f (goal <= 1.05)%s\n",
              restore, peerRestore, restore / peerRestore, sameTables ? "" : "  TABLES DIFFER");
  char dumped[32];
  // For example, a dump of 104857600 bytes gives the label "100 MB dump".
  std::snprintf(dumped, sizeof dumped, "%.0f MB dump", fs::file_size(dumpFile) / 1048576.0);
  // The note reports only the first failure, checked in the order backup, archive test, entry
  // bytes; otherwise it shows the goal.
  bench::addRow(bench::Row(std::string("backup, ") + dumped, backup, bench::kSeconds)
                    .against("mysqldump + zip -6", peer)
                    .note(made != 1    ? "backup FAILED"
                          : !archiveOk ? "unzip -t FAILED"
                          : !sameBytes ? "archived dump DIFFERS"
                                       : "goal <= 0.75"));
  bench::addRow(bench::Row(std::string("restore, ") + dumped, restore, bench::kSeconds)
                    .against("mysql < file", peerRestore)
                    .note(sameTables ? "goal <= 1.05" : "TABLES DIFFER"));
  fs::current_path("/");
  fs::remove_all(dir);
  return archiveOk && sameBytes && sameTables && made == 1 ? 0 : 1;
}

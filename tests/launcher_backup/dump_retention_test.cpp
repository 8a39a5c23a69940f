// Old dumps beside their archives: only a dump past its days whose archive
// reads back to the same bytes goes; a dump whose archive is missing,
// damaged or holds other bytes stays and says why, as do the newest backup's
// dump, young dumps, files outside the month folders and every archive.
#include "launcher/backup/dump_retention.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher/backup/archive.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

std::string dumpText(const std::string& name) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "INSERT INTO t VALUES (" + std::to_string(i) + ",'" + name + "');\n";
  return text + "-- Dump completed on 2026-12-01  1:00:00\n";
}

// An archive as a backup writes it: the dump streamed, then readme.txt.
void writeArchive(const std::string& dump, const std::string& bytes) {
  launcher::TArchiveWriter writer(launcher::ArchiveOfDump(dump), fs::path(dump).filename(),
                                  "readme.txt", "readme\r\n");
  std::string error;
  ASSERT_TRUE(writer.Begin(&error)) << error;
  writer.Feed(bytes);
  ASSERT_TRUE(writer.Finish(true, &error)) << error;
}

void age(const std::string& path, int days) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24) * days);
}

TEST(DumpRetention, OnlyOldDumpsWhoseArchivesHoldThemGo) {
  TempDir temp;
  const std::string root = temp.path() + "backup/";
  struct Row {
    const char* name;
    std::string dump;  // under root
    int days;          // how old
    enum { Good, Missing, OtherBytes, Damaged } archive;
    bool goes;
    const char* logged;  // what the daily-log line says of it
  };
  const std::vector<Row> rows = {
      {"old, archive good", "202610/shop2026-10-01-0100-#A.SQL", 40, Row::Good, true,
       "删除超过7天的备份文件"},
      {"old, no archive", "202610/shop2026-10-02-0100-#B.SQL", 39, Row::Missing, false,
       "不存在"},
      {"old, archive of other bytes", "202610/shop2026-10-03-0100-#C.SQL", 38, Row::OtherBytes,
       false, "压缩文件未通过验证"},
      {"old, archive damaged", "202611/shop2026-11-01-0100-#D.SQL", 30, Row::Damaged, false,
       "压缩文件未通过验证"},
      {"young", "202612/shop2026-12-10-0100-#E.SQL", 2, Row::Good, false, nullptr},
      {"not in a month folder", "old/shop2026-09-01-0100-#F.SQL", 60, Row::Good, false, nullptr},
  };
  for (const Row& row : rows) {
    const std::string dump = root + row.dump;
    fs::create_directories(fs::path(dump).parent_path());
    const std::string bytes = dumpText(row.name);
    writeFile(dump, bytes);
    if (row.archive == Row::Good || row.archive == Row::Damaged) writeArchive(dump, bytes);
    if (row.archive == Row::OtherBytes) writeArchive(dump, dumpText("something else"));
    if (row.archive == Row::Damaged) {
      // A byte in the middle of the deflated dump: its CRC no longer holds.
      std::string archive = readFile(launcher::ArchiveOfDump(dump));
      archive[archive.size() / 3] ^= 0x55;
      writeFile(launcher::ArchiveOfDump(dump), archive);
    }
    age(dump, row.days);
  }
  std::vector<std::string> log;
  int kept = 0;
  const int removed = launcher::RemoveOldDumps(
      root, 7, [&log](const std::string& line) { log.push_back(line); }, [&kept] { ++kept; });

  EXPECT_EQ(removed, 1);
  EXPECT_GT(kept, 0) << "the window was not kept painting while archives were read";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string dump = root + row.dump;
    EXPECT_EQ(fs::exists(dump), !row.goes);
    if (row.archive != Row::Missing) {
      EXPECT_TRUE(fs::exists(launcher::ArchiveOfDump(dump)));
    }
    int lines = 0;
    for (const std::string& line : log) {
      if (line.find(dump) == std::string::npos) continue;
      ++lines;
      if (row.logged != nullptr) {
        EXPECT_NE(line.find(row.logged), std::string::npos) << line;
      }
    }
    EXPECT_EQ(lines, row.logged != nullptr ? 1 : 0) << ::testing::PrintToString(log);
  }
}

TEST(DumpRetention, TheSettingIsAPositiveWholeNumberOfDaysOrNothing) {
  const std::map<std::string, int> rows = {{"", 0},   {"0", 0},  {"7", 7},     {"30", 30},
                                           {"-3", 0}, {"7x", 0}, {"abc", 0}, {"99999999999", 0}};
  for (const auto& [setting, days] : rows) EXPECT_EQ(launcher::KeepDumpDays(setting), days) << setting;
}

TEST(DumpRetention, TheNewestBackupAndAllWithoutTheSettingStay) {
  TempDir temp;
  const std::string dump = temp.path() + "202601/shop2026-01-01-0100-#A.SQL";
  fs::create_directories(fs::path(dump).parent_path());
  writeFile(dump, dumpText("a"));
  writeArchive(dump, dumpText("a"));
  age(dump, 400);
  const auto quiet = [](const std::string&) {};
  // Alone, it is the newest backup however old.
  EXPECT_EQ(launcher::RemoveOldDumps(temp.path(), 7, quiet, [] {}), 0);
  EXPECT_TRUE(fs::exists(dump));
  // Once a newer one stands beside it, only the setting keeps it.
  writeFile(temp.path() + "202601/newer.SQL", "x");
  EXPECT_EQ(launcher::RemoveOldDumps(temp.path(), 0, quiet, [] {}), 0);
  EXPECT_TRUE(fs::exists(dump));
  EXPECT_EQ(launcher::RemoveOldDumps(temp.path(), 7, quiet, [] {}), 1);
  EXPECT_FALSE(fs::exists(dump));
}

}  // namespace

/*
 * Gathers every dump file in the month folders under the root, leaves the newest one and those
 * written since the cutoff, and checks each remaining dump against its archive before deleting it.
 * The check streams the archive entry through ReadArchiveDump and compares it piece by piece with
 * the dump on disk. Nothing is deleted when the archive is missing, differs or cannot be read.
 * `keepAlive` runs after each piece that matches.
 */
#include "launcher/backup/dump_retention.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "launcher/backup/archive.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// Only names of exactly six digits count as month folders; a five-digit name or one with a letter
// is skipped.
bool monthFolder(const std::string& name) {
  if (name.size() != 6) return false;
  for (char c : name)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Compares the last four characters case-insensitively, so "x.SQL" counts too; names shorter than
// four characters never match.
bool dumpName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string suffix = name.substr(name.size() - 4);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".sql";
}

struct Dump {
  fs::path path;
  fs::file_time_type written;
};

// Empty when the archive holds exactly the dump's bytes; otherwise why not.
std::string verify(const fs::path& dump, const std::string& archive,
                   const std::function<void()>& keepAlive) {
  std::ifstream in(dump, std::ios::binary);
  if (!in) return dump.string() + ": " + std::strerror(errno);
  std::error_code error;
  const auto size = static_cast<long long>(fs::file_size(dump, error));
  if (error) return dump.string() + ": " + error.message();
  std::string mismatch;
  std::string mine;
  long long compared = 0;
  std::string readError;
  const bool read = ReadArchiveDump(
      archive,
      [&](long long entrySize) {
        // The size check comes first: when it fails, the first piece is refused, so no bytes are
        // compared.
        if (entrySize != size) {
          mismatch = "大小不同（压缩文件里 " + std::to_string(entrySize) + " 字节，备份文件 " +
                     std::to_string(size) + " 字节）";
        }
      },
      [&](std::string_view bytes) {
        if (!mismatch.empty()) return false;
        mine.resize(bytes.size());
        in.read(mine.data(), static_cast<std::streamsize>(bytes.size()));
        if (in.gcount() != static_cast<std::streamsize>(bytes.size()) ||
            std::memcmp(mine.data(), bytes.data(), bytes.size()) != 0) {
          // `compared` still holds the bytes matched before this piece, so the offset given is
          // where the differing piece starts.
          mismatch = "内容不同（第 " + std::to_string(compared) + " 字节之后）";
          return false;
        }
        compared += static_cast<long long>(bytes.size());
        keepAlive();
        return true;
      },
      &readError);
  // The mismatch is tested before the read result so that its text is returned rather than the
  // reader's error.
  if (!mismatch.empty()) return mismatch;
  if (!read) return readError;
  // The archive entry ended before the dump did.
  if (compared != size) return "内容不完整";
  return std::string();
}

}  // namespace

// Examples: "7" gives 7; "7d", "-3", "0" and an out-of-range number all give 0, because of the
// trailing character, the sign check or errno.
int KeepDumpDays(const std::string& setting) {
  if (setting.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  const long days = std::strtol(setting.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || days <= 0 || days > INT_MAX) return 0;
  return static_cast<int>(days);
}

std::string ArchiveOfDump(const std::string& dumpPath) {
  // "a/b.sql" becomes "a/b.zip"; a path shorter than three characters becomes just "zip".
  return dumpPath.substr(0, dumpPath.size() >= 3 ? dumpPath.size() - 3 : 0) + "zip";
}

int RemoveOldDumps(const std::string& root, int days, const std::function<void(const std::string&)>& log,
                   const std::function<void()>& keepAlive) {
  if (days <= 0) return 0;
  std::vector<Dump> dumps;
  std::error_code error;
  for (const fs::directory_entry& month : fs::directory_iterator(root, error)) {
    if (!month.is_directory(error) || !monthFolder(month.path().filename().string())) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(month.path(), error)) {
      if (!entry.is_regular_file(error) || !dumpName(entry.path().filename().string())) continue;
      const fs::file_time_type written = entry.last_write_time(error);
      if (!error) dumps.push_back({entry.path(), written});
    }
  }
  // The newest dump across all months is spared even when it is past the cutoff, so at least one
  // dump always stays.
  if (dumps.empty()) return 0;
  const auto newest = std::max_element(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) {
    return a.written < b.written;
  });
  // With days = 3 the cutoff is 72 hours before now; a dump written at or after it stays.
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24) * days;
  int removed = 0;
  for (auto dump = dumps.begin(); dump != dumps.end(); ++dump) {
    if (dump == newest || dump->written >= cutoff) continue;
    const std::string path = dump->path.string();
    const std::string archive = ArchiveOfDump(path);
    const std::string problem = fs::exists(archive, error) ? verify(dump->path, archive, keepAlive)
                                                           : archive + " 不存在";
    if (!problem.empty()) {
      log("保留超过" + std::to_string(days) + "天的备份文件 " + path + "：压缩文件未通过验证：" +
          problem);
      continue;
    }
    if (!fs::remove(dump->path, error)) {
      log("无法删除超过" + std::to_string(days) + "天的备份文件 " + path + "：" + error.message());
      continue;
    }
    log("删除超过" + std::to_string(days) + "天的备份文件 " + path + "（压缩文件已验证：" + archive +
        "）");
    ++removed;
  }
  return removed;
}

}  // namespace launcher

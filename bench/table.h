// Rows of the one table bench/run prints after every program has run. When
// NORVEX_BENCH_TABLE names a file, each row goes there as one line of tab-
// separated fields (bench/table.py reads them); otherwise rows go nowhere,
// so that a program run alone prints only its usual output.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace bench {

// Units of a figure: the table scales these two to ns..s and kB/s..GB/s;
// any other unit (what is counted, "numbers/s", or nothing) is shown as it is.
inline const char* const kSeconds = "s";  // per operation
inline const char* const kBytesPerSecond = "B/s";

// One row: addRow(Row("backup", 2.1, kSeconds).against("mysqldump", 4.3).note("...")).
// Names are ASCII: narrow literals of this project are GB18030 bytes.
struct Row {
  Row(std::string rowName, double figure, std::string figureUnit)
      : name(std::move(rowName)), ours(figure), unit(std::move(figureUnit)) {}
  Row& against(std::string peerName, double figure) {
    peer = std::move(peerName);
    peerFigure = figure;
    return *this;
  }
  Row& higherIsBetter() {
    lowerIsBetter = false;
    return *this;
  }
  Row& note(std::string text) {
    remark = std::move(text);
    return *this;
  }

  std::string name;
  double ours;
  std::string unit;
  std::string peer;         // empty when nothing is compared
  double peerFigure = NAN;  // in `unit`; NaN when the peer has none
  bool lowerIsBetter = true;
  std::string remark;
};

namespace detail {
inline std::string field(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}
inline std::string number(double value) {
  if (!std::isfinite(value)) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}
}  // namespace detail

// Fields: program, name, ours, unit, peer, peer's figure, ratio (ours over
// the peer's), better, note.
inline void addRow(const Row& row) {
  const char* path = std::getenv("NORVEX_BENCH_TABLE");
  if (path == nullptr || *path == '\0') return;
  const double ratio =
      std::isfinite(row.ours) && std::isfinite(row.peerFigure) && row.peerFigure != 0
          ? row.ours / row.peerFigure
          : NAN;
  const std::string line =
      detail::field(program_invocation_short_name) + '\t' + detail::field(row.name) + '\t' +
      detail::number(row.ours) + '\t' + detail::field(row.unit) + '\t' + detail::field(row.peer) +
      '\t' + detail::number(row.peerFigure) + '\t' + detail::number(ratio) + '\t' +
      (row.lowerIsBetter ? "lower" : "higher") + '\t' + detail::field(row.remark) + '\n';
  // One appending write per line: rows from several processes never interleave.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    std::perror("NORVEX_BENCH_TABLE");
  close(fd);
}

}  // namespace bench

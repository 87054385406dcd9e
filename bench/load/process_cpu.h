#pragma once
// CPU time of processes, from /proc: what a load driver reads before and
// after a phase to tell what the server (every process the postmaster
// started) or the pooler spent on it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::load {

// The fields of /proc/PID/stat after the command's name (field 3 first);
// empty when the process is gone.
inline std::vector<std::string> stat_fields(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const auto close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos || close + 2 > text.size()) return fields;
  std::istringstream words(text.substr(close + 2));
  for (std::string f; words >> f;) fields.push_back(f);
  return fields;
}

// utime + stime in seconds (0 for a process that is gone).
inline double process_seconds(int pid) {
  const auto f = stat_fields(pid);
  if (f.size() < 13) return 0;
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline int parent_of(int pid) {
  const auto f = stat_fields(pid);
  return f.size() < 2 ? 0 : std::stoi(f[1]);
}

// Every process whose parent is `parent`.
inline std::vector<int> children_of(int parent) {
  std::vector<int> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (parent_of(pid) == parent) pids.push_back(pid);
  }
  return pids;
}

// CPU seconds so far of each process, by pid. Differences of two of them
// count a process that started between them in full, and one that ended
// between them not at all (the pooler keeps its server connections, so
// the server's backends live through a phase).
using CpuTimes = std::map<int, double>;

inline CpuTimes cpu_times(const std::vector<int>& pids) {
  CpuTimes t;
  for (int pid : pids) t[pid] = process_seconds(pid);
  return t;
}

inline double cpu_spent(const CpuTimes& before, const CpuTimes& after) {
  double spent = 0;
  for (const auto& [pid, seconds] : after) {
    const auto it = before.find(pid);
    spent += seconds - (it == before.end() ? 0 : it->second);
  }
  return spent;
}

}  // namespace quorvel::load

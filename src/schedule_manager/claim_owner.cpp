#include "schedule_manager/claim_owner.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <sstream>

namespace corvane {
namespace {

std::string first_line(const char* file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// What /proc/<pid>/stat tells of a process: its state (field 3) and its
// start (field 22, starttime); none where it cannot be read. The command
// name (field 2) may hold spaces and parentheses, so the fields are counted
// from its last closing parenthesis.
struct ProcessStat {
  std::string state;
  std::string start;
};

std::optional<ProcessStat> stat_of(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return std::nullopt;
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  ProcessStat out;
  std::string field;
  for (int n = 3; n <= 22; ++n) {
    if (!(fields >> field)) return std::nullopt;
    if (n == 3) out.state = field;
  }
  out.start = field;
  return out;
}

}  // namespace

const ClaimOwner& this_process() {
  static const ClaimOwner self = [] {
    ClaimOwner o;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) o.host = host;
    o.boot = first_line("/proc/sys/kernel/random/boot_id");
    o.pid = ::getpid();
    if (auto stat = stat_of(o.pid)) o.start = stat->start;
    return o;
  }();
  return self;
}

bool has_ended(const ClaimOwner& owner) {
  const ClaimOwner& self = this_process();
  if (owner.host != self.host) return false;
  if (!owner.boot.empty() && !self.boot.empty() && owner.boot != self.boot) return true;
  if (owner.pid <= 0 || (::kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH)) return true;
  // A process of that id: the claimant, unless it is what is left of it (a
  // zombie its parent has not reaped) or a later process given its id.
  const auto stat = stat_of(owner.pid);
  if (!stat) return false;
  if (stat->state == "Z" || stat->state == "X") return true;
  return !owner.start.empty() && stat->start != owner.start;
}

std::string owner_text(const ClaimOwner& owner) {
  return "process " + std::to_string(owner.pid) + " on " + (owner.host.empty() ? "this machine" : owner.host);
}

nlohmann::json owner_json(const ClaimOwner& owner) {
  return {{"host", owner.host}, {"boot", owner.boot}, {"pid", owner.pid}, {"start", owner.start}};
}

std::optional<ClaimOwner> owner_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto host = value.find("host"), boot = value.find("boot"), pid = value.find("pid"), start = value.find("start");
  if (host == value.end() || boot == value.end() || pid == value.end() || start == value.end() ||
      !host->is_string() || !boot->is_string() || !pid->is_number_integer() || !start->is_string())
    return std::nullopt;
  return ClaimOwner{host->get<std::string>(), boot->get<std::string>(), pid->get<std::int64_t>(),
                    start->get<std::string>()};
}

}  // namespace corvane

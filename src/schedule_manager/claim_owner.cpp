#include "schedule_manager/claim_owner.h"

#include <unistd.h>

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

// Field 22 of /proc/<pid>/stat (starttime); empty when there is no such
// process, or only what is left of one that has ended (a zombie that its
// parent has not reaped). The command name (field 2) may hold spaces and
// parentheses, so the fields are counted from its last closing parenthesis.
std::string start_of(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return {};
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return {};
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  for (int n = 3; n <= 22; ++n) {
    if (!(fields >> field)) return {};
    if (n == 3 && (field == "Z" || field == "X")) return {};
  }
  return field;
}

}  // namespace

const ClaimOwner& this_process() {
  static const ClaimOwner self = [] {
    ClaimOwner o;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) o.host = host;
    o.boot = first_line("/proc/sys/kernel/random/boot_id");
    o.pid = ::getpid();
    o.start = start_of(o.pid);
    return o;
  }();
  return self;
}

bool has_ended(const ClaimOwner& owner) {
  const ClaimOwner& self = this_process();
  if (owner.host != self.host) return false;
  if (owner.boot != self.boot) return true;
  const std::string start = start_of(owner.pid);
  return start.empty() || start != owner.start;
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

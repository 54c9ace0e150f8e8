// The state dump's section registry: each game folder adds what it knows about.
#include <vector>

#include "ads/AdsDump.h"
#include "content/content.h"
#include "social/SocialDump.h"
#include "services/MyFireBaseRemoteConfig.h"

namespace content {

namespace {
std::vector<std::pair<std::string, DumpSection>>& Sections() {
  static std::vector<std::pair<std::string, DumpSection>> s{{"ads", ads::FillDump}};
  return s;
}
}  // namespace

void AddDumpSection(const std::string& name, DumpSection fill) {
  for (auto& [n, f] : Sections()) {
    if (n == name) {
      f = std::move(fill);
      return;
    }
  }
  Sections().emplace_back(name, std::move(fill));
}

eng::json::Json DumpState() {
  eng::json::Json out = eng::json::Json::object();
  for (auto& [name, fill] : Sections()) {
    eng::json::Json section = eng::json::Json::object();
    fill(section);
    out[name] = std::move(section);
  }
  eng::json::Json social = eng::json::Json::object();
  social::FillSocialDump(social);
  out["social"] = std::move(social);
  out["remoteConfig"] = RemoteConfigDump();
  return out;
}

}  // namespace content

// The game's two-parameter app event sends its parameters in the order it gives them (beside
// the parameters, as the services store them), whichever way round the names sort.
#include "social/FacebookManager.h"
#include "social_fixture.h"

namespace socialtest {
namespace {

class AppEventOrderTest : public SocialTest {
 protected:
  Json Sent(const std::string& name) {
    for (const auto& c : t().history())
      if (c.callName == "SocialLogAppEvent" && c.body.value("Name", "") == name) return c.body;
    return nullptr;
  }
};

TEST_F(AppEventOrderTest, TheTwoParametersGoOutInTheOrderGiven) {
  ASSERT_NE(FacebookManager::instance, nullptr);
  struct Case {
    const char* event;
    const char* first;
    const char* second;
  };
  for (Case c : {Case{"order_ab", "zeta", "alpha"}, Case{"order_ba", "alpha", "zeta"}}) {
    SCOPED_TRACE(c.event);
    FacebookManager::instance->LogEvent(c.event, c.first, "1", c.second, "2");
    h().Frame();
    Json body = Sent(c.event);
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["ParamOrder"], Json::array({c.first, c.second}));
    EXPECT_EQ(body["Params"][c.first], "1");
    EXPECT_EQ(body["Params"][c.second], "2");
  }
  // One parameter: its list has the one name; none: no parameters at all.
  FacebookManager::instance->LogEvent("single", "only", "x");
  FacebookManager::instance->LogEvent("bare");
  h().Frame();
  EXPECT_EQ(Sent("single")["ParamOrder"], Json::array({"only"}));
  EXPECT_FALSE(Sent("bare").contains("Params"));
  EXPECT_FALSE(Sent("bare").contains("ParamOrder"));
}

}  // namespace
}  // namespace socialtest

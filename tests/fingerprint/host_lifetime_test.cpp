// Hosts that let go of the control inside its own events, as a page or a form that removes the
// control once enrollment has ended does. The program runs with Wine's heap checking, which
// fills freed memory with a pattern: whatever touches the control or its event sink after they
// went faults here instead of passing by luck.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <vector>

#include "control_client.h"

namespace fingerprint_test {
namespace {

constexpr DISPID kOnSuccess = 5, kOnFailure = 6;

class HostLifetime : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scanner);
    scanner.Reset();
  }
  void TearDown() override {
    EXPECT_EQ(scanner.LiveObjects(), 0) << "nothing the scanner handed out is left";
  }

  Scanner scanner = Scanner::Simulated();
};

TEST_F(HostLifetime, TheHostLetsGoOfTheControlInsideItsEvent) {
  struct Case {
    const char* name;
    const wchar_t* enrollStatus;  // what the SDK's enrollment step answers
    DISPID event;
    bool destroyFirst;
  } cases[] = {
      {"OnSuccess, Destroy first", L"1", kOnSuccess, true},
      {"OnSuccess, released while connected", L"1", kOnSuccess, false},
      {"OnFailure, Destroy first", L"0", kOnFailure, true},
      {"OnFailure, released while connected", L"0", kOnFailure, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scanner.Reset();
    scanner.Results(L"EnrollFromImage", c.enrollStatus);
    ComPtr<IMyControl> control;
    ASSERT_EQ(CreateControl(control), S_OK);
    HostEvents events;
    events.Advise(control.get());
    HRESULT destroyed = S_FALSE;
    events.during = [&](DISPID) {
      if (c.destroyFirst) destroyed = control->Destroy();
      events.Unadvise();
      control = nullptr;  // the host's last reference
    };

    scanner.Touch(3);

    EXPECT_EQ(events.seen, std::vector<DISPID>{c.event});
    EXPECT_EQ(destroyed, c.destroyFirst ? S_OK : S_FALSE);
    EXPECT_FALSE(control);
    EXPECT_EQ(Server::Get().CanUnloadNow(), S_OK)
        << "the control and its sink are gone once the event is over";
    EXPECT_EQ(scanner.LiveObjects(), 0) << "and so is the SDK control";
  }
}

// Destroy inside a handler takes the link down before the event would keep the image: the
// event keeps nothing, so Enroll and ExtractTemplate afterwards answer as after any Destroy.
TEST_F(HostLifetime, DestroyInsideAHandlerLeavesNoImageBehind) {
  scanner.Results(L"EnrollFromImage", L"1");
  ComPtr<IMyControl> control;
  ASSERT_EQ(CreateControl(control), S_OK);
  HostEvents events;
  events.Advise(control.get());
  events.during = [&](DISPID) { EXPECT_EQ(control->Destroy(), S_OK); };
  scanner.Touch(3);
  ASSERT_EQ(events.seen, std::vector<DISPID>{kOnSuccess});

  scanner.Reset();
  EXPECT_EQ(control->Enroll(), S_OK);
  EXPECT_EQ(control->ExtractTemplate(), S_OK);
  EXPECT_EQ(scanner.Log(), L"") << "no SDK call after Destroy";
  events.Unadvise();
  control = nullptr;
}

}  // namespace
}  // namespace fingerprint_test

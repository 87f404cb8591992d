// Hosts that let go of the control inside its own events, as a page or a form that removes the
// control once enrollment has ended does. The program runs with Wine's heap checking, which
// fills freed memory with a pattern: whatever touches the control or its event sink after they
// went faults here instead of passing by luck.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control_client.h"
#include "image_file_checks.h"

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

// What the control showed the host inside one OnSuccess.
struct Published {
  std::wstring imageCode;
  std::wstring extractCode;
  image_checks::Bytes bmp;
};

std::wstring ImageCodeOf(IMyControl* control) {
  Bstr text;
  EXPECT_EQ(control->get_ImageCode(text.put()), S_OK);
  return text.str();
}
std::wstring ExtractCodeOf(IMyControl* control) {
  Bstr text;
  EXPECT_EQ(control->get_ExtractCode(text.put()), S_OK);
  return text.str();
}

// A message-only window whose messages run a host's code, as a page's alert() box dispatches
// the messages of its thread while it is up.
class ModalLoop {
 public:
  ModalLoop() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"NestedImageEventsModalLoop";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, windowClass.hInstance, nullptr);
  }
  ~ModalLoop() { DestroyWindow(window_); }

  // Posts `work` to the window and dispatches this thread's messages until it has run.
  void Run(std::function<void()> work) {
    ASSERT_NE(window_, nullptr);
    bool done = false;
    pending_ = [&] {
      work();
      done = true;
    };
    ASSERT_TRUE(PostMessageW(window_, WM_APP, 0, 0));
    MSG message;
    while (!done && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    EXPECT_TRUE(done);
  }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_APP && pending_) {
      std::function<void()> work = std::move(pending_);
      pending_ = nullptr;
      work();
      return 0;
    }
    return DefWindowProcW(window, message, w, l);
  }
  static inline std::function<void()> pending_;
  HWND window_ = nullptr;
};

// The SDK fires a second image event inside OnSuccess: directly, from a message a modal loop
// dispatches, and three deep. Afterwards everything the control holds or publishes is the
// newest image's: ImageCode, the image files and the stored raw image that ExtractTemplate and
// Enroll work on (the outer event must not store its older copy over it).
TEST_F(HostLifetime, NestedImageEventsLeaveTheNewestImageEverywhere) {
  struct Case {
    const char* name;
    int depth;   // image events in all, each fired inside the previous one's OnSuccess
    bool modal;  // fired from a message a modal loop dispatches, not from the handler itself
  } cases[] = {
      {"nested", 2, false},
      {"from a modal loop", 2, true},
      {"three deep", 3, false},
      {"three deep from modal loops", 3, true},
  };
  ModalLoop loop;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scanner.Reset();
    scanner.Results(L"EnrollFromImage", L"1");
    ComPtr<IMyControl> control;
    ASSERT_EQ(CreateControl(control), S_OK);
    HostEvents events;
    events.Advise(control.get());
    std::vector<Published> published(c.depth);  // by level, outermost first
    int level = 0;
    events.during = [&](DISPID dispid) {
      ASSERT_EQ(dispid, kOnSuccess);
      const int mine = level;
      // What this level's event published for its own image, before anything nests.
      published[mine] = {ImageCodeOf(control.get()), ExtractCodeOf(control.get()),
                         image_checks::Read(L"C:\\FingerImage\\FingerImage.bmp")};
      if (mine + 1 < c.depth) {
        level = mine + 1;
        const LONG finger = 4 + mine;  // every level its own finger, so its own template
        if (c.modal)
          loop.Run([&] { scanner.Touch(finger); });
        else
          scanner.Touch(finger);
      }
    };

    scanner.Touch(3);

    ASSERT_EQ(events.seen, std::vector<DISPID>(c.depth, kOnSuccess));
    const Published& newest = published[c.depth - 1];
    ASSERT_FALSE(newest.imageCode.empty());
    ASSERT_FALSE(newest.extractCode.empty());
    ASSERT_NE(newest.extractCode, published[0].extractCode) << "the fingers differ";
    EXPECT_EQ(ImageCodeOf(control.get()), newest.imageCode);
    EXPECT_EQ(ExtractCodeOf(control.get()), newest.extractCode);
    EXPECT_EQ(image_checks::Read(L"C:\\FingerImage\\FingerImage.bmp"), newest.bmp);

    // The stored image is the newest one: its template is the newest image's, not the outer's.
    ASSERT_EQ(control->put_ExtractCode(Bstr(L"").get()), S_OK);
    EXPECT_EQ(control->ExtractTemplate(), S_OK);
    EXPECT_EQ(control->Identify(), S_OK);  // publishes the extracted template
    EXPECT_EQ(ExtractCodeOf(control.get()), newest.extractCode)
        << "ExtractTemplate works on the newest image";
    events.Unadvise();
    control = nullptr;
  }
}

}  // namespace
}  // namespace fingerprint_test

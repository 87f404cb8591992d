// The card-swipe control on pages, as a browser hosts it (the site set first). With the
// AllowedSites policy a page it does not list cannot script it and starts no recording: the
// worker that opens the sound input never runs. Without a sound server every recording that
// starts says so on the console ("Recording...", "Error: 2", "ERROR EXCEPTION: "), which the
// test reads from its own standard output. Holds the resource lock SitePolicy.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "bstr.h"
#include "com_ptr.h"
#include "error_object.h"
#include "loaded_server.h"
#include "page_site.h"
#include "site_policy.h"
#include "Velquist.h"

namespace {

using activex::Bstr;
using activex::ComPtr;
using test_support::PageHost;
using test_support::SitePolicy;

const auto* const oleEnvironment =
    testing::AddGlobalTestEnvironment(new test_support::OleWithoutPolicyLeft);

const registry_test::LoadedServer& Server() {
  static const registry_test::LoadedServer server(VELQUIST_PATH);
  return server;
}

// The process's standard output, where the recording writes its lines, taken into a file for
// the object's life (the test's own messages wait until it is given back).
class CapturedOutput {
 public:
  explicit CapturedOutput(const char* path) : path_(path) {
    std::fflush(stdout);
    saved_ = _dup(1);
    const int file = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    if (saved_ >= 0 && file >= 0) ok_ = _dup2(file, 1) == 0;
    if (file >= 0) _close(file);
  }
  ~CapturedOutput() { Restore(); }
  bool ok() const { return ok_; }
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    saved_ = -1;
  }
  std::vector<std::string> Lines() const {
    std::fflush(stdout);
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  // Waits (at most a minute) until a line `line` has been written `count` times.
  bool WaitFor(const std::string& line, int count) const {
    for (int waited = 0; waited < 60000; waited += 20) {
      if (Count(line) >= count) return true;
      Sleep(20);
    }
    return false;
  }
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : Lines()) n += l == line;
    return n;
  }

 private:
  std::string path_;
  int saved_ = -1;
  bool ok_ = false;
};

const PageHost kHosts[] = {
    {"listed page", true, true, test_support::BrowserPage(L"http://host:8080/cards"), true},
    {"unlisted page", true, true, test_support::BrowserPage(L"http://host:8081/cards"), false},
    {"unlisted document", true, true, test_support::DocumentPage(L"file:///C:/cards.html"),
     false},
    {"page without a policy", false, true, test_support::BrowserPage(L"https://evil.test/"), true},
    {"no site", true, false, {}, true},
};

class VelquistSiteLock : public testing::TestWithParam<PageHost> {};

TEST_P(VelquistSiteLock, WhatThePageCanDo) {
  const PageHost& host = GetParam();
  ASSERT_TRUE(Server().loaded());
  std::optional<SitePolicy> policy;
  if (host.policy) {
    policy.emplace(std::vector<std::wstring>{L"http://host:8080", L"https://bank.example"});
  } else {
    SitePolicy::Remove();
  }
  ComPtr<IVelquist> control, other;
  ASSERT_EQ(Server().Create(CLSID_Velquist, control), S_OK);
  ASSERT_EQ(Server().Create(CLSID_Velquist, other), S_OK);  // on no page: never locked
  ComPtr<IOleClientSite> site;
  ComPtr<IOleObject> object;
  ASSERT_EQ(control.As(object), S_OK);
  if (host.site) {
    ASSERT_EQ(test_support::CreatePageSite(host.page, site.put_void()), S_OK);
    ASSERT_EQ(object->SetClientSite(site.get()), S_OK);
  }

  const std::string path = testing::TempDir() + "velquist_site_lock.txt";
  CapturedOutput output(path.c_str());
  ASSERT_TRUE(output.ok());
  const HRESULT started = control->StartRecording(1);
  const auto startError = test_support::TakeErrorObject();
  bool startLines = true;
  // With no sound server an allowed start fails too, but for want of an input.
  const HRESULT kNoInput = HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST);
  if (started != E_ACCESSDENIED) startLines = output.WaitFor("ERROR EXCEPTION: ", 1);
  Bstr text;
  const HRESULT read = control->get_GetTrack2(text.put());
  const auto readError = test_support::TakeErrorObject();
  // A recording by a control on no page: had the first control started one, its worker would
  // have written its line before this start could stop it.
  const HRESULT otherStarted = other->StartRecording(1);
  const bool otherLines = output.WaitFor("ERROR EXCEPTION: ", started != E_ACCESSDENIED ? 2 : 1);
  Bstr otherText;
  const HRESULT otherRead = other->get_GetTrack2(otherText.put());
  output.Restore();

  EXPECT_EQ(otherStarted, kNoInput);
  EXPECT_EQ(otherRead, S_OK);
  EXPECT_TRUE(otherLines && startLines) << "the recordings' lines were not written";
  if (host.allowed) {
    EXPECT_EQ(started, kNoInput);
    EXPECT_TRUE(startError.present && startError.iid == IID_IVelquist &&
                startError.description.find(L"no sound input") != std::wstring::npos)
        << startError.description;
    EXPECT_EQ(read, S_OK);
    EXPECT_EQ(output.Count("Recording..."), 2);
  } else {
    EXPECT_EQ(started, E_ACCESSDENIED);
    EXPECT_EQ(read, E_ACCESSDENIED);
    for (const auto& error : {startError, readError}) {
      EXPECT_TRUE(error.present && error.iid == IID_IVelquist &&
                  error.description.find(L"AllowedSites") != std::wstring::npos)
          << error.description;
    }
    EXPECT_EQ(output.Count("Recording..."), 1) << "the refused page started no recording";
  }
  for (const std::string& line : output.Lines()) std::printf("console: %s\n", line.c_str());

  EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Hosts, VelquistSiteLock, testing::ValuesIn(kHosts),
                         [](const testing::TestParamInfo<PageHost>& info) {
                           return test_support::PageHostTestName(info.param);
                         });

}  // namespace

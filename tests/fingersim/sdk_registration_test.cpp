// FingerSdkSim.dll as regsvr32 registered it in the prefix (fixture FingerSdkSim): the SDK
// created by its class identifier as the fingerprint control creates it, the channel by its
// ProgID, both in one DLL. Its registry entries are checked with the other servers'
// (tests/registration).
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "bstr.h"
#include "com_ptr.h"
#include "fingersdk.h"
#include "fingersdksim.h"
#include "scanner_object.h"

namespace {

using activex::Bstr;
using activex::ComPtr;

class Registered : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(Registered, TheControlCreatesTheSdkByItsClassAndScriptsFindTheChannel) {
  ComPtr<IFingerSdk> sdk;
  ASSERT_EQ(CoCreateInstance(CLSID_FingerSdk, nullptr, CLSCTX_INPROC_SERVER, IID_IFingerSdk, sdk.put_void()), S_OK);

  // The channel made through its ProgID acts on the SDK made through its class: one DLL.
  CLSID scannerClass = CLSID_NULL;
  ASSERT_EQ(CLSIDFromProgID(fingersim::ScannerObject::kProgId, &scannerClass), S_OK);
  ComPtr<IFingerSdkScanner> scanner;
  ASSERT_EQ(CoCreateInstance(scannerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IFingerSdkScanner, scanner.put_void()),
            S_OK);
  ASSERT_EQ(scanner->Reset(), S_OK);
  LONG status = -1, live = 0;
  ASSERT_EQ(sdk->StartupStage1(&status), S_OK);
  Bstr log;
  ASSERT_EQ(scanner->get_CallLog(log.put()), S_OK);
  EXPECT_EQ(log.str(), L"StartupStage1()");
  ASSERT_EQ(scanner->get_LiveObjects(&live), S_OK);
  EXPECT_EQ(live, 1);
}

}  // namespace

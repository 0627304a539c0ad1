// Helpers of the network-layer tests: owned texts, and the scripted fake library
// the bindings are pointed at.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeApi.h"
#include "netlib/VelNetLib.h"

// nil and "" must stay distinguishable in failure messages.
inline std::string Show(const char* S) { return S ? "\"" + std::string(S) + "\"" : std::string("nil"); }

// A PChar the test owns.
class TOwnedText {
 public:
  explicit TOwnedText(PChar P = nullptr) : FText(P) {}
  ~TOwnedText() { StrFree(FText); }
  TOwnedText(const TOwnedText&) = delete;
  TOwnedText& operator=(const TOwnedText&) = delete;
  PChar Get() const { return FText; }
  PChar* Out() { return &FText; }
  std::string Shown() const { return Show(FText); }

 private:
  PChar FText;
};

// The network-management binding pointed at the fake, which the test holds loaded
// so that its script lives across the binding's loads. At the end every buffer the
// fake handed out must have come back exactly once, and no reference may be left.
class FakeNetApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetApiSetLibraryName(kFakeNetApiDll);
    FLib = std::make_unique<TFakeLib>(kFakeNetApiDll);
    ASSERT_TRUE(FLib->Loaded());
    FLib->Proc<TFakeNetReset>("FakeNetReset")();
    SetServerInfo = FLib->Proc<TFakeNetSetServerInfo>("FakeNetSetServerInfo");
    SetShares = FLib->Proc<TFakeNetSetShares>("FakeNetSetShares");
    SetWkstaUsers = FLib->Proc<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers");
    SetSessions = FLib->Proc<TFakeNetSetSessions>("FakeNetSetSessions");
    SetOpenFiles = FLib->Proc<TFakeNetSetOpenFiles>("FakeNetSetOpenFiles");
    SetStatus = FLib->Proc<TFakeNetSetStatus>("FakeNetSetStatus");
    SetBatchLimit = FLib->Proc<TFakeNetSetBatchLimit>("FakeNetSetBatchLimit");
    SetAdapter = FLib->Proc<TFakeNetbiosSetAdapter>("FakeNetbiosSetAdapter");
    GetCall = FLib->Proc<TFakeNetGetCall>("FakeNetGetCall");
    NcbCommands = FLib->Proc<TFakeNetbiosCommands>("FakeNetbiosCommands");
    Outstanding = FLib->Proc<TFakeNetOutstandingBuffers>("FakeNetOutstandingBuffers");
    BadFrees = FLib->Proc<TFakeNetBadFrees>("FakeNetBadFrees");
    ASSERT_TRUE(SetServerInfo && SetShares && SetWkstaUsers && SetSessions && SetOpenFiles && SetStatus &&
                SetBatchLimit && SetAdapter && GetCall && NcbCommands && Outstanding && BadFrees);
  }

  void TearDown() override {
    EXPECT_EQ(Outstanding(), 0) << "buffers not given back";
    EXPECT_EQ(BadFrees(), 0) << "buffers freed twice or not the fake's";
    // A balanced binding is at zero: the next acquire is the first again.
    EXPECT_EQ(NetApiAcquire(), 1);
    NetApiRelease();
    FLib.reset();
    NetApiSetLibraryName(nullptr);
  }

  FakeNetCall Call(const char* Function) const {
    FakeNetCall C{};
    EXPECT_TRUE(GetCall(Function, &C)) << Function << " was not called";
    return C;
  }

  std::unique_ptr<TFakeLib> FLib;
  TFakeNetSetServerInfo SetServerInfo = nullptr;
  TFakeNetSetShares SetShares = nullptr;
  TFakeNetSetWkstaUsers SetWkstaUsers = nullptr;
  TFakeNetSetSessions SetSessions = nullptr;
  TFakeNetSetOpenFiles SetOpenFiles = nullptr;
  TFakeNetSetStatus SetStatus = nullptr;
  TFakeNetSetBatchLimit SetBatchLimit = nullptr;
  TFakeNetbiosSetAdapter SetAdapter = nullptr;
  TFakeNetGetCall GetCall = nullptr;
  TFakeNetbiosCommands NcbCommands = nullptr;
  TFakeNetOutstandingBuffers Outstanding = nullptr;
  TFakeNetBadFrees BadFrees = nullptr;
};

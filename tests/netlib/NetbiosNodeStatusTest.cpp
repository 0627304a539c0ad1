// Adapter addresses through the system's NetBIOS against a node-status responder
// behind a veth pair. nbt-namespace.sh builds the namespaces, starts the responder and
// runs this program under Wine in the querying namespace; it hands over the script it
// gave the responder in LUMIDEX_NBT_HOSTS ("address=kind ..."). Run any other way,
// the tests are skipped.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"

namespace {

struct TScriptedHost {
  std::string Address;
  std::string Expected;  // the MAC text, or "nil" for every kind that is no answer
};

// "02:00:5e:10:00:01" -> "02 00 5E 10 00 01"
std::string MacText(const std::string& Kind) {
  std::string Out;
  for (char C : Kind) {
    if (C == ':' || C == '-')
      Out += ' ';
    else
      Out += static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  }
  return Show(Out.c_str());
}

std::vector<TScriptedHost> ScriptedHosts() {
  std::vector<TScriptedHost> Hosts;
  const char* Env = std::getenv("LUMIDEX_NBT_HOSTS");
  std::istringstream In(Env ? Env : "");
  std::string Entry;
  while (In >> Entry) {
    const size_t Eq = Entry.find('=');
    if (Eq == std::string::npos) continue;
    std::string Kind = Entry.substr(Eq + 1);
    Kind = Kind.substr(0, Kind.find('@'));
    const bool IsMac = Kind.find(':') != std::string::npos;
    Hosts.push_back({Entry.substr(0, Eq), IsMac ? MacText(Kind) : "nil"});
  }
  return Hosts;
}

class NetbiosNodeStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hosts = ScriptedHosts();
    if (Hosts.empty()) GTEST_SKIP() << "needs the responder's namespace (run through nbt-namespace.sh as root)";
    ASSERT_GT(NetApiAcquire(), 0) << "the system's network library does not load";
  }
  void TearDown() override {
    if (!Hosts.empty()) NetApiRelease();
  }
  std::vector<TScriptedHost> Hosts;
};

// An answer gives its exact address; a zero unit id, a reply without names and
// silence all give nil, although the system reports success for each.
TEST_F(NetbiosNodeStatusTest, EachScriptedHostGivesItsAddressOrNil) {
  bool SawAnswer = false, SawNil = false;
  for (size_t i = 0; i < Hosts.size(); ++i) {
    const TScriptedHost& H = Hosts[i];
    // Both name forms the callers use: the tree's "\\host" and the bare address.
    const std::string Name = (i % 2 ? "\\\\" : "") + H.Address;
    SCOPED_TRACE(Name);
    EXPECT_EQ(TOwnedText(QueryAdapterMAC(Name.c_str())).Shown(), H.Expected);
    (H.Expected == "nil" ? SawNil : SawAnswer) = true;
  }
  EXPECT_TRUE(SawAnswer && SawNil) << "the script should hold answering and unanswering hosts";
}

// Parallel callers are served one at a time: none loses its answer or gets another's,
// and none hangs (a reset during another thread's query can hang both: the threads
// are then left behind and the test fails at its deadline).
TEST_F(NetbiosNodeStatusTest, EightThreadsKeepEveryAnswer) {
  std::vector<TScriptedHost> Answering;
  for (const TScriptedHost& H : Hosts)
    if (H.Expected != "nil") Answering.push_back(H);
  ASSERT_GE(Answering.size(), 2u);
  constexpr int kThreads = 8;
  constexpr int kQueriesEach = 4;
  struct TShared {
    std::mutex Lock;
    std::condition_variable Done;
    int Running = kThreads;
    std::vector<std::string> Failures;
  };
  auto Shared = std::make_shared<TShared>();
  for (int t = 0; t < kThreads; ++t) {
    std::thread([Shared, Answering, t] {
      std::vector<std::string> Failures;
      for (int q = 0; q < kQueriesEach; ++q) {
        const TScriptedHost& H = Answering[(t + q) % Answering.size()];
        const std::string Got = TOwnedText(QueryAdapterMAC(H.Address.c_str())).Shown();
        if (Got != H.Expected)
          Failures.push_back("thread " + std::to_string(t) + ", " + H.Address + ": " + Got + " instead of " +
                             H.Expected);
      }
      std::lock_guard<std::mutex> G(Shared->Lock);
      Shared->Failures.insert(Shared->Failures.end(), Failures.begin(), Failures.end());
      if (--Shared->Running == 0) Shared->Done.notify_all();
    }).detach();
  }
  // 32 answered queries take well under a second; silence costs 2.25 s per query.
  constexpr auto kDeadline = std::chrono::seconds(120);
  std::unique_lock<std::mutex> L(Shared->Lock);
  ASSERT_TRUE(Shared->Done.wait_for(L, kDeadline, [&] { return Shared->Running == 0; }))
      << Shared->Running << " of " << kThreads << " threads still in their queries";
  for (const std::string& F : Shared->Failures) ADD_FAILURE() << F;
}

}  // namespace

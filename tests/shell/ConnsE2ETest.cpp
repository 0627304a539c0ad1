// End to end: the real Lumidex.exe starts the connections monitor by RunAuto and logs
// the test's own sockets on 127.0.0.1 as they open, change state and close.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "EndToEnd.h"
#include "support/Listeners.h"
#include "support/LogText.h"

LUMIDEX_WINSOCK_ENVIRONMENT;

namespace {

constexpr DWORD LineMs = 60000;  // a few polls of 100 ms on a busy machine, with margin
constexpr char LogName[] = "logs\\Conns.log";

class TConnsProgram : public TProgramFolder {
 public:
  TConnsProgram()
      : TProgramFolder("[Startup]\r\nTrayIcon=0\r\n[Common]\r\nLogFilesPath=logs\r\n[HostSNMPConn]\r\n"
                       "RunAuto=1\r\nUpdateTimeInterval=100\r\nLogEnabled=1\r\nLogFileName=Conns.log\r\n") {
    MakeLogFolder();
  }
  std::vector<std::string> Lines() const { return LogMessages(Read(LogName)); }
  // Waits for a line that begins with Prefix.
  bool WaitForLine(const std::string& Prefix) const {
    return WaitForText(
        LogName,
        [&](const std::string& Log) {
          for (const std::string& L : LogMessages(Log))
            if (L.rfind(Prefix, 0) == 0) return true;
          return false;
        },
        LineMs);
  }
};

std::string End(SOCKET S, bool Peer) {
  sockaddr_in A{};
  int Len = sizeof(A);
  const int Got = Peer ? getpeername(S, reinterpret_cast<sockaddr*>(&A), &Len)
                       : getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len);
  return Got == 0 ? std::string(inet_ntoa(A.sin_addr)) + ":" + std::to_string(ntohs(A.sin_port)) : "?";
}

SOCKET ConnectTo(uint32_t Port) {
  SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = inet_addr("127.0.0.1");
  A.sin_port = htons(static_cast<u_short>(Port));
  if (connect(S, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0) {
    closesocket(S);
    return INVALID_SOCKET;
  }
  return S;
}

TEST(ConnsE2ETest, RunAutoLogsTheTestsSocketsOpeningChangingAndClosing) {
  TConnsProgram Folder;
  ASSERT_TRUE(Folder.Copied());
  TLumidexProcess Process;
  ASSERT_NE(StartLumidex(Process, Folder), nullptr);
  ASSERT_TRUE(Folder.WaitForLine("Monitoring started."));

  TListeners Listeners;
  const uint32_t Port = Listeners.Listen(0);
  ASSERT_NE(Port, 0u);
  const SOCKET Listener = Listeners.SocketOf(Port);
  SOCKET Client = ConnectTo(Port);
  ASSERT_NE(Client, INVALID_SOCKET);
  SOCKET Server = accept(Listener, nullptr, nullptr);
  ASSERT_NE(Server, INVALID_SOCKET);
  SOCKET Udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in UdpAddr{};
  UdpAddr.sin_family = AF_INET;
  UdpAddr.sin_addr.s_addr = inet_addr("127.0.0.1");
  ASSERT_EQ(bind(Udp, reinterpret_cast<sockaddr*>(&UdpAddr), sizeof(UdpAddr)), 0);

  const std::string ListenEnd = "127.0.0.1:" + std::to_string(Port);
  const std::string ClientEnd = End(Client, false);
  const std::string UdpEnd = End(Udp, false);
  EXPECT_TRUE(Folder.WaitForLine("Opened: TCP, local-" + ListenEnd + "  remote-0.0.0.0:0, listen"));
  EXPECT_TRUE(Folder.WaitForLine("Opened: TCP, local-" + ClientEnd + "  remote-" + ListenEnd + ", established"));
  EXPECT_TRUE(Folder.WaitForLine("Opened: TCP, local-" + ListenEnd + "  remote-" + ClientEnd + ", established"));
  EXPECT_TRUE(Folder.WaitForLine("Opened: UDP, local-" + UdpEnd + "  remote- _ ,  _ "));

  // The client closes first, so its end waits in timeWait once the server has closed too.
  shutdown(Client, SD_SEND);
  closesocket(Client);
  shutdown(Server, SD_SEND);
  closesocket(Server);
  EXPECT_TRUE(Folder.WaitForLine("Status changed: TCP, local-" + ClientEnd + "  remote-" + ListenEnd + ", timeWait"));

  // An abortive close: both rows go at once.
  SOCKET Aborting = ConnectTo(Port);
  ASSERT_NE(Aborting, INVALID_SOCKET);
  SOCKET Accepted = accept(Listener, nullptr, nullptr);
  ASSERT_NE(Accepted, INVALID_SOCKET);
  const std::string AbortingEnd = End(Aborting, false);
  ASSERT_TRUE(Folder.WaitForLine("Opened: TCP, local-" + AbortingEnd + "  remote-" + ListenEnd));
  const linger Abort{1, 0};
  setsockopt(Aborting, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&Abort), sizeof(Abort));
  closesocket(Aborting);
  EXPECT_TRUE(Folder.WaitForLine("Closed: TCP, local-" + AbortingEnd + "  remote-" + ListenEnd));
  closesocket(Accepted);
  EXPECT_TRUE(Folder.WaitForLine("Closed: TCP, local-" + ListenEnd + "  remote-" + AbortingEnd));

  Listeners.Close();
  closesocket(Udp);
  EXPECT_TRUE(Folder.WaitForLine("Closed: TCP, local-" + ListenEnd + "  remote-0.0.0.0:0"));
  EXPECT_TRUE(Folder.WaitForLine("Closed: UDP, local-" + UdpEnd + "  remote- _ "));

  ExitNormally(Process);
  const std::vector<std::string> Lines = Folder.Lines();
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.back(), "Monitoring stopped.");
}

}  // namespace

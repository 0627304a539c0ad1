// End to end: the real Lumidex.exe starts the connections monitor by RunAuto and logs
// the test's own sockets on 127.0.0.1 and on ::1 as they open, change state and close.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "EndToEnd.h"
#include "support/Listeners.h"
#include "support/LogText.h"

LUMIDEX_WINSOCK_ENVIRONMENT;

namespace {

// A line comes within a poll or two of 100 ms; on a busy machine a hundred and fifty.
constexpr DWORD LineMs = 15000;
// Relative to the program folder, matching LogFilesPath=logs and LogFileName=Conns.log below.
constexpr char LogName[] = "logs\\Conns.log";

class TConnsProgram : public TProgramFolder {
 public:
  // Tray icon off, logs in "logs", and the connections monitor started by RunAuto=1, polling every
  // 100 ms and writing its log.
  TConnsProgram()
      : TProgramFolder("[Startup]\r\nTrayIcon=0\r\n[Common]\r\nLogFilesPath=logs\r\n[HostSNMPConn]\r\n"
                       "RunAuto=1\r\nUpdateTimeInterval=100\r\nLogEnabled=1\r\nLogFileName=Conns.log\r\n") {
    MakeLogFolder();
  }
  std::vector<std::string> Lines() const { return LogMessages(Read(LogName)); }
  // Waits for a line that begins with Prefix.
  ::testing::AssertionResult WaitForLine(const std::string& Prefix) const {
    // Rereads the log until a message starts with Prefix (rfind at position 0 is a starts-with
    // test) or LineMs passes; the last argument describes what was awaited.
    return WaitForText(
        LogName,
        [&](const std::string& Log) {
          for (const std::string& L : LogMessages(Log))
            if (L.rfind(Prefix, 0) == 0) return true;
          return false;
        },
        LineMs, "a line beginning \"" + Prefix + "\"");
  }
};

// A numeric address holds a colon only in the IPv6 form.
bool IsIPv6(const std::string& Address) { return Address.find(':') != std::string::npos; }

// A numeric address and port as a socket address; its length.
int SocketAddress(const std::string& Address, uint32_t Port, sockaddr_storage& A) {
  // Zeroed first so fields not set here stay 0; port 0 lets bind pick a free port.
  A = {};
  if (IsIPv6(Address)) {
    auto& A6 = reinterpret_cast<sockaddr_in6&>(A);
    A6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, Address.c_str(), &A6.sin6_addr);
    A6.sin6_port = htons(static_cast<u_short>(Port));
    return sizeof(sockaddr_in6);
  }
  auto& A4 = reinterpret_cast<sockaddr_in&>(A);
  A4.sin_family = AF_INET;
  inet_pton(AF_INET, Address.c_str(), &A4.sin_addr);
  A4.sin_port = htons(static_cast<u_short>(Port));
  return sizeof(sockaddr_in);
}

// An end as the log writes it: "a.b.c.d:port" or "[v6 address]:port".
std::string End(SOCKET S, bool Peer) {
  sockaddr_storage A{};
  int Len = sizeof(A);
  const int Got = Peer ? getpeername(S, reinterpret_cast<sockaddr*>(&A), &Len)
                       : getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len);
  if (Got != 0) return "?";
  char Text[INET6_ADDRSTRLEN] = {};
  if (A.ss_family == AF_INET6) {
    const auto& A6 = reinterpret_cast<const sockaddr_in6&>(A);
    inet_ntop(AF_INET6, &A6.sin6_addr, Text, sizeof Text);
    return "[" + std::string(Text) + "]:" + std::to_string(ntohs(A6.sin6_port));
  }
  const auto& A4 = reinterpret_cast<const sockaddr_in&>(A);
  inet_ntop(AF_INET, &A4.sin_addr, Text, sizeof Text);
  return std::string(Text) + ":" + std::to_string(ntohs(A4.sin_port));
}

SOCKET ConnectTo(const std::string& Address, uint32_t Port) {
  sockaddr_storage A{};
  const int Len = SocketAddress(Address, Port, A);
  SOCKET S = socket(A.ss_family, SOCK_STREAM, IPPROTO_TCP);
  // On a failed connect the socket is closed here, and INVALID_SOCKET tells the caller.
  if (connect(S, reinterpret_cast<sockaddr*>(&A), Len) != 0) {
    closesocket(S);
    return INVALID_SOCKET;
  }
  return S;
}

class ConnsE2ETest : public ::testing::TestWithParam<std::string> {};

TEST_P(ConnsE2ETest, RunAutoLogsTheTestsSocketsOpeningChangingAndClosing) {
  const std::string Address = GetParam();
  // A listener's remote end: the family's any address and port 0.
  const std::string AnyEnd = IsIPv6(Address) ? "[::]:0" : "0.0.0.0:0";
  TConnsProgram Folder;
  ASSERT_TRUE(Folder.Copied());
  TLumidexProcess Process;
  ASSERT_NE(StartLumidex(Process, Folder), nullptr);
  // Sockets are made only after the monitor reports it has started, so each is seen while the
  // monitor runs and logged as opened.
  ASSERT_TRUE(Folder.WaitForLine("Monitoring started."));

  TListeners Listeners(Address);
  // Listen(0) takes a free port and returns it, or 0 on failure.
  const uint32_t Port = Listeners.Listen(0);
  ASSERT_NE(Port, 0u);
  const SOCKET Listener = Listeners.SocketOf(Port);
  SOCKET Client = ConnectTo(Address, Port);
  ASSERT_NE(Client, INVALID_SOCKET);
  SOCKET Server = accept(Listener, nullptr, nullptr);
  ASSERT_NE(Server, INVALID_SOCKET);
  sockaddr_storage UdpAddr{};
  const int UdpLen = SocketAddress(Address, 0, UdpAddr);
  // A UDP socket bound on the same address; having no peer, it is logged with " _ " for its remote
  // end and state.
  SOCKET Udp = socket(UdpAddr.ss_family, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_EQ(bind(Udp, reinterpret_cast<sockaddr*>(&UdpAddr), UdpLen), 0);

  // Read after bind and connect, so they hold the ports actually chosen.
  const std::string ListenEnd = End(Listener, false);
  const std::string ClientEnd = End(Client, false);
  const std::string UdpEnd = End(Udp, false);
  // Four rows must appear: the listener, each direction of the connection, and the UDP socket.
  EXPECT_TRUE(Folder.WaitForLine("Opened: TCP, local-" + ListenEnd + "  remote-" + AnyEnd + ", listen"));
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
  SOCKET Aborting = ConnectTo(Address, Port);
  ASSERT_NE(Aborting, INVALID_SOCKET);
  SOCKET Accepted = accept(Listener, nullptr, nullptr);
  ASSERT_NE(Accepted, INVALID_SOCKET);
  const std::string AbortingEnd = End(Aborting, false);
  // Waits for the row to be logged first, so its removal is a change the monitor can see.
  ASSERT_TRUE(Folder.WaitForLine("Opened: TCP, local-" + AbortingEnd + "  remote-" + ListenEnd));
  // Linger on with a time of 0 makes closesocket reset the connection rather than close it in
  // order.
  const linger Abort{1, 0};
  setsockopt(Aborting, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&Abort), sizeof(Abort));
  closesocket(Aborting);
  EXPECT_TRUE(Folder.WaitForLine("Closed: TCP, local-" + AbortingEnd + "  remote-" + ListenEnd));
  closesocket(Accepted);
  EXPECT_TRUE(Folder.WaitForLine("Closed: TCP, local-" + ListenEnd + "  remote-" + AbortingEnd));

  // Closing the listener and the UDP socket removes the last rows of the test's own sockets.
  Listeners.Close();
  closesocket(Udp);
  EXPECT_TRUE(Folder.WaitForLine("Closed: TCP, local-" + ListenEnd + "  remote-" + AnyEnd));
  EXPECT_TRUE(Folder.WaitForLine("Closed: UDP, local-" + UdpEnd + "  remote- _ "));

  // After a normal exit the monitor's last log message must be its stop line.
  ExitNormally(Process);
  const std::vector<std::string> Lines = Folder.Lines();
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.back(), "Monitoring stopped.");
}

// Runs the test once on each loopback address, naming the runs IPv4 and IPv6.
INSTANTIATE_TEST_SUITE_P(BothFamilies, ConnsE2ETest, ::testing::Values("127.0.0.1", "::1"),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                           return IsIPv6(Info.param) ? "IPv6" : "IPv4";
                         });

}  // namespace

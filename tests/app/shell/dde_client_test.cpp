// The program's client calls: one conversation per service apart from the server's, writes
// with their time-out and the bytes taken, the quit request, and the other program's end of
// the conversation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "tests/app/shell/dde_fixture.h"
#include "tests/app/shell/silent_peer.h"

namespace {

namespace dde = plat::dde;
using tpxm_test::pump_until;

// For each test the fixture registers a peer server in the same process, with record as its
// callback, so the program's client calls can be checked against what the peer stored in seen_.
// Connects and writes have reached the callback by the time the client call returns, and the tests
// read seen_ straight after them. The end of a conversation arrives only while the user-interface
// queue runs, which is why those checks go through pump_until. A service needs ActivateClient
// before ClientSendData, whose result is either a byte count or an error value.
constexpr const char* kPeer = "TPX_Image";

// What the other program's server saw.
struct Seen {
  int type;
  // Own copies, so an entry does not depend on how long the callback's views and buffer stay
  // valid.
  std::string item, data;
  int format;
};

// The vector to fill comes in through user, so one function can serve several peers with separate
// records. Returning 1 accepts the connect or the data; the last test shows what a 0 does to a
// write.
int record(dde::Conv, std::string_view, std::string_view item, int type, int format,
           uint32_t size, const uint8_t* data, void* user) {
  static_cast<std::vector<Seen>*>(user)->push_back(
      {type, std::string(item), std::string(reinterpret_cast<const char*>(data), size), format});
  return 1;
}

class DdeClientThreads : public tpxm_test::DdeFixture {
 protected:
  // The base part goes first because it resets the user-interface layer and the recorded effects.
  // A failed registration is fatal here, so the test body is then not run.
  void SetUp() override {
    DdeFixture::SetUp();
    ASSERT_EQ(dde::register_server(kPeer, record, &seen_), dde::kOk);
  }
  std::vector<int> types() const {
    std::vector<int> t;
    for (const Seen& s : seen_) t.push_back(s.type);
    return t;
  }
  // The layer holds this vector's address as user data, so it grows during client calls and while
  // the queue is pumped.
  std::vector<Seen> seen_;
};

TEST_F(DdeClientThreads, OneConversationPerService) {
  EXPECT_EQ(tpxm::ActivateClient("NoSuchService"), dde::kErrNoService);
  EXPECT_EQ(tpxm::client_conv("NoSuchService"), dde::kNoConversation);
  // A malformed name has its own error, distinct from a well-formed name nobody serves.
  EXPECT_EQ(tpxm::ActivateClient("not a name"), dde::kErrBadServiceName);
  ASSERT_EQ(tpxm::ActivateClient(kPeer), 0);
  const uint32_t conv = tpxm::client_conv(kPeer);
  EXPECT_NE(conv, dde::kNoConversation);
  EXPECT_EQ(tpxm::dde_conv, dde::kNoConversation);   // the server's handle is not the client's
  // With the conversation open nothing more is connected to that service; another service is
  // still tried, and one that answers gets a conversation of its own.
  EXPECT_EQ(tpxm::ActivateClient(kPeer), 0);
  EXPECT_EQ(tpxm::client_conv(kPeer), conv);
  EXPECT_EQ(tpxm::ActivateClient("NoSuchService"), dde::kErrNoService);
  std::vector<Seen> other;
  ASSERT_EQ(dde::register_server("HVK-410", record, &other), dde::kOk);
  ASSERT_EQ(tpxm::ActivateClient("HVK-410"), 0);
  EXPECT_NE(tpxm::client_conv("HVK-410"), conv);
  EXPECT_EQ(tpxm::DeactivateClient("HVK-410"), 0);
  EXPECT_EQ(tpxm::client_conv("HVK-410"), dde::kNoConversation);
  EXPECT_EQ(tpxm::client_conv(kPeer), conv);   // closing one leaves the other open
  // One entry proves that the second activation did not reconnect; the connect to HVK-410 went
  // into the other vector.
  EXPECT_EQ(types(), std::vector<int>{dde::kConnect});
  EXPECT_EQ(seen_[0].item, "");
  EXPECT_EQ(tpxm::DeactivateClient(kPeer), 0);
  EXPECT_EQ(tpxm::client_conv(kPeer), dde::kNoConversation);
  // Closing with no conversation open still returns 0 and sends nothing: no kExecute shows up in
  // the final list, even after the quit variant.
  EXPECT_EQ(tpxm::DeactivateClient(kPeer), 0);
  EXPECT_EQ(tpxm::DeactivateAndQuitClient(kPeer), 0);
  EXPECT_TRUE(pump_until([&] { return seen_.size() == 2; }));
  EXPECT_EQ(types(), (std::vector<int>{dde::kConnect, dde::kDisconnect}));
}

TEST_F(DdeClientThreads, WritesGoOutInTheTextFormat) {
  const std::string info(512, 'i');
  EXPECT_EQ(tpxm::ClientSendData(kPeer, "Data_Info", info.data(), 512), -1);   // no conversation
  ASSERT_EQ(tpxm::ActivateClient(kPeer), 0);
  EXPECT_EQ(tpxm::ClientSendData(kPeer, "Data_Info", info.data(), 512), 512);
  EXPECT_EQ(tpxm::ClientSendData(kPeer, "Data_End", nullptr, 0), 0);
  // The connect plus two writes. The attempt before activation left no entry, and the empty write
  // with a null pointer did reach the peer.
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[1].type, dde::kDataReady);
  EXPECT_EQ(seen_[1].item, "Data_Info");
  EXPECT_EQ(seen_[1].data, info);
  EXPECT_EQ(seen_[1].format, dde::kFormatText);
  EXPECT_EQ(seen_[2].item, "Data_End");
  // Above the layer's limit nothing is sent.
  const std::string big(dde::kMaxDataBytes + 1, 'b');
  EXPECT_EQ(tpxm::ClientSendData(kPeer, "Data_Part0", big.data(), static_cast<uint32_t>(big.size())),
            dde::kErrTooLarge);
  EXPECT_EQ(seen_.size(), 3u);
}

TEST_F(DdeClientThreads, AWriteThatIsNotAnsweredTimesOutOnThePlatformClock) {
  std::string path;
  // The path is the one the layer derives for this service name, so the peer is found there
  // without register_server.
  ASSERT_EQ(dde::socket_path("Silent", &path), dde::kOk);
  tpxm_test::SilentPeer peer(path);
  ASSERT_EQ(tpxm::ActivateClient("Silent"), 0);
  {
    plat::clock::FakeClock clock(0.0, 0.01);
    const double start = clock.time();
    EXPECT_EQ(tpxm::ClientSendData("Silent", "Data_Info", "x", 1), dde::kErrTimeout);
    // The limit is in milliseconds and the clock in seconds, hence the division. The write must
    // last at least the limit and less than one second more.
    EXPECT_GE(clock.time() - start, tpxm::kClientTimeoutMs / 1000.0);
    EXPECT_LT(clock.time() - start, tpxm::kClientTimeoutMs / 1000.0 + 1.0);
  }
  EXPECT_EQ(tpxm::DeactivateClient("Silent"), 0);
}

TEST_F(DdeClientThreads, QuitGoesOutBeforeTheEnd) {
  ASSERT_EQ(tpxm::ActivateClient(kPeer), 0);
  EXPECT_EQ(tpxm::DeactivateAndQuitClient(kPeer), 0);
  // The handle is gone as soon as the call returns, before the peer's disconnect has been pumped.
  EXPECT_EQ(tpxm::client_conv(kPeer), dde::kNoConversation);
  ASSERT_TRUE(pump_until([&] { return seen_.size() == 3; }));
  EXPECT_EQ(types(), (std::vector<int>{dde::kConnect, dde::kExecute, dde::kDisconnect}));
  // Exactly four bytes: the command arrives without a terminating NUL.
  EXPECT_EQ(seen_[1].data, "Quit");
}

TEST_F(DdeClientThreads, TheOtherProgramsEndClearsTheConversation) {
  ASSERT_EQ(tpxm::ActivateClient(kPeer), 0);
  // Set by hand, so that the drop to 0 below can only come from the peer's end.
  tpxm::client_active = 1;
  ASSERT_EQ(dde::unregister_server(kPeer), dde::kOk);
  // The client learns of the end through the queue; from then on a write gives -1, as if the
  // service had never been activated.
  EXPECT_TRUE(pump_until([] { return tpxm::client_active == 0; }));
  EXPECT_EQ(tpxm::client_conv(kPeer), dde::kNoConversation);
  EXPECT_EQ(tpxm::ClientSendData(kPeer, "Data_End", "e", 1), -1);
}

TEST_F(DdeClientThreads, TheServersConversationAndTheClientsAreApart) {
  ASSERT_EQ(tpxm::ActivateServer("MTPX-184_S1"), 0);
  ASSERT_EQ(tpxm::ActivateClient(kPeer), 0);
  tpxm::client_active = 1;
  const uint32_t ours = tpxm::client_conv(kPeer);
  // The far end of a conversation with the program's own server; tpxm::dde_conv is the near end.
  dde::Conv outside = dde::kNoConversation;
  ASSERT_EQ(dde::connect("MTPX-184_S1", "DDE Data Exchange", nullptr, nullptr, 10000, &outside),
            dde::kOk);
  EXPECT_NE(tpxm::dde_conv, dde::kNoConversation);
  EXPECT_EQ(tpxm::client_conv(kPeer), ours);
  EXPECT_EQ(tpxm::ClientSendData(kPeer, "Data_End", "e", 1), 1);
  // The end of another program's conversation with a client link leaves client_active alone.
  std::vector<Seen> hvk;
  ASSERT_EQ(dde::register_server("HVK-410", record, &hvk), dde::kOk);
  ASSERT_EQ(tpxm::ActivateClient("HVK-410"), 0);
  ASSERT_EQ(dde::unregister_server("HVK-410"), dde::kOk);
  // Waiting for this handle to clear shows that the end was handled before client_active is
  // checked. Here the kPeer conversation is still open, whereas in the test above the one that
  // ended was the only one.
  EXPECT_TRUE(pump_until([] { return tpxm::client_conv("HVK-410") == dde::kNoConversation; }));
  EXPECT_EQ(tpxm::client_active, 1);
  // The server's conversation ending leaves the client's open.
  ASSERT_EQ(dde::disconnect(outside), dde::kOk);
  EXPECT_TRUE(pump_until([] { return tpxm::dde_conv == dde::kNoConversation; }));
  EXPECT_EQ(tpxm::client_conv(kPeer), ours);
  EXPECT_EQ(tpxm::client_active, 1);
}

TEST_F(DdeClientThreads, ARefusedItemTookNoBytes) {
  // The name has to be released before it can be registered again with a callback that accepts the
  // connect and refuses all else.
  ASSERT_EQ(dde::unregister_server(kPeer), dde::kOk);
  ASSERT_EQ(dde::register_server(kPeer, [](dde::Conv, std::string_view, std::string_view, int type,
                                           int, uint32_t, const uint8_t*, void*) {
              return type == dde::kConnect ? 1 : 0;
            }, nullptr), dde::kOk);
  ASSERT_EQ(tpxm::ActivateClient(kPeer), 0);
  // A refusal is 0 bytes taken, not an error value. An accepted empty write also returns 0, so a
  // caller has to compare the result with the length it sent, here 0 against 3.
  EXPECT_EQ(tpxm::ClientSendData(kPeer, "Data_Info", "abc", 3), 0);
}

}  // namespace

// Every command of the catalogue on a real serial line: a pseudo-terminal with a unit on the far
// end that records what arrives and acknowledges it. Each row names a call, its result and the
// packets it must put on the line, byte for byte.
#include "CommandPeer.h"

#include "protocol/Commands.h"
#include "protocol/SerialLink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

// The number does double duty: SetUpTestSuite names the environment variable after it,
// STRANDLINE_COM41, and then opens port 41. Both uses must agree, or the program would not be led
// to the pseudo-terminal's slave side.
constexpr int kPort = 41;
// CommandPeer also uses 5 as the address it reports when code 0x10 arrives as a broadcast, so the
// two values have to be changed together to keep describing one unit.
constexpr std::uint8_t A = 5;  // the unit's address in every row

// One table entry: Check runs `call`, compares its return value with `result`, and compares the
// bytes that reached the peer with `packets`. A new command is covered by adding a row, with no
// further code.
struct Row {
  const char* what;
  // std::function rather than a plain pointer, because some rows capture local arrays by
  // reference. Those captures stay valid because Check runs every call before it returns.
  std::function<int()> call;
  int result;
  std::vector<Bytes> packets;  // empty: nothing may be sent
};

// Builds the expected packet for unit A. Bytes left out are 0, so P(0x97) is also the full
// expectation for a filter of 0, and P(0x80) for a stream count of 0. The peer reads the address,
// code and selector of such a packet at indices 1, 2 and 3.
Bytes P(std::uint8_t command, std::uint8_t selector = 0, std::uint8_t b4 = 0, std::uint8_t b5 = 0,
        std::uint8_t b6 = 0, std::uint8_t b7 = 0) {
  return Packet(A, command, selector, b4, b5, b6, b7);
}

// Turns packets into text so that a failed comparison prints readable bytes. Each packet is put in
// brackets with two digits a byte: 0x2C gives digits[2] and digits[12], hence "2C". Packet
// boundaries are part of the text, so the same bytes split differently do not compare equal. An
// empty list gives "(nothing)" rather than an empty string.
std::string Hex(const std::vector<Bytes>& packets) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& packet : packets) {
    out += '[';
    for (std::size_t i = 0; i < packet.size(); i++) {
      if (i) out += ' ';
      out += digits[packet[i] >> 4];
      out += digits[packet[i] & 15];
    }
    out += ']';
  }
  return out.empty() ? "(nothing)" : out;
}

// One peer and one open link serve the whole suite, so state carries over from test to test. A
// test that starts a stream has to stop it again, and packet counts are never reset, which is why
// checks work from a count taken just before the call.
class CommandLine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The peer has to exist first, since its slave path is what the environment variable is set
    // to. The variable in turn has to be set before the port is opened.
    peer_ = std::make_unique<CommandPeer>();
    ::setenv(("STRANDLINE_COM" + std::to_string(kPort)).c_str(), peer_->slavePath().c_str(), 1);
    // A fatal assertion returns from this function at once, so nothing may be placed after it that
    // has to run even when the link fails to open.
    ASSERT_EQ(VXMultiChanInitCommunications_ALLVERSIONS(kPort, 38400), 0);
  }

  static void TearDownTestSuite() {
    // The program's side is shut down while the peer still exists, so the far end of the line does
    // not vanish under an open link. Swapping these two lines would reverse that.
    VXMultiChanExit_ALLVERSIONS();
    peer_.reset();
  }

  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the null pointer is not dereferenced on the next line, and
    // the test body does not run either.
    if (peer_ == nullptr) GTEST_SKIP() << "no link";
    // Lifts the ignore rule a previous test may have set; SerialNumberStopsAfterAFailedFirstPacket
    // leaves one behind. The value -1 can match no packet, because a code or selector byte lies
    // between 0 and 255.
    peer_->ignore(-1, -1);
  }

  // Runs each row and checks its result and the packets that reached the unit.
  static void Check(const std::vector<Row>& rows) {
    // Rows run in order on the same link, so a row may depend on the one before it, as each
    // StopDataStream row does on the stream started above it.
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      // Taken before the call, so that since(before) later returns just the packets this row
      // caused. If the peer has received 12 packets, the row's first one has index 12.
      const std::size_t before = peer_->count();
      // A non-fatal check: with a wrong return value the packets are still compared, which helps
      // to tell a wrong result from a wrong transmission.
      EXPECT_EQ(row.call(), row.result);
      // Silence cannot be observed directly without waiting for some arbitrary time. The line
      // keeps packets in order, so a version request sent afterwards arrives behind anything the
      // call had sent. It is answered, so when it returns 0 the peer has already recorded it. If
      // it fails, the fatal assertion leaves Check and the remaining rows are not run.
      if (row.packets.empty()) {
        // Nothing may have gone out: the next packet on the line is a probe.
        ASSERT_EQ(VXMultiChanGetVersion_ALLVERSIONS(A), 0);
        // The probe must be the sole packet since the row began. A refused call that had sent
        // something would show up as an extra bracketed group in front of 0x70.
        EXPECT_EQ(Hex(peer_->since(before)), Hex({P(0x70)}));
      } else {
        // Broadcasts are not answered, so their send returns before the peer has read them.
        peer_->waitFor(before + row.packets.size(), std::chrono::milliseconds(2000));
        // The wait's result is not tested on its own, because a packet missing after two seconds
        // makes this comparison fail and prints what did arrive. The whole list is compared, so
        // order, repeats and surplus packets count as well. A retry of a command would therefore
        // fail the row.
        EXPECT_EQ(Hex(peer_->since(before)), Hex(row.packets));
      }
    }
  }

  static std::unique_ptr<CommandPeer> peer_;
};

// A static data member that is not inline needs this one definition outside the class. It starts
// out null, which is the state SetUp looks for.
std::unique_ptr<CommandPeer> CommandLine::peer_;

// BCD words of the numbers used below, most significant byte first.
//   12.5 -> 12 50 00 42    -0.05 -> 50 00 00 BF    1.0 -> 10 00 00 41    123.4567 -> 12 34 56 43

TEST_F(CommandLine, IdentityAndAddressing) {
  // Integers go out with the high byte first: 0x01020304 becomes 01 02 03 04. Names go out
  // backwards, with the fifth character in the selector, so "AB" leaves the selector and the first
  // two data bytes at 0 and ends in 'B', 'A'. AddCell carries the new address 7 as data, because
  // the packet itself is addressed to 0. The refused mode 2 exercises the probe branch of Check.
  Check({
      {"GetVersion", [] { return VXMultiChanGetVersion_ALLVERSIONS(A); }, 0, {P(0x70)}},
      {"GetOperationMode", [] { return VXMultiChanGetOperationMode_ALLVERSIONS(A); }, 0, {P(0xC0)}},
      {"GetCellSerialNumber",
       [] { return VXMultiChanGetCellSerialNumber_ALLVERSIONS(A); },
       0,
       {P(0x30)}},
      {"SetCellSerialNumber",
       [] { return VXMultiChanSetCellSerialNumber_ALLVERSIONS_QRTONLY(A, 0x01020304); },
       0,
       {P(0x31, 0, 0x01, 0x02, 0x03, 0x04)}},
      {"GetCellName", [] { return VXMultiChanGetCellName_ALLVERSIONS(A); }, 0, {P(0x50)}},
      {"SetCellName ABCDE: E as selector, D C B A as data",
       [] { return VXMultiChanSetCellName_ALLVERSIONS(A, "ABCDE"); },
       0,
       {P(0x51, 'E', 'D', 'C', 'B', 'A')}},
      {"SetCellName of two characters pads with 0",
       [] { return VXMultiChanSetCellName_ALLVERSIONS(A, "AB"); },
       0,
       {P(0x51, 0, 0, 0, 'B', 'A')}},
      {"AddCell goes to the factory address",
       [] { return VXMultiChanAddCell_ALLVERSIONS(7); },
       0,
       {Packet(0x00, 0x11, 0, 7)}},
      {"ConfirmAdd", [] { return VXMultiChanConfirmAdd_ALLVERSIONS(A); }, 0, {P(0x10)}},
      {"RemoveCell", [] { return VXMultiChanRemoveCell_ALLVERSIONS(A); }, 0, {P(0x13)}},
      {"GetTambletMode", [] { return VXMultiChanGetTambletMode_ALLVERSIONS(A); }, 0, {P(0x7C)}},
      {"SetTambletMode 1",
       [] { return VXMultiChanSetTambletMode_QRTONLY(A, 1); },
       0,
       {P(0x7D, 0, 1)}},
      {"SetTambletMode 2 refused", [] { return VXMultiChanSetTambletMode_QRTONLY(A, 2); }, -2, {}},
  });
}

// The unit argument is an index, not the byte sent: 1 becomes 0x11, 4 becomes 0x24 and 6 becomes
// 0xF6. The forms differ in the range they accept. VER540 refuses 0 and 7, VER601 takes both but
// refuses 8, and VER703 takes 8 but refuses 9 and -1. A refusal returns -2 before anything is
// sent.
TEST_F(CommandLine, OutputSettings) {
  // Floats travel as six decimal digits and a final byte. In the values used here that byte is
  // 0x40 plus the power of ten applied to 0.dddddd, with 0x80 added for a negative number. So 12.5
  // is 0.125 times 10 squared and ends in 0x42, while -0.05 is 0.5 times 10 to the -1 and ends in
  // 0x80 + 0x3F = 0xBF. The filter rows test both sides of each limit: 0 and 128 pass, -1 and 129
  // do not.
  Check({
      {"GetActiveSensor", [] { return VXMultiChanGetActiveSensor_ALLVERSIONS(A); }, 0, {P(0x32)}},
      {"SetActiveSensor VER540",
       [] { return VXMultiChanSetActiveSensor_VER540(A, 2); },
       0,
       {P(0x33, 0, 2)}},
      {"SetActiveSensor VER700",
       [] { return VXMultiChanSetActiveSensor_VER700(A, 3, 0); },
       0,
       {P(0x33, 0, 3)}},
      {"SetActiveSensor VER700 selector",
       [] { return VXMultiChanSetActiveSensor_VER700(A, 3, 1); },
       0,
       {P(0x33, 1, 3)}},
      {"GetOutputUnit", [] { return VXMultiChanGetOutputUnit_ALLVERSIONS(A); }, 0, {P(0x92)}},
      {"OutputUnit VER540 refuses mV/V",
       [] { return VXMultiChanSetOutputUnit_VER540(A, 0); },
       -2,
       {}},
      {"OutputUnit VER540 refuses PSI",
       [] { return VXMultiChanSetOutputUnit_VER540(A, 7); },
       -2,
       {}},
      {"OutputUnit VER540 Lbs",
       [] { return VXMultiChanSetOutputUnit_VER540(A, 1); },
       0,
       {P(0x93, 0, 0x11)}},
      {"OutputUnit VER540 per cent",
       [] { return VXMultiChanSetOutputUnit_VER540(A, 6); },
       0,
       {P(0x93, 0, 0xF6)}},
      {"OutputUnit VER601 mV/V",
       [] { return VXMultiChanSetOutputUnit_VER601(A, 0); },
       0,
       {P(0x93, 0, 0xF0)}},
      {"OutputUnit VER601 PSI",
       [] { return VXMultiChanSetOutputUnit_VER601(A, 7); },
       0,
       {P(0x93, 0, 0x37)}},
      {"OutputUnit VER601 refuses Nm",
       [] { return VXMultiChanSetOutputUnit_VER601(A, 8); },
       -2,
       {}},
      {"OutputUnit VER703 Nm",
       [] { return VXMultiChanSetOutputUnit_VER703(A, 8); },
       0,
       {P(0x93, 0, 0x48)}},
      {"OutputUnit VER703 cm",
       [] { return VXMultiChanSetOutputUnit_VER703(A, 4); },
       0,
       {P(0x93, 0, 0x24)}},
      {"OutputUnit VER703 refuses 9", [] { return VXMultiChanSetOutputUnit_VER703(A, 9); }, -2, {}},
      {"OutputUnit VER703 refuses -1",
       [] { return VXMultiChanSetOutputUnit_VER703(A, -1); },
       -2,
       {}},
      {"GetOutputDigits", [] { return VXMultiChanGetOutputDigits_ALLVERSIONS(A); }, 0, {P(0x94)}},
      {"SetOutputDigits",
       [] { return VXMultiChanSetOutputDigits_ALLVERSIONS(A, 3); },
       0,
       {P(0x95, 0, 3)}},
      {"GetFilter", [] { return VXMultiChanGetFilter_ALLVERSIONS(A); }, 0, {P(0x96)}},
      {"SetFilter 128",
       [] { return VXMultiChanSetFilter_ALLVERSIONS(A, 128); },
       0,
       {P(0x97, 0, 0x80)}},
      {"SetFilter 0", [] { return VXMultiChanSetFilter_ALLVERSIONS(A, 0); }, 0, {P(0x97)}},
      {"SetFilter 129 refused", [] { return VXMultiChanSetFilter_ALLVERSIONS(A, 129); }, -2, {}},
      {"SetFilter -1 refused", [] { return VXMultiChanSetFilter_ALLVERSIONS(A, -1); }, -2, {}},
      {"GetPerCentBase", [] { return VXMultiChanGetPerCentBase_ALLVERSIONS(A); }, 0, {P(0x90)}},
      {"SetPerCentBase",
       [] { return VXMultiChanSetPerCentBase_ALLVERSIONS(A, 12.5f); },
       0,
       {P(0x91, 0, 0x12, 0x50, 0x00, 0x42)}},
      {"GetDisplayLabel", [] { return VXMultiChanGetDisplayLabel_VER700(A); }, 0, {P(0x9E)}},
      {"SetDisplayLabel in order, flag as selector",
       [] { return VXMultiChanSetDisplayLabel_VER700(A, 1, "kN  "); },
       0,
       {P(0x9F, 1, 'k', 'N', ' ', ' ')}},
      {"SetDisplayLabel stops at the end of a short label",
       [] { return VXMultiChanSetDisplayLabel_VER700(A, 0, "Lb"); },
       0,
       {P(0x9F, 0, 'L', 'b', 0, 0)}},
      {"WriteToDisplay",
       [] { return VXMultiChanWriteToDisplay_ALLVERSIONS_QRTONLY(A, -0.05f); },
       0,
       {P(0x71, 0, 0x50, 0x00, 0x00, 0xBF)}},
      {"SetCellLED",
       [] { return VXMultiChanSetCellLED_ALLVERSIONS_QRTONLY(A, 2, 9); },
       0,
       {P(0x73, 0, 2, 9)}},
  });
}

// Peak and valley share code 0xB2 and differ in the first data byte, 0 for the peak and 1 for the
// valley, so a mix-up would show in that byte alone.
TEST_F(CommandLine, TareAndSamples) {
  // GetSample relies on the peer's help: 0x8C is among the codes for which CommandPeer sets
  // VXMultiChanComReady itself before replying, so that the request completes like the others.
  Check({
      {"TareLoad", [] { return VXMultiChanTareLoad_ALLVERSIONS(A); }, 0, {P(0xB1)}},
      {"GetTareMode", [] { return VXMultiChanGetTareMode_VER601(A); }, 0, {P(0x62)}},
      {"SetTareMode", [] { return VXMultiChanSetTareMode_VER601(A, 1); }, 0, {P(0x63, 0, 1)}},
      {"EnablePeakValley", [] { return VXMultiChanEnablePeakValley_ALLVERSIONS(A); }, 0, {P(0xB3)}},
      {"DisablePeakValley",
       [] { return VXMultiChanDisablePeakValley_ALLVERSIONS(A); },
       0,
       {P(0xB5)}},
      {"ResetPeakValley", [] { return VXMultiChanResetPeakValley_ALLVERSIONS(A); }, 0, {P(0xB7)}},
      {"GetPeak", [] { return VXMultiChanGetPeak_ALLVERSIONS(A); }, 0, {P(0xB2, 0, 0)}},
      {"GetValley", [] { return VXMultiChanGetValley_ALLVERSIONS(A); }, 0, {P(0xB2, 0, 1)}},
      {"GetSample", [] { return VXMultiChanGetSample_ALLVERSIONS(A); }, 0, {P(0x8C)}},
  });
}

// Each start is followed by a stop, so that no row begins with a stream still running. The sample
// count fills the first two data bytes with the high byte first: 300 is 0x012C, sent as 01 2C, and
// 0 streams until stopped. The channel travels as the selector, which is why the VER601 float
// stream on channel 0 has the same form as a multi-channel request with selector 0.
TEST_F(CommandLine, Streaming) {
  // The peer does not really stream. It answers a start with a single reply, a reading of 256
  // counts for 0x80 or 12.5 for 0x82, so these rows test the requests and not a flow of data.
  Check({
      {"StreamDataInCounts until stopped",
       [] { return VXMultiChanStreamDataInCounts_ALLVERSIONS(A, 0); },
       0,
       {P(0x80)}},
      {"StopDataStream", [] { return VXMultiChanStopDataStream_ALLVERSIONS(A); }, 0, {P(0x83)}},
      {"StreamDataInCounts 300",
       [] { return VXMultiChanStreamDataInCounts_ALLVERSIONS(A, 300); },
       0,
       {P(0x80, 0, 0x01, 0x2C)}},
      {"StopDataStream", [] { return VXMultiChanStopDataStream_ALLVERSIONS(A); }, 0, {P(0x83)}},
      {"StreamDataInFloats VER540",
       [] { return VXMultiChanStreamDataInFloats_VER540(A, 0); },
       0,
       {P(0x82)}},
      {"StopDataStream", [] { return VXMultiChanStopDataStream_ALLVERSIONS(A); }, 0, {P(0x83)}},
      {"StreamMultiChannel VER601",
       [] { return VXMultiChanStreamMultiChannel_VER601(A, 2, 0x0102); },
       0,
       {P(0x82, 2, 0x01, 0x02)}},
      {"StopDataStream", [] { return VXMultiChanStopDataStream_ALLVERSIONS(A); }, 0, {P(0x83)}},
      {"StreamDataInFloats VER601 is channel 0",
       [] { return VXMultiChanStreamDataInFloats_VER601(A, 5); },
       0,
       {P(0x82, 0, 0x00, 0x05)}},
      {"StopDataStream", [] { return VXMultiChanStopDataStream_ALLVERSIONS(A); }, 0, {P(0x83)}},
  });
  // The program's own record of a running stream must be cleared by the last stop. If it stayed
  // set, the tests that follow on this link would start in streaming state.
  EXPECT_EQ(VXMultiChanStreamingData, 0);
}

// The calibration type does not map to its byte by a simple offset: 1, 2, 3 and 4 become C3, C2,
// C1 and C4, so each value has its own row. Units use the same bytes as the output units, but 0
// and 6 are refused here although the VER601 output form accepts 0 and the VER540 form accepts 6.
TEST_F(CommandLine, CalibrationSetup) {
  // Channel and sensor kind together choose one byte, for example channel 1 gives 0x23 for
  // standard and 0x28 for LVDT. An unknown channel returns -1, not the -2 used by the other
  // refusals. The date is month, day, then a two-byte year: 2006 is 0x07D6. In 123.4567 the
  // seventh digit is dropped, leaving 12 34 56. CALSave and CALSaveLoadedData share a code and
  // differ in the selector.
  Check({
      {"SetCalType mV/V",
       [] { return VXMultiChanSetCalType_ALLVERSIONS(A, 1); },
       0,
       {P(0xC1, 0, 0xC3)}},
      {"SetCalType two-point",
       [] { return VXMultiChanSetCalType_ALLVERSIONS(A, 2); },
       0,
       {P(0xC1, 0, 0xC2)}},
      {"SetCalType six-point",
       [] { return VXMultiChanSetCalType_ALLVERSIONS(A, 3); },
       0,
       {P(0xC1, 0, 0xC1)}},
      {"SetCalType shunt",
       [] { return VXMultiChanSetCalType_ALLVERSIONS(A, 4); },
       0,
       {P(0xC1, 0, 0xC4)}},
      {"SetCalType none refused", [] { return VXMultiChanSetCalType_ALLVERSIONS(A, 0); }, -2, {}},
      {"SetCalType 5 refused", [] { return VXMultiChanSetCalType_ALLVERSIONS(A, 5); }, -2, {}},
      {"CALGetUnit", [] { return VXMultiChanCALGetUnit_ALLVERSIONS(A); }, 0, {P(0xC8)}},
      {"CALSetUnit Lbs",
       [] { return VXMultiChanCALSetUnit_ALLVERSIONS(A, 1); },
       0,
       {P(0xC9, 0, 0x11)}},
      {"CALSetUnit mm",
       [] { return VXMultiChanCALSetUnit_ALLVERSIONS(A, 5); },
       0,
       {P(0xC9, 0, 0x25)}},
      {"CALSetUnit PSI",
       [] { return VXMultiChanCALSetUnit_ALLVERSIONS(A, 7); },
       0,
       {P(0xC9, 0, 0x37)}},
      {"CALSetUnit Nm",
       [] { return VXMultiChanCALSetUnit_ALLVERSIONS(A, 8); },
       0,
       {P(0xC9, 0, 0x48)}},
      {"CALSetUnit mV/V refused", [] { return VXMultiChanCALSetUnit_ALLVERSIONS(A, 0); }, -2, {}},
      {"CALSetUnit per cent refused",
       [] { return VXMultiChanCALSetUnit_ALLVERSIONS(A, 6); },
       -2,
       {}},
      {"CALSetUnit 9 refused", [] { return VXMultiChanCALSetUnit_ALLVERSIONS(A, 9); }, -2, {}},
      {"CALGetChannel", [] { return VXMultiChanCALGetChannel_ALLVERSIONS(A); }, 0, {P(0xDA)}},
      {"CALSetChannel 0 standard",
       [] { return VXMultiChanCALSetChannel_ALLVERSIONS(A, 0, 0); },
       0,
       {P(0xDB, 0, 0x45)}},
      {"CALSetChannel 0 LVDT",
       [] { return VXMultiChanCALSetChannel_ALLVERSIONS(A, 0, 1); },
       0,
       {P(0xDB, 0, 0x48)}},
      {"CALSetChannel 1 standard",
       [] { return VXMultiChanCALSetChannel_ALLVERSIONS(A, 1, 0); },
       0,
       {P(0xDB, 0, 0x23)}},
      {"CALSetChannel 1 LVDT",
       [] { return VXMultiChanCALSetChannel_ALLVERSIONS(A, 1, 1); },
       0,
       {P(0xDB, 0, 0x28)}},
      {"CALSetChannel 2 LVDT",
       [] { return VXMultiChanCALSetChannel_ALLVERSIONS(A, 2, 1); },
       0,
       {P(0xDB, 0, 0x67)}},
      {"CALSetChannel 3 refused with -1",
       [] { return VXMultiChanCALSetChannel_ALLVERSIONS(A, 3, 0); },
       -1,
       {}},
      {"CALGetMaxLoad", [] { return VXMultiChanCALGetMaxLoad_ALLVERSIONS(A); }, 0, {P(0xC6)}},
      {"CALSetMaxLoad",
       [] { return VXMultiChanCALSetMaxLoad_ALLVERSIONS(A, 1.0f); },
       0,
       {P(0xC7, 0, 0x10, 0x00, 0x00, 0x41)}},
      {"CALGetCalDate", [] { return VXMultiChanCALGetCalDate_ALLVERSIONS(A); }, 0, {P(0xC4)}},
      {"CALSetCalDate 21 November 2006",
       [] { return VXMultiChanCALSetCalDate_ALLVERSIONS(A, 11, 21, 2006); },
       0,
       {P(0xC5, 0, 0x0B, 0x15, 0x07, 0xD6)}},
      {"GetMVV", [] { return VXMultiChanGetMVV_ALLVERSIONS(A); }, 0, {P(0xD4)}},
      {"CALSetMVV keeps six digits",
       [] { return VXMultiChanCALSetMVV_ALLVERSIONS(A, 123.4567f); },
       0,
       {P(0xD5, 0, 0x12, 0x34, 0x56, 0x43)}},
      {"CALGetShuntVal", [] { return VXMultiChanCALGetShuntVal_ALLVERSIONS(A); }, 0, {P(0xCA)}},
      {"CALSetShuntVal",
       [] { return VXMultiChanCALSetShuntVal_ALLVERSIONS(A, 12.5f); },
       0,
       {P(0xCB, 0, 0x12, 0x50, 0x00, 0x42)}},
      {"SetShuntSwitch closed",
       [] { return VXMultiChanSetShuntSwitch_ALLVERSIONS(A, 1); },
       0,
       {P(0x61, 0, 1)}},
      {"SetShuntSwitch open",
       [] { return VXMultiChanSetShuntSwitch_ALLVERSIONS(A, 0); },
       0,
       {P(0x61)}},
      {"GetChannelGain",
       [] { return VXMultiChanGetChannelGain_LVDTONLY_ALLVERSIONS(A); },
       0,
       {P(0xDE)}},
      {"SetChannelGain",
       [] { return VXMultiChanSetChannelGain_LVDTONLY_ALLVERSIONS(A, 3); },
       0,
       {P(0xDF, 0, 3)}},
      {"CALCancel", [] { return VXMultiChanCALCancel_ALLVERSIONS(A); }, 0, {P(0xD8)}},
      {"CALSave", [] { return VXMultiChanCALSave_ALLVERSIONS(A); }, 0, {P(0xD9)}},
      {"CALSaveLoadedData", [] { return VXMultiChanCALSaveLoadedData_VER601(A); }, 0, {P(0xD9, 1)}},
      {"GetAutoID", [] { return VXMultiChanGetAutoID_ALLVERSIONS(A); }, 0, {P(0x5E)}},
      {"SetAutoID", [] { return VXMultiChanSetAutoID_ALLVERSIONS(A, 1); }, 0, {P(0x5F, 0, 1)}},
  });
}

// The point index travels as the selector, and its upper limit depends on the quantity: 4 for
// slopes and intercepts, 5 for average counts and masses. The rows test the last accepted index
// and the first refused one, so a limit copied from one pair to the other is caught.
TEST_F(CommandLine, CalibrationPoints) {
  // Slopes, intercepts and masses are sent as decimal floats, but average counts are a plain
  // 32-bit integer. The bytes 00 01 23 45 are the hexadecimal value 0x00012345, not the decimal
  // digits of 12345.
  Check({
      {"GetSlope 0", [] { return VXMultiChanGetSlope_ALLVERSIONS(A, 0); }, 0, {P(0xCC, 0)}},
      {"GetSlope 4", [] { return VXMultiChanGetSlope_ALLVERSIONS(A, 4); }, 0, {P(0xCC, 4)}},
      {"GetSlope 5 refused", [] { return VXMultiChanGetSlope_ALLVERSIONS(A, 5); }, -2, {}},
      {"GetSlope -1 refused", [] { return VXMultiChanGetSlope_ALLVERSIONS(A, -1); }, -2, {}},
      {"CALSetSlopes",
       [] { return VXMultiChanCALSetSlopes_ALLVERSIONS(A, 3, 12.5f); },
       0,
       {P(0xCD, 3, 0x12, 0x50, 0x00, 0x42)}},
      {"GetIntercept 4", [] { return VXMultiChanGetIntercept_ALLVERSIONS(A, 4); }, 0, {P(0xCE, 4)}},
      {"GetIntercept 5 refused", [] { return VXMultiChanGetIntercept_ALLVERSIONS(A, 5); }, -2, {}},
      {"CALSetIntercepts",
       [] { return VXMultiChanCALSetIntercepts_ALLVERSIONS(A, 1, -0.05f); },
       0,
       {P(0xCF, 1, 0x50, 0x00, 0x00, 0xBF)}},
      {"GetAveCounts 5", [] { return VXMultiChanGetAveCounts_ALLVERSIONS(A, 5); }, 0, {P(0xD0, 5)}},
      {"GetAveCounts 6 refused", [] { return VXMultiChanGetAveCounts_ALLVERSIONS(A, 6); }, -2, {}},
      {"CALSetAveCounts",
       [] { return VXMultiChanCALSetAveCounts_ALLVERSIONS(A, 2, 0x00012345); },
       0,
       {P(0xD1, 2, 0x00, 0x01, 0x23, 0x45)}},
      {"GetMass 5", [] { return VXMultiChanGetMass_ALLVERSIONS(A, 5); }, 0, {P(0xD2, 5)}},
      {"GetMass 6 refused", [] { return VXMultiChanGetMass_ALLVERSIONS(A, 6); }, -2, {}},
      {"CALSetMasses",
       [] { return VXMultiChanCALSetMasses_ALLVERSIONS(A, 5, 1.0f); },
       0,
       {P(0xD3, 5, 0x10, 0x00, 0x00, 0x41)}},
  });
}

// Code 0xC3 has several forms. VER540 sends the number as an integer, 123456 being 0x0001E240.
// VER601 adds the type as the selector. VER701 uses selector 2 for the type and selectors 0 and 1
// for the two halves of a text number, each half reversed: "AB12" goes out as '2', '1', 'B', 'A'.
TEST_F(CommandLine, SensorIdentity) {
  // The tag rows capture these arrays by reference, so they must outlive the call to Check. Four
  // different byte values make the reversal visible: 1 2 3 4 has to arrive as 4 3 2 1.
  const unsigned char half1[4] = {1, 2, 3, 4};
  const unsigned char half2[4] = {5, 6, 7, 8};
  Check({
      {"SetSensorSerialNumber VER540",
       [] { return VXMultiChanCALSetSensorSerialNumber_VER540(A, 123456); },
       0,
       {P(0xC3, 0, 0x00, 0x01, 0xE2, 0x40)}},
      {"SetSensorSNAndType VER601 carries the type as selector",
       [] { return VXMultiChanCALSetSensorSNAndType_VER601(A, 123456, 2); },
       0,
       {P(0xC3, 2, 0x00, 0x01, 0xE2, 0x40)}},
      {"SetSensorType VER701",
       [] { return VXMultiChanCALSetSensorType_VER701(A, 5); },
       0,
       {P(0xC3, 2, 5)}},
      {"SetSensorSerialNumber VER701 in two reversed halves",
       [] { return VXMultiChanCALSetSensorSerialNumber_VER701(A, "AB12CD34"); },
       0,
       {P(0xC3, 0, '2', '1', 'B', 'A'), P(0xC3, 1, '4', '3', 'D', 'C')}},
      {"GetTagID1", [] { return VXMultiChanGetTagID1_ALLVERSIONS(A); }, 0, {P(0xDC, 0)}},
      {"GetTagID2", [] { return VXMultiChanGetTagID2_ALLVERSIONS(A); }, 0, {P(0xDC, 1)}},
      {"SetTagID1 reversed",
       [&] { return VXMultiChanSetTagID1_ALLVERSIONS(A, half1); },
       0,
       {P(0xDD, 0, 4, 3, 2, 1)}},
      {"SetTagID2 reversed",
       [&] { return VXMultiChanSetTagID2_ALLVERSIONS(A, half2); },
       0,
       {P(0xDD, 1, 8, 7, 6, 5)}},
  });

  // The reads tell the receive handler which form of reply to expect.
  struct Read {
    const char* what;
    // A plain function pointer is enough, since these reads take just the unit's address and the
    // loop supplies it.
    int (*call)(unsigned char);
    std::uint8_t selector;
    // The value VXMultiChanGetSensorSNFlag must hold once the call has returned.
    int flag;
  };
  // The order matters. The flag is a global that keeps its value between calls, so the table goes
  // from 540 to 701, back to 540 and to 701 again. A read that failed to set it would be caught by
  // the value its predecessor left. The VER540 read and Part1 of VER701 send the same packet, with
  // code 0xC2 and selector 0, so the flag is what tells their replies apart.
  const Read reads[] = {
      {"GetSensorSerialNumber VER540", VXMultiChanCALGetSensorSerialNumber_VER540, 0, 540},
      {"GetSensorType VER701", VXMultiChanCALGetSensorType_VER701, 2, 701},
      {"GetSensorSerialNumber VER540 again", VXMultiChanCALGetSensorSerialNumber_VER540, 0, 540},
      {"GetSensorSerialNumberPart1 VER701", VXMultiChanCALGetSensorSerialNumberPart1_VER701, 0,
       701},
      {"GetSensorSerialNumberPart2 VER701", VXMultiChanCALGetSensorSerialNumberPart2_VER701, 1,
       701},
  };
  // A loop of its own instead of Check, because the flag has to be examined after every single
  // call; after a whole table just the last value would be left.
  for (const auto& read : reads) {
    SCOPED_TRACE(read.what);
    const std::size_t before = peer_->count();
    EXPECT_EQ(read.call(A), 0);
    // No wait is needed: these requests are answered, so once the call has returned 0 the peer has
    // already recorded the packet.
    EXPECT_EQ(Hex(peer_->since(before)), Hex({P(0xC2, read.selector)}));
    EXPECT_EQ(VXMultiChanGetSensorSNFlag, read.flag);
  }
}

TEST_F(CommandLine, SerialNumberStopsAfterAFailedFirstPacket) {
  // Silences the first half alone. The second half uses selector 1 and would still be answered, so
  // its absence from the record shows that the function gave up, not that the line was dead. The
  // rule stays in force until the next SetUp clears it.
  peer_->ignore(0xC3, 0);
  const std::size_t before = peer_->count();
  // The failure of the first packet must come back to the caller as it is, instead of being
  // replaced by the outcome of a later step.
  EXPECT_EQ(VXMultiChanCALSetSensorSerialNumber_VER701(A, "AB12CD34"), -507);
  // Two attempts at the first half, and the second half never sent.
  const Bytes first = P(0xC3, 0, '2', '1', 'B', 'A');
  // Comparing the full list covers both claims at once: a missing retry would leave one packet,
  // and going on regardless would add one with selector 1.
  EXPECT_EQ(Hex(peer_->since(before)), Hex({first, first}));
}

// Analog offsets are signed 16-bit values, high byte first, in two's complement: -2 is FF FE, and
// -300 is 65536 - 300 = 65236, or FE D4. Gains and volts are decimal floats instead. The CAL
// setters put their last argument into the selector, so each of them uses a non-zero value there
// to make it visible.
TEST_F(CommandLine, UnitSetup) {
  // The compensation period has a lower limit of 60, sent as 00 3C, and 59 is refused; 3600 is
  // 0x0E10 and shows that both bytes are used. Suspend and resume are one code with data 1 or 0.
  // In the first SetRelays row the second argument is 0, which pins it to the second data byte;
  // with three ones a swapped order would go unnoticed.
  Check({
      {"GetAnalogOutMode", [] { return VXMultiChanGetAnalogOutMode_ALLVERSIONS(A); }, 0, {P(0x4A)}},
      {"SetAnalogOutMode",
       [] { return VXMultiChanSetAnalogOutMode_ALLVERSIONS(A, 1); },
       0,
       {P(0x4B, 0, 1)}},
      {"GetAnalogOutVolts",
       [] { return VXMultiChanGetAnalogOutVolts_ALLVERSIONS(A); },
       0,
       {P(0x4C)}},
      {"SetAnalogOutVolts",
       [] { return VXMultiChanSetAnalogOutVolts_ALLVERSIONS(A, 12.5f); },
       0,
       {P(0x4D, 0, 0x12, 0x50, 0x00, 0x42)}},
      {"GetAnalogOutPositiveGain",
       [] { return VXMultiChanGetAnalogOutPositiveGain_ALLVERSIONS(A); },
       0,
       {P(0x98)}},
      {"SetAnalogOutPositiveGain",
       [] { return VXMultiChanSetAnalogOutPositiveGain_ALLVERSIONS(A, 1.0f); },
       0,
       {P(0x99, 0, 0x10, 0x00, 0x00, 0x41)}},
      {"GetAnalogOutNegativeGain",
       [] { return VXMultiChanGetAnalogOutNegativeGain_ALLVERSIONS(A); },
       0,
       {P(0x9A)}},
      {"SetAnalogOutNegativeGain",
       [] { return VXMultiChanSetAnalogOutNegativeGain_ALLVERSIONS(A, -0.05f); },
       0,
       {P(0x9B, 0, 0x50, 0x00, 0x00, 0xBF)}},
      {"GetAnalogOutOffset",
       [] { return VXMultiChanGetAnalogOutOffset_ALLVERSIONS(A); },
       0,
       {P(0x9C)}},
      {"SetAnalogOutOffset",
       [] { return VXMultiChanSetAnalogOutOffset_ALLVERSIONS(A, 0x1234); },
       0,
       {P(0x9D, 0, 0x12, 0x34)}},
      {"SetAnalogOutOffset negative",
       [] { return VXMultiChanSetAnalogOutOffset_ALLVERSIONS(A, -2); },
       0,
       {P(0x9D, 0, 0xFF, 0xFE)}},
      {"CAL GetAnalogOutPositiveGain",
       [] { return VXCALMultiChanGetAnalogOutPositiveGain_ALLVERSIONS(A); },
       0,
       {P(0x5A)}},
      {"CAL SetAnalogOutPositiveGain",
       [] { return VXCALMultiChanSetAnalogOutPositiveGain_ALLVERSIONS(A, 1.0f, 3); },
       0,
       {P(0x5B, 3, 0x10, 0x00, 0x00, 0x41)}},
      {"CAL GetAnalogOutNegativeGain",
       [] { return VXCALMultiChanGetAnalogOutNegativeGain_ALLVERSIONS(A); },
       0,
       {P(0x5C)}},
      {"CAL SetAnalogOutNegativeGain",
       [] { return VXCALMultiChanSetAnalogOutNegativeGain_ALLVERSIONS(A, -0.05f, 1); },
       0,
       {P(0x5D, 1, 0x50, 0x00, 0x00, 0xBF)}},
      {"CAL GetAnalogOutOffset",
       [] { return VXCALMultiChanGetAnalogOutOffset_ALLVERSIONS(A); },
       0,
       {P(0x58)}},
      {"CAL SetAnalogOutOffset",
       [] { return VXCALMultiChanSetAnalogOutOffset_ALLVERSIONS(A, -300, 2); },
       0,
       {P(0x59, 2, 0xFE, 0xD4)}},
      {"GetTempCompensationMode",
       [] { return VXMultiChanGetTempCompensationMode_ALLVERSIONS(A); },
       0,
       {P(0x3E)}},
      {"SetTempCompensationMode",
       [] { return VXMultiChanSetTempCompensationMode_ALLVERSIONS(A, 1); },
       0,
       {P(0x3F, 0, 1)}},
      {"GetTempCompensationPeriod",
       [] { return VXMultiChanGetTempCompensationPeriod_ALLVERSIONS(A); },
       0,
       {P(0x40)}},
      {"TempCompensationPeriod 59 refused",
       [] { return VXMultiChanSetTempCompensationPeriod_ALLVERSIONS(A, 59); },
       -2,
       {}},
      {"TempCompensationPeriod 60",
       [] { return VXMultiChanSetTempCompensationPeriod_ALLVERSIONS(A, 60); },
       0,
       {P(0x41, 0, 0x00, 0x3C)}},
      {"TempCompensationPeriod 3600",
       [] { return VXMultiChanSetTempCompensationPeriod_ALLVERSIONS(A, 3600); },
       0,
       {P(0x41, 0, 0x0E, 0x10)}},
      {"GetTempCompensationReadingStatus",
       [] { return VXMultiChanGetTempCompensationReadingStatus_VER701(A); },
       0,
       {P(0xBC)}},
      {"SuspendTempCompensationReadings",
       [] { return VXMultiChanSuspendTempCompensationReadings_VER701(A); },
       0,
       {P(0xBD, 0, 1)}},
      {"ResumeTempCompensationReadings",
       [] { return VXMultiChanResumeTempCompensationReadings_VER701(A); },
       0,
       {P(0xBD, 0, 0)}},
      {"GetRelays", [] { return VXMultiChanGetRelays_ALLVERSIONS(A); }, 0, {P(0x4E)}},
      {"SetRelays",
       [] { return VXMultiChanSetRelays_ALLVERSIONS(A, 1, 0, 1); },
       0,
       {P(0x4F, 1, 1, 0)}},
      {"SetRelays both",
       [] { return VXMultiChanSetRelays_ALLVERSIONS(A, 1, 1, 1); },
       0,
       {P(0x4F, 1, 1, 1)}},
      {"BackupSettings",
       [] { return VXMultiChanBackupSettings_ALLVERSIONS(A, 2); },
       0,
       {P(0xF1, 0, 2)}},
      {"RestoreSettings",
       [] { return VXMultiChanRestoreSettings_ALLVERSIONS(A, 3); },
       0,
       {P(0xF3, 0, 3)}},
  });
}

// SetAnalogGain selects the command code itself and sends no data: gain 0 is code 0x09 and gain 1
// is code 0x0B. Any mapping that put the gain into a data byte would fail here. A gain of 2 and a
// sample rate of 0 are refused without sending.
TEST_F(CommandLine, BoardCalibration) {
  // The three register bytes are sent in reverse behind a leading 0, so the arguments 1, 2, 3
  // become 00 03 02 01. Where a VER700 read is given selector 0, its packet is identical to the
  // VER540 one.
  Check({
      {"SetBoardCalMode", [] { return VXMultiChanSetBoardCalMode_ALLVERSIONS(A); }, 0, {P(0x01)}},
      {"GetFullScaleMVV VER540", [] { return VXMultiChanGetFullScaleMVV_VER540(A); }, 0, {P(0x3C)}},
      {"GetFullScaleMVV VER700",
       [] { return VXMultiChanGetFullScaleMVV_VER700(A, 0); },
       0,
       {P(0x3C)}},
      {"GetFullScaleMVV VER700 selector",
       [] { return VXMultiChanGetFullScaleMVV_VER700(A, 1); },
       0,
       {P(0x3C, 1)}},
      {"SetAnalogGain 0", [] { return VXMultiChanSetAnalogGain_ALLVERSIONS(A, 0); }, 0, {P(0x09)}},
      {"SetAnalogGain 1", [] { return VXMultiChanSetAnalogGain_ALLVERSIONS(A, 1); }, 0, {P(0x0B)}},
      {"SetAnalogGain 2 refused",
       [] { return VXMultiChanSetAnalogGain_ALLVERSIONS(A, 2); },
       -2,
       {}},
      {"GetAnalogGain VER540", [] { return VXMultiChanGetAnalogGain_VER540(A); }, 0, {P(0x3A)}},
      {"GetAnalogGain VER700", [] { return VXMultiChanGetAnalogGain_VER700(A, 0); }, 0, {P(0x3A)}},
      {"SetSampleRate 0 refused",
       [] { return VXMultiChanSetSampleRate_ALLVERSIONS(A, 0); },
       -2,
       {}},
      {"SetSampleRate",
       [] { return VXMultiChanSetSampleRate_ALLVERSIONS(A, 3); },
       0,
       {P(0x57, 0, 3)}},
      {"GetSampleRate", [] { return VXMultiChanGetSampleRate_ALLVERSIONS(A); }, 0, {P(0x56)}},
      {"ExecuteOffsetCal", [] { return VXMultiChanExecuteOffsetCal_ALLVERSIONS(A); }, 0, {P(0x0D)}},
      {"ExecuteGainCal",
       [] { return VXMultiChanExecuteGainCal_ALLVERSIONS(A, 12.5f); },
       0,
       {P(0x0F, 0, 0x12, 0x50, 0x00, 0x42)}},
      {"GetOffsetRegisters VER540",
       [] { return VXMultiChanGetOffsetRegisters_VER540(A); },
       0,
       {P(0x34)}},
      {"GetOffsetRegisters VER700",
       [] { return VXMultiChanGetOffsetRegisters_VER700(A, 0); },
       0,
       {P(0x34)}},
      {"SetOffsetRegisters",
       [] { return VXMultiChanSetOffsetRegisters_ALLVERSIONS(A, 1, 2, 3); },
       0,
       {P(0x35, 0, 0, 3, 2, 1)}},
      {"GetGainRegisters VER540",
       [] { return VXMultiChanGetGainRegisters_VER540(A); },
       0,
       {P(0x36)}},
      {"GetGainRegisters VER700",
       [] { return VXMultiChanGetGainRegisters_VER700(A, 0); },
       0,
       {P(0x36)}},
      {"SetGainRegisters",
       [] { return VXMultiChanSetGainRegisters_ALLVERSIONS(A, 4, 5, 6); },
       0,
       {P(0x37, 0, 0, 6, 5, 4)}},
      {"GetBoardCalTemp VER540",
       [] { return VXMultiChanGetBoardCalTemp_VER540_QRTONLY(A); },
       0,
       {P(0x48)}},
      {"GetBoardCalTemp VER700",
       [] { return VXMultiChanGetBoardCalTemp_VER700_QRTONLY(A, 0); },
       0,
       {P(0x48)}},
  });
}

// The peer leaves packets to address 0xFF unanswered, except code 0x10, so a result of 0 here
// means that the call succeeded without waiting for a reply. The last row is the exception: the
// peer replies with address 5 in the first data byte.
TEST_F(CommandLine, Broadcasts) {
  // Plays the part of P for the broadcast address. One data byte is enough, since the sensor
  // number is the sole argument these rows carry.
  const auto B = [](std::uint8_t command, std::uint8_t b4 = 0) {
    return Packet(0xFF, command, 0, b4);
  };
  Check({
      {"BroadcastTare", [] { return VXMultiChanBroadcastTare_ALLVERSIONS(); }, 0, {B(0xB1)}},
      {"BroadcastEnablePeakVall",
       [] { return VXMultiChanBroadcastEnablePeakVall_ALLVERSIONS(); },
       0,
       {B(0xB3)}},
      {"BroadcastDisablePeakVall",
       [] { return VXMultiChanBroadcastDisablePeakVall_ALLVERSIONS(); },
       0,
       {B(0xB5)}},
      {"BroadcastResetPeakVall",
       [] { return VXMultiChanBroadcastResetPeakVall_ALLVERSIONS(); },
       0,
       {B(0xB7)}},
      {"BroadcastTakeSample",
       [] { return VXMultiChanBroadcastTakeSample_ALLVERSIONS(); },
       0,
       {B(0x8D)}},
      {"BroadcastStopDataStream",
       [] { return VXMultiChanBroadcastStopDataStream_ALLVERSIONS(); },
       0,
       {B(0x83)}},
      {"BroadcastSetActiveSensor",
       [] { return VXMultiChanBroadcastSetActiveSensor_ALLVERSIONS(2); },
       0,
       {B(0x33, 2)}},
      {"BroadcastGetAddress is answered",
       [] { return VXMultiChanBroadcastGetAddress_ALLVERSIONS(); },
       0,
       {B(0x10)}},
  });
}

// Nine of the ten codes in the peer's unflaggedAnswers are used by this table; the tenth, 0x8C,
// belongs to GetSample. A new command whose reply the receive handler decodes without raising
// VXMultiChanComReady needs its code added to that set, or its row will not complete like the
// rest.
TEST_F(CommandLine, FactoryCommands) {
  // An average duration of 0 is the one case in these tables where nothing is sent and the call
  // still returns 0, so the empty packet list does not stand for an error there. The register rows
  // use four different bytes to fix the order: 0xDEADBEEF goes out as DE AD BE EF.
  Check({
      {"Test1", [] { return VXMultiChanTest1_ALLVERSIONS_QRTONLY(A); }, 0, {P(0x18)}},
      {"Test2", [] { return VXMultiChanTest2_ALLVERSIONS_QRTONLY(A); }, 0, {P(0x1A)}},
      {"Test3", [] { return VXMultiChanTest3_ALLVERSIONS_QRTONLY(A); }, 0, {P(0x1C)}},
      {"Test4", [] { return VXMultiChanTest4_ALLVERSIONS_QRTONLY(A); }, 0, {P(0x1E)}},
      {"GetCalTemp", [] { return VXMultiChanGetCalTemp_ALLVERSIONS_QRTONLY(A); }, 0, {P(0xD6)}},
      {"SetCalTemperature",
       [] { return VXMultiChanSetCalTemperature_ALLVERSIONS_QRTONLY(A, 12.5f); },
       0,
       {P(0xD7, 0, 0x12, 0x50, 0x00, 0x42)}},
      {"SetBoardCalTemperature",
       [] { return VXMultiChanSetBoardCalTemperature_ALLVERSIONS_QRTONLY(A, 1.0f); },
       0,
       {P(0x49, 0, 0x10, 0x00, 0x00, 0x41)}},
      {"GetAveRawData",
       [] { return VXMultiChanGetAveRawData_ALLVERSIONS_QRTONLY(A); },
       0,
       {P(0x86)}},
      {"GetAveTempData",
       [] { return VXMultiChanGetAveTempData_ALLVERSIONS_QRTONLY(A); },
       0,
       {P(0x88)}},
      {"GetTempCompensationSlope",
       [] { return VXMultiChanGetTempCompensationSlope_ALLVERSIONS_QRTONLY(A); },
       0,
       {P(0x44)}},
      {"SetTempCompensationSlope",
       [] { return VXMultiChanSetTempCompensationSlope_ALLVERSIONS_QRTONLY(A, -0.05f); },
       0,
       {P(0x45, 0, 0x50, 0x00, 0x00, 0xBF)}},
      {"GetTempCompensationIntercept",
       [] { return VXMultiChanGetTempCompensationIntercept_ALLVERSIONS_QRTONLY(A); },
       0,
       {P(0x46)}},
      {"SetTempCompensationIntercept",
       [] { return VXMultiChanSetTempCompensationIntercept_ALLVERSIONS_QRTONLY(A, 123.4567f); },
       0,
       {P(0x47, 0, 0x12, 0x34, 0x56, 0x43)}},
      {"GetTempCompensationAveDuration",
       [] { return VXMultiChanGetTempCompensationAveDuration_ALLVERSIONS_QRTONLY(A); },
       0,
       {P(0x42)}},
      {"SetTempCompensationAveDuration 0 sends nothing and succeeds",
       [] { return VXMultiChanSetTempCompensationAveDuration_ALLVERSIONS_QRTONLY(A, 0); },
       0,
       {}},
      {"SetTempCompensationAveDuration",
       [] { return VXMultiChanSetTempCompensationAveDuration_ALLVERSIONS_QRTONLY(A, 10); },
       0,
       {P(0x43, 0, 10)}},
      {"SetAclkRegister",
       [] { return VXMultiChanSetAclkRegister_ALLVERSIONS_QRTONLY(A, 0xDEADBEEF); },
       0,
       {P(0x39, 0, 0xDE, 0xAD, 0xBE, 0xEF)}},
      {"SetAdconRegisters",
       [] { return VXMultiChanSetAdconRegisters_ALLVERSIONS_QRTONLY(A, 0x01020304); },
       0,
       {P(0x3B, 0, 0x01, 0x02, 0x03, 0x04)}},
      {"SetFullMVV",
       [] { return VXMultiChanSetFullMVV_ALLVERSIONS_QRTONLY(A, 1.0f); },
       0,
       {P(0x3D, 0, 0x10, 0x00, 0x00, 0x41)}},
      {"ResetFlash", [] { return VXMultiChanResetFlash_ALLVERSIONS_QRTONLY(A); }, 0, {P(0x7F)}},
  });
}

// These functions take the firmware version and pick the matching form, so the rows sit on both
// sides of each change. Unit 8 is refused at 7.0 and 7.01 and sent at 7.03; unit 0 is refused at
// 6.0 and sent at 6.01. A version held as a float and widened to double is not exactly equal to
// the decimal literal, so double(7.03f) tests the comparison with that rounding included, whereas
// 7.0 is exact.
TEST_F(CommandLine, FirmwareChoosesTheForm) {
  // Where the version leads to a form with an extra selector, the caller does not supply one and
  // the packet must carry 0, as in the full-scale and register reads on 7.0. The stream row is
  // followed by a stop so that the link is idle again when the test ends.
  Check({
      {"7.0 refuses Nm", [] { return VXMultiChanSetOutputUnitForFirmware(7.0, A, 8); }, -2, {}},
      {"7.01 refuses Nm",
       [] { return VXMultiChanSetOutputUnitForFirmware(double(7.01f), A, 8); },
       -2,
       {}},
      {"7.03 sends Nm",
       [] { return VXMultiChanSetOutputUnitForFirmware(double(7.03f), A, 8); },
       0,
       {P(0x93, 0, 0x48)}},
      {"6.01 sends mV/V as F0",
       [] { return VXMultiChanSetOutputUnitForFirmware(double(6.01f), A, 0); },
       0,
       {P(0x93, 0, 0xF0)}},
      {"6.0 refuses mV/V", [] { return VXMultiChanSetOutputUnitForFirmware(6.0, A, 0); }, -2, {}},
      {"active sensor on 7.0",
       [] { return VXMultiChanSetActiveSensorForFirmware(7.0, A, 2); },
       0,
       {P(0x33, 0, 2)}},
      {"full scale on 7.0",
       [] { return VXMultiChanGetFullScaleMVVForFirmware(7.0, A); },
       0,
       {P(0x3C)}},
      {"analog gain on 5.4",
       [] { return VXMultiChanGetAnalogGainForFirmware(5.4, A); },
       0,
       {P(0x3A)}},
      {"offset registers on 7.0",
       [] { return VXMultiChanGetOffsetRegistersForFirmware(7.0, A); },
       0,
       {P(0x34)}},
      {"gain registers on 7.0",
       [] { return VXMultiChanGetGainRegistersForFirmware(7.0, A); },
       0,
       {P(0x36)}},
      {"board-cal temperature on 7.0",
       [] { return VXMultiChanGetBoardCalTempForFirmware(7.0, A); },
       0,
       {P(0x48)}},
      {"stream floats on 6.01",
       [] { return VXMultiChanStreamDataInFloatsForFirmware(double(6.01f), A, 0); },
       0,
       {P(0x82)}},
      {"StopDataStream", [] { return VXMultiChanStopDataStream_ALLVERSIONS(A); }, 0, {P(0x83)}},
  });
}

}  // namespace

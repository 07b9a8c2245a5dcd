// The reply forms. Each form is a function that reads bytes 3..7 of a packet into the incoming
// record and raises its flag; the table below lists the command codes of each form, and a
// 256-entry lookup built from it at compile time picks the form of a packet. No value from a
// packet is used as an index other than the command code itself, which covers the lookup.
#include "protocol/ReplyForms.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "protocol/Bcd.h"
#include "protocol/SerialLink.h"

namespace {

const int SENSOR_SN_FLAG_VER701 = 701;

// Bytes 4..7 as one 32-bit value, byte 4 most significant.
std::uint32_t DataBytes(const unsigned char* p) {
  return ((std::uint32_t)p[4] << 24) | ((std::uint32_t)p[5] << 16) | ((std::uint32_t)p[6] << 8) |
         (std::uint32_t)p[7];
}

float BcdValue(const unsigned char* p) {
  float value = 0.0f;
  BCDtoFloat(DataBytes(p), &value);
  return value;
}

// A reply with data: the status, and the flag the waiting send function polls.
void DataArrived(IncomingData& in) {
  in.ReplyStatus = REPLY_WITH_DATA;
  VXMultiChanComReady = 1;
}

void Acknowledge(const unsigned char*, IncomingData& in) {
  in.ReplyStatus = REPLY_ACKNOWLEDGE;
  VXMultiChanComReady = 1;
}

void AddressReply(const unsigned char* p, IncomingData& in) {
  in.DataByte = p[4];
  in.ReplyStatus = REPLY_ACKNOWLEDGE;
  VXMultiChanAddressCheckReady = 1;
}

void RelayAcknowledge(const unsigned char*, IncomingData& in) {
  in.ReplyStatus = REPLY_ACKNOWLEDGE;
  VXMultiChanRelaysReady = 1;
}

void LongValue(const unsigned char* p, IncomingData& in) {
  in.DataLong = DataBytes(p);
  DataArrived(in);
}

void ByteValue(const unsigned char* p, IncomingData& in) {
  in.DataByte = p[4];
  DataArrived(in);
}

// Bytes 5, 6 and 7 as three separate values.
void ThreeBytes(const unsigned char* p, IncomingData& in) {
  in.DataByte = p[5];
  in.DataWord = p[6];
  in.DataLong = p[7];
  DataArrived(in);
}

// Only these four values mean anything; any other leaves everything as it was.
void OnOffCode(const unsigned char* p, IncomingData& in) {
  if (p[4] == 0x1E || p[4] == 0x18) {
    in.DataByte = 0;
    VXMultiChanComReady = 1;
  } else if (p[4] == 0x1F || p[4] == 0x19) {
    in.DataByte = 1;
    VXMultiChanComReady = 1;
  }
}

void BcdNumber(const unsigned char* p, IncomingData& in) {
  in.DataValue = BcdValue(p);
  DataArrived(in);
}

void WordValue(const unsigned char* p, IncomingData& in) {
  in.DataWord = (std::uint32_t)p[4] * 256 + p[5];
  DataArrived(in);
}

void TwoBytes(const unsigned char* p, IncomingData& in) {
  in.DataByte = p[4];
  in.DataWord = p[5];
  DataArrived(in);
}

// Five characters, last character first; the status is left as it was.
void ReversedText(const unsigned char* p, IncomingData& in) {
  in.DataText[0] = p[7];
  in.DataText[1] = p[6];
  in.DataText[2] = p[5];
  in.DataText[3] = p[4];
  in.DataText[4] = p[3];
  VXMultiChanComReady = 1;
}

// One byte; the status is left as it was.
void PlainByte(const unsigned char* p, IncomingData& in) {
  in.DataByte = p[4];
  VXMultiChanComReady = 1;
}

void StreamedCounts(const unsigned char* p, IncomingData& in) {
  in.StreamCounts = DataBytes(p);
  in.ReplyStatus = REPLY_WITH_DATA;
  VXMultiChanStreamingData = 1;
}

void StreamedReading(const unsigned char* p, IncomingData& in) {
  in.StreamValue = BcdValue(p);
  in.ReplyStatus = REPLY_WITH_DATA;
  VXMultiChanStreamingData = 1;
}

void StreamingStopped(const unsigned char*, IncomingData&) {
  VXMultiChanComReady = 1;
  VXMultiChanStreamingData = 0;
}

// A unit code in the low nibble.
void UnitCode(const unsigned char* p, IncomingData& in) {
  in.DataByte = p[4] % 16;
  DataArrived(in);
}

// Four characters in order; the status is left as it was.
void FourCharacters(const unsigned char* p, IncomingData& in) {
  for (int i = 0; i < 4; i++) in.DataText[i] = p[4 + i];
  VXMultiChanComReady = 1;
}

// Sensor serial number: from firmware 7.01 a text, or with selector 2 the sensor type; before,
// a number.
void SensorSerial(const unsigned char* p, IncomingData& in) {
  if (VXMultiChanGetSensorSNFlag == SENSOR_SN_FLAG_VER701) {
    if (p[3] == 2) {
      in.DataByte = p[4];
    } else {
      for (int i = 0; i < 4; i++) in.DataText[i] = p[4 + i];
      in.DataText[4] = 0;
    }
  } else {
    in.DataLong = DataBytes(p);
  }
  DataArrived(in);
}

// Date: month, day, year.
void DateValue(const unsigned char* p, IncomingData& in) {
  in.DataByte = p[4];
  in.DataWord = p[5];
  in.DataLong = (std::uint32_t)p[6] * 256 + p[7];
  DataArrived(in);
}

// The unit's gain code, mapped to 0, 1 or 2; another code is passed on as it came.
void GainCode(const unsigned char* p, IncomingData& in) {
  const unsigned char b4 = p[4];
  if (b4 == 0x48 || b4 == 0x45)
    in.DataByte = 0;
  else if (b4 == 0x28 || b4 == 0x23)
    in.DataByte = 1;
  else if (b4 == 0x67)
    in.DataByte = 2;
  else
    in.DataByte = b4;
  DataArrived(in);
}

void NoData(const unsigned char*, IncomingData& in) {
  DataArrived(in);
}

// Error report: the command in error and the error number.
void ErrorReport(const unsigned char* p, IncomingData& in) {
  in.DataByte = p[4];
  in.DataWord = p[7];
  in.ReplyStatus = REPLY_ERROR_REPORT;
  VXMultiChanComReady = 1;
}

void UnknownCommand(const unsigned char*, IncomingData& in) {
  in.ReplyStatus = REPLY_UNKNOWN_COMMAND;
}

using ReplyDecoder = void (*)(const unsigned char*, IncomingData&);

struct ReplyForm {
  ReplyDecoder decode;
  std::initializer_list<unsigned char> commands;
};

// Every reply the unit sends, by form.
constexpr ReplyForm REPLY_FORMS[] = {
    {Acknowledge,  // writes and actions
     {0x01, 0x09, 0x0B, 0x0D, 0x0F, 0x11, 0x13, 0x31, 0x33, 0x35, 0x37, 0x3F, 0x41,
      0x43, 0x45, 0x47, 0x4B, 0x4D, 0x51, 0x57, 0x59, 0x5B, 0x5D, 0x5F, 0x61, 0x63,
      0x71, 0x73, 0x7D, 0x7F, 0x8D, 0x91, 0x93, 0x95, 0x97, 0x99, 0x9B, 0x9D, 0x9F,
      0xB1, 0xB3, 0xB5, 0xB7, 0xBD, 0xC1, 0xC3, 0xC5, 0xC7, 0xC9, 0xCB, 0xCD, 0xCF,
      0xD1, 0xD3, 0xD5, 0xD8, 0xD9, 0xDB, 0xDD, 0xF1, 0xF3}},
    {AddressReply, {0x10}},
    {LongValue, {0x30, 0xD0}},
    {ByteValue, {0x32, 0x3E, 0x42, 0x4A, 0x7C, 0x94, 0x96, 0xBC, 0xC0, 0xDE}},
    {ThreeBytes, {0x34, 0x36}},
    {OnOffCode, {0x3A}},
    {BcdNumber, {0x3C, 0x44, 0x46, 0x48, 0x4C, 0x5A, 0x5C, 0x70, 0x86, 0x88, 0x90,
                 0x98, 0x9A, 0xB2, 0xC6, 0xCA, 0xCC, 0xCE, 0xD2, 0xD4, 0xD6}},
    {WordValue, {0x40, 0x58, 0x9C}},
    {TwoBytes, {0x4E, 0x5E}},
    {RelayAcknowledge, {0x4F}},
    {ReversedText, {0x50, 0xDC}},
    {PlainByte, {0x56, 0x62}},
    {StreamedCounts, {0x80}},
    {StreamedReading, {0x82, 0x8C}},
    {StreamingStopped, {0x83}},
    {UnitCode, {0x92, 0xC8}},
    {FourCharacters, {0x9E}},
    {SensorSerial, {0xC2}},
    {DateValue, {0xC4}},
    {GainCode, {0xDA}},
    {NoData, {0xDF}},
    {ErrorReport, {0xEE}},
};

constexpr std::array<ReplyDecoder, 256> BuildLookup() {
  std::array<ReplyDecoder, 256> lookup{};
  for (ReplyDecoder& decoder : lookup) decoder = UnknownCommand;
  for (const ReplyForm& form : REPLY_FORMS)
    for (unsigned char command : form.commands) lookup[command] = form.decode;
  return lookup;
}

constexpr std::array<ReplyDecoder, 256> REPLY_LOOKUP = BuildLookup();

}  // namespace

void VXMultiChanDecodeReply(const unsigned char* packet, IncomingData& in) {
  REPLY_LOOKUP[packet[2]](packet, in);
}

// The receive timer's handler: one packet per tick from the serial input queue, decoded into
// VXMultiChanDataIn and offered to the application through the incoming queue.
//
// Every byte here comes from the line: indices are fixed (0..7 of a local packet), a read that
// brings fewer bytes than asked drops the packet, and no value from a packet is used as an index.
#include "protocol/ReceiveHandler.h"

#include <cstring>

#include "platform/Rs232.h"
#include "protocol/Bcd.h"
#include "protocol/SerialLink.h"

IncomingData VXMultiChanDataIn;
std::atomic<unsigned> VXMultiChanExchangeTag{0};
std::atomic<int> VXMultiChanGetSensorSNFlag{0};

// The incoming queue: a ring of decoded packets with their exchange tags, under
// VXMultiChanDataLock. Fixed storage: nothing is allocated while data streams.
struct QueuedPacket {
    IncomingData data;
    unsigned exchange;
};
static QueuedPacket IncomingQueue[VXMULTICHAN_INCOMING_CAPACITY];
static int IncomingHead = 0;   // index of the oldest packet
static int IncomingCount = 0;  // packets queued

// Appends a packet; when the queue is full the oldest gives way. Called with the lock held.
static void QueuePacket(const IncomingData &data, unsigned exchange)
{
    if (IncomingCount == VXMULTICHAN_INCOMING_CAPACITY) {
        IncomingHead = (IncomingHead + 1) % VXMULTICHAN_INCOMING_CAPACITY;
        IncomingCount--;
    }
    QueuedPacket &slot = IncomingQueue[(IncomingHead + IncomingCount) % VXMULTICHAN_INCOMING_CAPACITY];
    slot.data = data;
    slot.exchange = exchange;
    IncomingCount++;
}

static const int PACKET_SIZE = 8;
static const unsigned char START_BYTE = 0x0A;
static const int PORT_ERROR_BITS = 0xF3;
static const int SENSOR_SN_FLAG_VER701 = 701;

// Address replies are answered by units that may carry another address than the one asked.
static int IsAddressReply(unsigned char command)
{
    return command == 0x10 || command == 0x11 || command == 0x13;
}

// Bytes 4..7 as one 32-bit value, byte 4 most significant.
static std::uint32_t DataBytes(const unsigned char *packet)
{
    return ((std::uint32_t)packet[4] << 24) | ((std::uint32_t)packet[5] << 16) |
           ((std::uint32_t)packet[6] << 8) | (std::uint32_t)packet[7];
}

static float BcdValue(const unsigned char *packet)
{
    float value = 0.0f;
    BCDtoFloat(DataBytes(packet), &value);
    return value;
}

static void SetReplyStatusUnderLock(unsigned char status)
{
    EnterCriticalSection(&VXMultiChanDataLock);
    VXMultiChanDataIn.ReplyStatus = status;
    LeaveCriticalSection(&VXMultiChanDataLock);
}

// Decodes the data bytes of `packet` by its command code into VXMultiChanDataIn and raises the
// reply flags. Called with VXMultiChanDataLock held.
static void DecodePacket(const unsigned char *packet)
{
    IncomingData &in = VXMultiChanDataIn;
    const unsigned char b3 = packet[3], b4 = packet[4], b5 = packet[5], b6 = packet[6], b7 = packet[7];

    switch (packet[2]) {
    // Acknowledgements of writes and actions.
    case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x13: case 0x31:
    case 0x33: case 0x35: case 0x37: case 0x3F: case 0x41: case 0x43: case 0x45: case 0x47:
    case 0x4B: case 0x4D: case 0x51: case 0x57: case 0x59: case 0x5B: case 0x5D: case 0x5F:
    case 0x61: case 0x63: case 0x71: case 0x73: case 0x7D: case 0x7F: case 0x8D: case 0x91:
    case 0x93: case 0x95: case 0x97: case 0x99: case 0x9B: case 0x9D: case 0x9F: case 0xB1:
    case 0xB3: case 0xB5: case 0xB7: case 0xBD: case 0xC1: case 0xC3: case 0xC5: case 0xC7:
    case 0xC9: case 0xCB: case 0xCD: case 0xCF: case 0xD1: case 0xD3: case 0xD5: case 0xD8:
    case 0xD9: case 0xDB: case 0xDD: case 0xF1: case 0xF3:
        in.ReplyStatus = REPLY_ACKNOWLEDGE;
        VXMultiChanComReady = 1;
        break;

    case 0x10:  // address reply
        in.DataByte = b4;
        in.ReplyStatus = REPLY_ACKNOWLEDGE;
        VXMultiChanAddressCheckReady = 1;
        break;

    case 0x30: case 0xD0:
        in.DataLong = DataBytes(packet);
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0x32: case 0x3E: case 0x42: case 0x4A: case 0x7C: case 0x94: case 0x96: case 0xBC:
    case 0xC0: case 0xDE:
        in.DataByte = b4;
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0x34: case 0x36:
        in.DataByte = b5;
        in.DataWord = b6;
        in.DataLong = b7;
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0x3A:  // only these four values mean anything; any other leaves everything as it was
        if (b4 == 0x1E || b4 == 0x18) {
            in.DataByte = 0;
            VXMultiChanComReady = 1;
        } else if (b4 == 0x1F || b4 == 0x19) {
            in.DataByte = 1;
            VXMultiChanComReady = 1;
        }
        break;

    case 0x3C: case 0x44: case 0x46: case 0x48: case 0x4C: case 0x5A: case 0x5C: case 0x70:
    case 0x86: case 0x88: case 0x90: case 0x98: case 0x9A: case 0xB2: case 0xC6: case 0xCA:
    case 0xCC: case 0xCE: case 0xD2: case 0xD4: case 0xD6:
        in.DataValue = BcdValue(packet);
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0x40: case 0x58: case 0x9C:
        in.DataWord = (std::uint32_t)b4 * 256 + b5;
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0x4E: case 0x5E:
        in.DataByte = b4;
        in.DataWord = b5;
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0x4F:  // relay acknowledgement
        in.ReplyStatus = REPLY_ACKNOWLEDGE;
        VXMultiChanRelaysReady = 1;
        break;

    case 0x50: case 0xDC:  // text, last character first
        in.DataText[0] = b7;
        in.DataText[1] = b6;
        in.DataText[2] = b5;
        in.DataText[3] = b4;
        in.DataText[4] = b3;
        VXMultiChanComReady = 1;
        break;

    case 0x56: case 0x62:
        in.DataByte = b4;
        VXMultiChanComReady = 1;
        break;

    case 0x80:  // streamed raw counts
        in.StreamCounts = DataBytes(packet);
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanStreamingData = 1;
        break;

    case 0x82: case 0x8C:  // streamed reading
        in.StreamValue = BcdValue(packet);
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanStreamingData = 1;
        break;

    case 0x83:  // streaming stopped
        VXMultiChanComReady = 1;
        VXMultiChanStreamingData = 0;
        break;

    case 0x92: case 0xC8:
        in.DataByte = b4 % 16;
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0x9E:
        in.DataText[0] = b4;
        in.DataText[1] = b5;
        in.DataText[2] = b6;
        in.DataText[3] = b7;
        VXMultiChanComReady = 1;
        break;

    case 0xC2:  // sensor serial number; from firmware 7.01 a text or, with selector 2, the type
        if (VXMultiChanGetSensorSNFlag == SENSOR_SN_FLAG_VER701) {
            if (b3 == 2) {
                in.DataByte = b4;
            } else {
                in.DataText[0] = b4;
                in.DataText[1] = b5;
                in.DataText[2] = b6;
                in.DataText[3] = b7;
                in.DataText[4] = 0;
            }
        } else {
            in.DataLong = DataBytes(packet);
        }
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0xC4:  // date: month, day, year
        in.DataByte = b4;
        in.DataWord = b5;
        in.DataLong = (std::uint32_t)b6 * 256 + b7;
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0xDA:
        if (b4 == 0x48 || b4 == 0x45)
            in.DataByte = 0;
        else if (b4 == 0x28 || b4 == 0x23)
            in.DataByte = 1;
        else if (b4 == 0x67)
            in.DataByte = 2;
        else
            in.DataByte = b4;
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0xDF:
        in.ReplyStatus = REPLY_WITH_DATA;
        VXMultiChanComReady = 1;
        break;

    case 0xEE:  // error report: the command in error and the error number
        in.DataByte = b4;
        in.DataWord = b7;
        in.ReplyStatus = REPLY_ERROR_REPORT;
        VXMultiChanComReady = 1;
        break;

    default:
        in.ReplyStatus = REPLY_UNKNOWN_COMMAND;
        break;
    }
}

// Reads one packet from the input queue into `packet`, re-synchronising on the start byte.
// Returns 1 for a packet that belongs to the exchange in progress, 0 for anything else.
static int TakePacket(int port, unsigned char *packet)
{
    unsigned char raw[PACKET_SIZE] = {0};
    if (ComRd(port, (char *)raw, PACKET_SIZE) != PACKET_SIZE)
        return 0;

    const int sentAddress = VXMultiChanSentAddress;
    if (raw[0] == START_BYTE) {
        memcpy(packet, raw, PACKET_SIZE);
        if (IsAddressReply(packet[2]) || packet[1] == sentAddress)
            return 1;
        SetReplyStatusUnderLock(REPLY_OTHER_EXCHANGE);
        return 0;
    }

    // Out of step: keep the bytes from the next start byte on and read the rest of the packet.
    int start = 1;
    while (start < PACKET_SIZE && raw[start] != START_BYTE)
        start++;
    if (start == PACKET_SIZE)
        return 0;
    const int kept = PACKET_SIZE - start;
    memcpy(packet, raw + start, kept);
    if (ComRd(port, (char *)packet + kept, start) != start)
        return 0;
    if ((IsAddressReply(packet[2]) || packet[1] == sentAddress) && packet[3] == VXMultiChanSentSelector)
        return 1;
    SetReplyStatusUnderLock(REPLY_OTHER_EXCHANGE);
    return 0;
}

int VXMultiChanDataHandler(void)
{
    const int port = VXMultiChanComport;

    const int status = GetComStat(port);
    if (status > 0 && (status & PORT_ERROR_BITS) != 0) {
        FlushInQ(port);
        VXMultiChanFlushedQ = 1;
    }
    if (GetInQLen(port) < PACKET_SIZE)
        return 0;

    unsigned char packet[PACKET_SIZE] = {0};
    if (!TakePacket(port, packet))
        return 0;

    EnterCriticalSection(&VXMultiChanDataLock);
    VXMultiChanDataIn.PacketAddress = packet[1];
    VXMultiChanDataIn.PacketCommand = packet[2];
    VXMultiChanDataIn.PacketSelector = packet[3];
    VXMultiChanDataIn.SelectorHigh = packet[3] / 16;
    VXMultiChanDataIn.SelectorLow = packet[3] % 16;
    DecodePacket(packet);
    QueuePacket(VXMultiChanDataIn, VXMultiChanExchangeTag);
    memcpy(VXMultiChanCombufin, packet, PACKET_SIZE);
    LeaveCriticalSection(&VXMultiChanDataLock);
    return 0;
}

int VXMultiChanReadIncomingTagged(IncomingData *data, unsigned *exchange)
{
    CriticalSectionGuard hold(&VXMultiChanDataLock);
    if (IncomingCount == 0) {
        VXMultiChanInitData(data);
        if (exchange != nullptr)
            *exchange = 0;
        return 0;
    }
    const QueuedPacket &oldest = IncomingQueue[IncomingHead];
    if (data != nullptr)
        *data = oldest.data;
    if (exchange != nullptr)
        *exchange = oldest.exchange;
    IncomingHead = (IncomingHead + 1) % VXMULTICHAN_INCOMING_CAPACITY;
    IncomingCount--;
    return 0;
}

int VXMultiChanReadIncoming_ALLVERSIONS(IncomingData *data)
{
    return VXMultiChanReadIncomingTagged(data, nullptr);
}

int VXMultiChanOfferIncoming(const IncomingData *data)
{
    if (data == nullptr)
        return 0;
    CriticalSectionGuard hold(&VXMultiChanDataLock);
    QueuePacket(*data, VXMultiChanExchangeTag);
    return 0;
}

void VXMultiChanClearIncoming(void)
{
    CriticalSectionGuard hold(&VXMultiChanDataLock);
    IncomingHead = 0;
    IncomingCount = 0;
}

int VXMultiChanIncomingCount(void)
{
    CriticalSectionGuard hold(&VXMultiChanDataLock);
    return IncomingCount;
}

int VXMultiChanInitData(IncomingData *data)
{
    if (data != nullptr)
        memset(data, 0, sizeof *data);
    return 0;
}

int VXMultiChanInitData_ALLVERSIONS(IncomingData *data)
{
    return VXMultiChanInitData(data);
}

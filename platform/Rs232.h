// RS-232 ports over POSIX termios.
//
// COM port N (1..kRs232MaxPort) is a device path: $STRANDLINE_COM<N> when set, else the path stored
// in the installation settings ("comN"), else /dev/ttyS<N-1>. Real serial ports, USB adapters and
// pseudo-terminals all work.
//
// Every open port is raw: no echo, no character translation, no XON/XOFF, no RTS/CTS, receiver on
// and modem lines ignored. A port is held exclusively (TIOCEXCL and flock): while it is open here,
// another program, or a second open in this program, cannot open the same device.
//
// Thread contract: while a port is open, one reader thread (ComRd, ComRdByte, GetInQLen,
// GetComStat, FlushInQ) and one writer thread (ComWrt, ComWrtByte, GetOutQLen, FlushOutQ,
// ComBreak) may use it at the same time. The settings calls (SetXMode, SetCTSMode, SetComTime) may
// be made from either side. OpenComConfig and CloseCom must not race with other calls on the same
// port; a read or write still waiting when CloseCom runs returns kRs232ErrPortNotOpen at once.
//
// Errors are negative kRs232Err* codes. The outcome of the last call on the calling thread is kept:
// ReturnRS232Err() and Rs232LastErrorText() (with the device path and the OS error text). Setting
// STRANDLINE_RS232_TRACE=1 traces every open, close and transferred byte to standard error.
#pragma once

#include <string>

// Error codes (always negative).
inline constexpr int kRs232ErrUnknownSystemError =
    -1;                                          // an unexpected OS failure; see Rs232LastErrorText
inline constexpr int kRs232ErrInvalidPort = -2;  // port number outside 1..kRs232MaxPort
inline constexpr int kRs232ErrPortNotOpen = -3;  // the port is not open (or was closed meanwhile)
inline constexpr int kRs232ErrBadParameter = -4;  // unsupported baud rate, parity, bits or time-out
inline constexpr int kRs232ErrCannotOpen =
    -6;  // the device could not be opened (missing, permissions)
inline constexpr int kRs232ErrPortInUse =
    -7;  // another program, or another open here, holds the device
inline constexpr int kRs232ErrNotSerialDevice =
    -8;                                       // the device is not a terminal; termios refused it
inline constexpr int kRs232ErrHungUp = -10;   // the peer hung up or the device went away
inline constexpr int kRs232ErrIo = -11;       // a read or write failed
inline constexpr int kRs232ErrTimeout = -99;  // the time-out of SetComTime ran out

inline constexpr int kRs232MaxPort = 64;

// Bits of GetComStat. Every bit is set by an event since the previous GetComStat on the port.
inline constexpr int kComStatInputLost = 0x0001;  // the driver's input buffer overflowed
inline constexpr int kComStatParity = 0x0010;     // parity error
inline constexpr int kComStatOverrun = 0x0020;    // receiver overrun
inline constexpr int kComStatFraming = 0x0040;    // framing error
inline constexpr int kComStatBreak = 0x0080;      // a break was received
inline constexpr int kComStatHungUp = 0x0100;     // the peer hung up or the device went away

// Parity codes of OpenComConfig.
inline constexpr int kParityNone = 0;
inline constexpr int kParityOdd = 1;
inline constexpr int kParityEven = 2;
inline constexpr int kParityMark = 3;
inline constexpr int kParitySpace = 4;

// The device path of COM port `port` (see above); empty when the port number is out of range.
std::string ComPortDevicePath(int port);

// Opens `port` on `deviceName` (empty or null: ComPortDevicePath(port)) with the given line
// settings: baud rate one of the standard rates (50..4000000), parity kParity*, 5..8 data bits, 1
// or 2 stop bits. The queue sizes are accepted for compatibility; the driver's own buffers are
// used. A port number that is already open here is closed first. Queues start empty; the read and
// write time-out is 10 s. Returns 0 or a negative error.
int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);

// Closes the port; waits until the bytes written have left. Returns 0 or a negative error.
int CloseCom(int port);

// Software flow control (XON/XOFF) on (1) or off (0). Returns 0 or a negative error.
int SetXMode(int port, int mode);

// Hardware flow control (RTS/CTS) on (non-zero) or off (0). Returns 0 or a negative error.
int SetCTSMode(int port, int mode);

// Time-out in seconds (0 .. 3600) of every later read and write on the port. Returns 0 or an error.
int SetComTime(int port, double timeoutSeconds);

// Discards the bytes received and not yet read / written and not yet sent. Return 0 or an error.
int FlushInQ(int port);
int FlushOutQ(int port);

// Writes one byte (the low 8 bits of `byte`). Returns 1, or a negative error (time-out included).
int ComWrtByte(int port, int byte);

// Writes `count` bytes, waiting at most the time-out for room. Returns the number of bytes written
// (fewer than `count` after a time-out) or, when none could be written, a negative error.
int ComWrt(int port, const char* buffer, int count);

// Reads one byte, waiting at most the time-out. Returns the byte (0..255) or a negative error:
// kRs232ErrTimeout when nothing came, kRs232ErrHungUp when the peer hung up.
int ComRdByte(int port);

// Reads `count` bytes into `buffer`, waiting at most the time-out in all. Returns the number read
// (fewer than `count` after a time-out, the error then being kRs232ErrTimeout) or, when none
// could be read because of an error, a negative error. A hung-up peer is an error, never silence.
int ComRd(int port, char* buffer, int count);

// Number of received bytes waiting to be read / of written bytes not yet sent; negative on error.
int GetInQLen(int port);
int GetOutQLen(int port);

// kComStat* bits for the events since the last call (and clears them); negative on error.
int GetComStat(int port);

// Holds the line in the break state for `milliseconds` (1..10000). Returns 0 or a negative error.
int ComBreak(int port, int milliseconds);

// The error of the last RS-232 call on this thread: 0 when it succeeded, kRs232ErrTimeout after a
// read or write that did only part of its work.
int ReturnRS232Err(void);

// A fixed description of an error code.
const char* GetRS232ErrorString(int errorCode);

// What went wrong in the last RS-232 call on this thread, with the device path and the OS error
// text ("" when it succeeded).
const char* Rs232LastErrorText(void);

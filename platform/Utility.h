// Delays, the program's data home, directories, date and time texts, and plain file calls.
#pragma once

#include <cstddef>
#include <string>

#ifndef MAX_PATHNAME_LEN
#define MAX_PATHNAME_LEN 512
#endif

// Blocks the calling thread for a number of seconds (no events are processed meanwhile; on the
// thread that installed a delay painter, the painter runs about 25 times a second).
void Delay(double seconds);
// Seconds since an arbitrary start, from a monotonic clock.
double Timer(void);

// The data home: $STRANDLINE_HOME, else $XDG_DATA_HOME/strandline-rudu, else
// ~/.local/share/strandline-rudu; created when missing. Copies it, without a trailing '/', into
// dir (room for MAX_PATHNAME_LEN chars). Returns 0, or -1 when it cannot be made or is too long.
int GetProjectDir(char* dir);
// 0 when created, -9 when it already exists, -1 on any other failure.
int MakeDir(const char* path);
// 1 for a file that is there (its size in *size when size is not null), 0 for none.
int GetFileInfo(const char* path, long* size);
int DeleteFile(const char* path);                  // 0, or -1
int RenameFile(const char* from, const char* to);  // 0, or -1

// Today as "MM-DD-YYYY" and now as "HH:MM:SS" (local time), in a buffer of the calling thread.
char* DateStr(void);
char* TimeStr(void);

// --- files
// ----------------------------------------------------------------------------------------

enum { VAL_READ_WRITE = 0, VAL_READ_ONLY = 1, VAL_WRITE_ONLY = 2 };  // access
enum { VAL_TRUNCATE = 0, VAL_APPEND = 1, VAL_OPEN_AS_IS = 2 };       // action on open
enum { VAL_BINARY = 0, VAL_ASCII = 1 };                              // no difference on Linux

// Opens (creating for write access) a file; returns a handle >= 0, or -1.
int OpenFile(const char* path, int access, int action, int fileType);
// Reads up to count bytes; returns the number read (0 at the end of the file), or -1.
int ReadFile(int handle, char* buffer, std::size_t count);
// Writes count bytes; returns count, or -1.
int WriteFile(int handle, const char* buffer, std::size_t count);
// Writes count chars of line (-1: up to its NUL) and a newline; returns the chars written, or -1.
int WriteLine(int handle, const char* line, int count);
// Reads one line (without its newline) into line, keeping at most maxChars chars (the rest of a
// longer line is skipped; line needs room for maxChars + 1); returns the chars kept, -2 at the
// end of the file, -1 on error.
int ReadLine(int handle, char* line, int maxChars);
// Moves the file position: origin 0 start, 1 current, 2 end. Returns the new position, or -1.
long SetFilePtr(int handle, long offset, int origin);
int CloseFile(int handle);  // 0, or -1 for a handle OpenFile did not give

namespace rudu {
// The data home's path as GetProjectDir gives it, without making it; "" when none can be named.
std::string DataHomePath();
// A window front end installs a painter on its GUI thread so that Delay there keeps the window
// painted (no input, no callbacks). Null removes it.
void SetDelayPainter(void (*paint)());
}  // namespace rudu

// Files the user names: reading one without waiting on a FIFO or a device, and writing an output
// (an export, a report, a saved plot) so that nothing but a regular file of the user's is ever
// replaced. The plain handle calls (OpenFile, ReadFile, ...) are in platform/Utility.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace rudu {

// What a file that is not a regular file is, for a refusal: "a folder", "a FIFO (named pipe)",
// "a character device", "a block device", "a socket", "a special file".
const char* FileKindText(mode_t mode);
// "it is <FileKindText>, not a regular file".
std::string NotARegularFileText(mode_t mode);

// ---- reading -------------------------------------------------------------------------------

enum class ReadOutcome { Read, Refused, TooLarge };

// The whole of the regular file at path (through a link), at most limit bytes. A FIFO, a device
// or a folder is refused at once and never opened for a blocking read; a file whose size the
// system gives as 0 (/proc) is read up to the limit. Refused: *reason says why ("there is no
// file ...", "it is a folder, not a regular file", "it cannot be read (...)"); TooLarge: the
// file holds more than limit bytes (*bytes is then unspecified).
ReadOutcome ReadRegularFile(const std::string& path, std::size_t limit, std::string* bytes,
                            std::string* reason);

// ---- writing an output ---------------------------------------------------------------------

// Why path cannot be an output, or "" when it can. Refused: a name that exists and is not a
// regular file (a device node, a FIFO, a folder; a link counts as the file it names), a link
// that leads nowhere, and the program's own files in the data home (the test archive with its
// journal files, the settings, the configuration, a lock file), compared by device and inode so
// that no other name or link reaches them.
std::string OutputFileRefusal(const std::string& path);

// Receives the output's bytes piece by piece; false when they could not be written.
using OutputSink = std::function<bool(std::string_view bytes)>;
// Writes the output by calling sink for each piece; false abandons the file.
using OutputProducer = std::function<bool(const OutputSink& sink)>;

// Writes the file path names (through a link, which stays a link), checked as OutputFileRefusal
// says. The bytes go to a new temporary file of its own beside the target (a unique name created
// with O_EXCL and O_NOFOLLOW, so no planted file or link is ever written through), which is
// flushed to the disk, renamed over the target, and the folder flushed. A replaced file keeps its
// mode; a new one gets 0666 less the umask. Returns 0, or -1 with why in *reason ("it is a FIFO
// (named pipe), not a regular file", "No space left on device", ...): the target is then as it
// was and no temporary file is left.
int WriteOutputFile(const std::string& path, const OutputProducer& produce, std::string* reason);
int WriteOutputFile(const std::string& path, std::string_view bytes, std::string* reason);

}  // namespace rudu

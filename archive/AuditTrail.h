// The audit trail: one entry per action that changed what the bench measures or what was
// recorded, kept append-only in the local archive (the database refuses to change or delete an
// entry) and chained: each entry holds the hash of the one before, so that an entry changed or
// removed behind the program's back breaks the chain at that place. The lab archive keeps every
// bench's chain as the bench sent it.
#pragma once

#include <string>
#include <vector>

#include "archive/Archive.h"

namespace rudu::archive {

struct AuditEntry {
  long long seq = 0;         // 1, 2, ... in the bench's chain (set when recorded)
  std::string at;            // UTC "YYYY-MM-DDTHH:MM:SSZ" (set when recorded, when empty)
  std::string bench;         // the bench's host name (set when recorded, when empty)
  std::string operatorName;  // who did it
  std::string action;        // what was done: "test stopped", "calibration sent", ...
  std::string object;        // on what: "test <id>", "unit 12345", "sensor 678", ...
  std::string oldValue;      // before ("" when nothing was there)
  std::string newValue;      // after
  std::string reason;        // the reason asked for ("" when none is asked)
  std::string prevHash;      // 64 hex digits: the hash of the entry before (zeros for the first)
  std::string hash;          // 64 hex digits: BLAKE2b-256 of prevHash and the encoding below
};

// The hash of the first entry's predecessor.
extern const char* const kNoAuditHash;

// The entry's canonical encoding: a tag, then seq, at, bench, operator, action, object, old,
// new and reason in this order, each as UTF-8 bytes prefixed by their length (4 bytes, big
// endian); seq as decimal digits.
std::string AuditEncoding(const AuditEntry& entry);
// BLAKE2b-256 over the previous hash's 32 bytes and the encoding, as 64 hex digits.
std::string AuditHash(const std::string& prevHash, const AuditEntry& entry);

// Fills what recording sets and the caller left empty: at (now, UTC), bench (the host name);
// text that is not UTF-8 has its stray bytes replaced.
void CompleteAuditEntry(AuditEntry& entry);
// The local time of an entry's UTC time, "YYYY-MM-DD HH:MM:SS" ("" when it is not one).
std::string AuditLocalTime(const std::string& utc);

// The first broken link of one bench's chain, entries in the order of their seq: a missing
// entry, an entry whose content no longer matches its hash, or one that does not follow the
// hash of the entry before. "" when the chain holds.
std::string AuditChainFault(const std::vector<AuditEntry>& chain);

// Which entries a listing returns, oldest first.
struct AuditFilter {
  std::string since;       // UTC "YYYY-MM-DD..." or ""
  std::string until;       // UTC, exclusive, or ""
  std::string text;        // in action, object, operator, values or reason ("" for all)
  std::string bench;       // "" for every bench
  long long afterSeq = 0;  // only entries after this one in their chain
};

// The trail an archive keeps.
class AuditTrail {
 public:
  virtual ~AuditTrail() = default;
  // Appends entry to the bench's chain in a transaction of its own (durable when it returns):
  // seq, at, bench, prevHash and hash are set in entry.
  virtual Result record(AuditEntry& entry) = 0;
  // Entries by bench, then seq.
  virtual Result entries(const AuditFilter& filter, std::vector<AuditEntry>& out) = 0;
};

}  // namespace rudu::archive

/*
 * Chains audit entries by hash, checks such chains, and pairs archive operations with the
 * recording of an entry. CompleteAuditEntry settles an entry's texts, AuditEncoding turns them
 * into bytes, and AuditHash covers those bytes together with the previous hash. AuditChainFault
 * computes the hashes again from stored entries, so encoding and hashing must go on giving the
 * same result for the same entry. The Archive methods run their operation first and then pass the
 * caller's entry to the trail, if there is one.
 */
#include "archive/AuditTrail.h"

#include <sodium.h>

#include <cstdint>
#include <ctime>

#include "archive/Crypto.h"

namespace rudu::archive {

const char* const kNoAuditHash = "0000000000000000000000000000000000000000000000000000000000000000";

namespace {

// Goes into the bytes under every hash, so with another tag the entries already recorded would no
// longer match theirs.
constexpr char kAuditTag[] = "strandline-rudu audit entry 1";

// The length in front keeps neighbouring fields apart: "ab" then "c" gives other bytes than "a"
// then "bc". The text "unit" becomes 00 00 00 04 and its four letters.
void Field(std::string& out, const std::string& text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xff);
  out += text;
}

std::string Utf8(const std::string& text) {
  return IsUtf8(text) ? text : RepairUtf8(text);
}

}  // namespace

std::string AuditEncoding(const AuditEntry& e) {
  std::string out;
  Field(out, kAuditTag);
  Field(out, std::to_string(e.seq));
  for (const std::string* text : {&e.at, &e.bench, &e.operatorName, &e.action, &e.object,
                                  &e.oldValue, &e.newValue, &e.reason})
    Field(out, *text);
  return out;
}

std::string AuditHash(const std::string& prevHash, const AuditEntry& entry) {
  SodiumReady();
  unsigned char prev[32] = {};
  FromHex(prevHash, prev, sizeof prev);  // a malformed one hashes as zeros and breaks the chain
  const std::string encoding = AuditEncoding(entry);
  crypto_generichash_state state;
  unsigned char hash[32];
  crypto_generichash_init(&state, nullptr, 0, sizeof hash);
  crypto_generichash_update(&state, prev, sizeof prev);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(encoding.data()),
                            encoding.size());
  crypto_generichash_final(&state, hash, sizeof hash);
  return ToHex(hash, sizeof hash);
}

// Must run before the entry is hashed: AuditHash takes the texts byte for byte, so a repair made
// afterwards would leave a hash that no longer matches.
void CompleteAuditEntry(AuditEntry& e) {
  if (e.at.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    e.at = text;
  }
  if (e.bench.empty()) e.bench = HostName();
  for (std::string* text : {&e.at, &e.bench, &e.operatorName, &e.action, &e.object, &e.oldValue,
                            &e.newValue, &e.reason})
    *text = Utf8(*text);
}

std::string AuditLocalTime(const std::string& utc) {
  std::tm t{};
  const char* end = strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &t);
  // strptime returns where it stopped: null when the text does not fit, otherwise a place that
  // must be the end, so text after the Z is refused.
  if (!end || *end) return {};
  // timegm takes the fields as UTC; mktime would read them as local time.
  const std::time_t when = timegm(&t);
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string AuditChainFault(const std::vector<AuditEntry>& chain) {
  std::string prev = kNoAuditHash;
  long long expected = 1;
  for (const AuditEntry& e : chain) {
    const std::string which = "audit entry " + std::to_string(e.seq) + " of bench " + e.bench;
    if (e.seq != expected) {
      // With entries 1, 2 and 5, expected is 3 on reaching 5, and entries 3 to 4 are reported
      // missing. With 1, 2 and 2, the second 2 is below expected and falls through to the message
      // for repeats.
      if (e.seq > expected)
        return "the chain of bench " + e.bench + " breaks at entry " + std::to_string(expected) +
               ": " +
               (expected + 1 == e.seq ? "it is missing"
                                      : "entries " + std::to_string(expected) + " to " +
                                            std::to_string(e.seq - 1) + " are missing") +
               " (entry " + std::to_string(e.seq) + " follows entry " +
               std::to_string(expected - 1) + ")";
      return which + " appears twice or out of order";
    }
    // Catches an entry that was changed and given a fresh hash: it passes its own check below, but
    // the next entry still holds the old hash.
    if (e.prevHash != prev)
      return "the chain of bench " + e.bench + " breaks at entry " + std::to_string(e.seq) +
             ": it does not follow the hash of entry " + std::to_string(e.seq - 1) +
             " (that entry was changed or replaced)";
    if (AuditHash(e.prevHash, e) != e.hash)
      return "the chain of bench " + e.bench + " breaks at entry " + std::to_string(e.seq) +
             ": its content no longer matches its hash (it was changed after it was written)";
    prev = e.hash;
    expected++;
  }
  return {};
}

}  // namespace rudu::archive

namespace rudu::archive {

Result Archive::beginAudited(const TestHeader& header, AuditEntry& entry) {
  Result r = begin(header);
  if (r && auditTrail()) r = auditTrail()->record(entry);
  return r;
}

Result Archive::finishAudited(const TestHeader& header, bool queue, AuditEntry& entry) {
  Result r = queue ? finishAndQueue(header) : finish(header);
  if (r && auditTrail()) r = auditTrail()->record(entry);
  return r;
}

Result Archive::storeIfNewAudited(const ArchivedTest& test, bool queue, std::string& same,
                                  AuditEntry& entry) {
  Result r = storeIfNew(test, queue, same);
  // storeIfNew can succeed and still fill in same; no entry is recorded then.
  if (r && same.empty() && auditTrail()) r = auditTrail()->record(entry);
  return r;
}

Result Archive::removeAudited(const std::string& id, AuditEntry& entry) {
  Result r = remove(id);
  if (r && auditTrail()) r = auditTrail()->record(entry);
  return r;
}

}  // namespace rudu::archive

// Signed tests: a digest of a kept test's canonical content (its header fields, every row and
// every event), signed with the bench's Ed25519 key, so that a test changed afterwards, in the
// local archive or on the lab server, no longer matches its seal. Tests kept before tests were
// signed have no seal and say so.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "archive/Archive.h"

namespace rudu::archive {

// The bench's signing key, kept in the data home readable by its owner only.
inline constexpr const char* kBenchKeyFileName = "BenchKey.secret";

class BenchKey {
 public:
  BenchKey() = default;
  ~BenchKey();
  BenchKey(const BenchKey&) = delete;
  BenchKey& operator=(const BenchKey&) = delete;

  // The public key as 64 hex digits.
  std::string publicHex() const;
  // The signature of a 32-byte digest given as hex, as 128 hex digits ("" when digest is not).
  std::string sign(const std::string& digestHex) const;

 private:
  friend bool LoadBenchKey(const std::string&, BenchKey&, std::string&);
  unsigned char public_[32] = {};
  unsigned char secret_[64] = {};
};

// Loads the key in folder's kBenchKeyFileName, making it (mode 0600) when there is none. false
// with why in error when it cannot be made or read, or when others may read the file.
bool LoadBenchKey(const std::string& folder, BenchKey& key, std::string& error);

// What seals a kept test: the digest of each part and of the whole, and its signature.
struct TestSeal {
  std::string headerDigest;  // 64 hex digits each: BLAKE2b-256
  std::string rowsDigest;
  std::string eventsDigest;
  std::string digest;     // of the three above: what is signed
  std::string signature;  // 128 hex digits: Ed25519
  std::string benchKey;   // the signing bench's public key (64 hex digits)
  std::string bench;      // the signing bench's host name
};

// The header's fields the digest covers, in their canonical order, each named and written as
// text (numbers exactly: integers in decimal, reals to 17 significant digits). The one list of
// them: a field added to a test's header is added here.
std::vector<std::pair<const char*, std::string>> SealedHeaderFields(const TestHeader& header);

// The digests of a test (signature, benchKey and bench left empty).
TestSeal DigestOf(const ArchivedTest& test);
// Digests and signs test with key, by bench.
TestSeal SealOf(const ArchivedTest& test, const BenchKey& key, const std::string& bench);

enum class SealState { Verified, Altered, Unsigned };
const char* SealStateName(SealState state);  // "verified", "altered", "unsigned"

struct SealCheck {
  SealState state = SealState::Unsigned;
  // What is wrong when altered ("its rows were changed after it was signed"), else "".
  std::string what;
};

// Checks test against its seal (nullptr: the test was kept unsigned). trustedKey, when not
// empty, is the key the signing bench is known by: a seal signed by another key is altered.
SealCheck CheckSeal(const ArchivedTest& test, const TestSeal* seal,
                    const std::string& trustedKey = {});

}  // namespace rudu::archive

namespace rudu::archive {

// Reads test id from archive with its seal and checks them (CheckSeal). A test that cannot be
// read back whole is altered, the reason said; a failure to read (the archive busy or gone) is
// a failed Result.
Result VerifyArchivedTest(Archive& archive, const std::string& id, const std::string& trustedKey,
                          SealCheck& out, ArchivedTest* test = nullptr);

}  // namespace rudu::archive

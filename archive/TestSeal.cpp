/*
 * Seals a test with the bench's signing key and later tells whether it still matches. The header,
 * rows and events are hashed apart, the three digests are hashed into one, and that one is signed,
 * so a mismatch can be traced to its part. The key must be loaded before signing, and loading
 * makes one if there is none; checking needs only the public key kept in the seal. The bytes fed
 * to the hash act as a format: changing them makes earlier seals read as altered.
 */
#include "archive/TestSeal.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive/Crypto.h"

namespace rudu::archive {
namespace {

constexpr char kKeyTag[] = "strandline-rudu bench key 1\n";

// 17 significant digits give back any finite double exactly, so two different finite values do not
// seal alike: 0.1 becomes 0.10000000000000001.
std::string Real(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A running 32-byte BLAKE2b hash. hex() finishes the state, so it is called once, last, and the
// next digest needs a new Hasher.
class Hasher {
 public:
  Hasher() {
    SodiumReady();
    crypto_generichash_init(&state_, nullptr, 0, 32);
  }
  void add(const void* data, std::size_t size) {
    crypto_generichash_update(&state_, static_cast<const unsigned char*>(data), size);
  }
  // Length-prefixed (4 bytes, big endian), so that no two lists of texts encode alike.
  void text(const std::string& value) {
    const auto size = static_cast<std::uint32_t>(value.size());
    const unsigned char length[4] = {
        static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
        static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
    add(length, sizeof length);
    add(value.data(), value.size());
  }
  // Low byte first whatever the machine's own order: 258 is hashed as 02 01 and six zero bytes.
  void number(std::uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; i++) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    add(bytes, sizeof bytes);
  }
  // The bit pattern is hashed, not the value, so 0.0 and -0.0 differ.
  void real(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    number(bits);
  }
  std::string hex() {
    unsigned char out[32];
    crypto_generichash_final(&state_, out, sizeof out);
    return ToHex(out, sizeof out);
  }

 private:
  crypto_generichash_state state_{};
};

std::string WholeDigest(const TestSeal& seal) {
  Hasher h;
  h.text("strandline-rudu test 1");
  h.text(seal.headerDigest);
  h.text(seal.rowsDigest);
  h.text(seal.eventsDigest);
  return h.hex();
}

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

// sodium_memzero is used because a plain memset just before the object ends may be optimised away.
BenchKey::~BenchKey() {
  sodium_memzero(secret_, sizeof secret_);
}

std::string BenchKey::publicHex() const {
  return ToHex(public_, sizeof public_);
}

// Signs the 32 raw bytes, not their hex text. Gives an empty string when the library did not start
// or digestHex does not decode.
std::string BenchKey::sign(const std::string& digestHex) const {
  unsigned char digest[32];
  if (!SodiumReady() || !FromHex(digestHex, digest, sizeof digest)) return {};
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_);
  return ToHex(signature, sizeof signature);
}

// Fills key only on success; on false, error says why. The file holds a 28-byte tag line, the
// 32-byte seed as 64 hex digits, and a newline. Even a key just made is read back from the file,
// since another program may have put its own there first.
bool LoadBenchKey(const std::string& folder, BenchKey& key, std::string& error) {
  const std::string path = folder + "/" + kBenchKeyFileName;
  if (!SodiumReady()) {
    error = "The bench key cannot be used: the cryptography library did not start.";
    return false;
  }
  unsigned char seed[crypto_sign_SEEDBYTES];
  struct stat st {};
  // lstat does not follow a symbolic link, so a link is seen as one and refused by the S_ISREG
  // test below.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = "The bench key " + path + " cannot be read: " + std::strerror(errno) + ".";
      return false;
    }
    // First start: a new key, written whole under another name and then linked in place, so
    // that a crash leaves no half key and two programs starting together keep one.
    randombytes_buf(seed, sizeof seed);
    const std::string text = kKeyTag + ToHex(seed, sizeof seed) + "\n";
    const std::string part = path + ".new" + std::to_string(::getpid());
    // The mode is narrow from the start: link() gives the same file a second name, mode included,
    // and the check below refuses one open to others.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0 &&
                   ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   ::fsync(fd) == 0;
    const int saved = errno;
    if (fd >= 0) ::close(fd);
    // link() fails when the name exists, where rename() would replace a key already there. EEXIST
    // therefore means another program was first, and its key is used.
    const bool linked = written && ::link(part.c_str(), path.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(part.c_str());
    sodium_memzero(seed, sizeof seed);
    if (!written || (!linked && linkErrno != EEXIST)) {
      error = "The bench key " + path +
              " cannot be made: " + std::strerror(written ? linkErrno : saved) +
              ". Tests are kept unsigned.";
      return false;
    }
    if (::lstat(path.c_str(), &st) != 0) {
      error = "The bench key " + path + " cannot be read: " + std::strerror(errno) + ".";
      return false;
    }
  }
  if (!S_ISREG(st.st_mode)) {
    error = "The bench key " + path + " is not a plain file. Tests are kept unsigned.";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    error = "The bench key " + path + " can be read or changed by other users (mode " +
            Mode(st.st_mode) + "): make it its owner's only (chmod 600 " + path +
            "). Tests are kept unsigned until then.";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Holds more than the 93 bytes expected, so that a longer file shows by its length.
  char buffer[128] = {};
  const ssize_t got = fd >= 0 ? ::read(fd, buffer, sizeof buffer - 1) : -1;
  if (fd >= 0) ::close(fd);
  const std::string tag = kKeyTag;
  std::string text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  sodium_memzero(buffer, sizeof buffer);
  // The length, 28 + 64 + 1 = 93, is compared first, so that substr and back are not reached with
  // a shorter text.
  const bool ok = text.size() == tag.size() + 2 * sizeof seed + 1 &&
                  text.compare(0, tag.size(), tag) == 0 && text.back() == '\n' &&
                  FromHex(text.substr(tag.size(), 2 * sizeof seed), seed, sizeof seed);
  sodium_memzero(text.data(), text.size());
  if (!ok) {
    error = "The bench key " + path + " is damaged or not a bench key. Tests are kept unsigned.";
    return false;
  }
  crypto_sign_seed_keypair(key.public_, key.secret_, seed);
  sodium_memzero(seed, sizeof seed);
  return true;
}

namespace {
// A result or limit that is not there is sealed as an empty text, unlike any number.
std::string Maybe(const std::optional<double>& value) {
  return value ? Real(*value) : std::string();
}
}  // namespace

// DigestOf hashes these names and values in this order, so adding, renaming, moving or
// reformatting an entry changes the header digest and makes earlier seals read as altered.
std::vector<std::pair<const char*, std::string>> SealedHeaderFields(const TestHeader& h) {
  return {{"id", h.id},
          {"host", h.host},
          {"started_at", h.startedAt},
          {"stopped_at", h.stoppedAt},
          {"state", std::to_string(static_cast<int>(h.state))},
          {"test_date", h.testDate},
          {"test_time", h.testTime},
          {"unit_serial", std::to_string(h.unitSerial)},
          {"unit_name", h.unitName},
          {"firmware", Real(h.firmware)},
          {"sensor_serial", h.sensorSerial},
          {"sensor_type", std::to_string(h.sensorType)},
          {"calibration", h.calibration},
          {"calibration_date", h.calibrationDate},
          {"unit_label", h.unitLabel},
          {"units", std::to_string(h.units)},
          {"sample_rate", std::to_string(h.sampleRate)},
          {"start_method", h.startMethod},
          {"stop_method", h.stopMethod},
          {"sample_area", Real(h.sampleArea)},
          {"peak", Real(h.peak)},
          {"valley", Real(h.valley)},
          {"step", Real(h.step)},
          {"row_count", std::to_string(h.rows)},
          {"export_head", h.exportHead},
          {"export_tail", h.exportTail},
          {"specimen_id", h.specimenId},
          {"batch", h.batch},
          {"material", h.material},
          {"customer", h.customer},
          {"operator_name", h.operatorName},
          {"notes", h.notes},
          {"final_reading", Maybe(h.finalReading)},
          {"peak_stress", Maybe(h.peakStress)},
          {"stress_unit", h.stressUnit},
          {"limit_on", std::to_string(static_cast<int>(h.limitOn))},
          {"limit_lower", Maybe(h.limitLower)},
          {"limit_upper", Maybe(h.limitUpper)},
          {"verdict", std::to_string(static_cast<int>(h.verdict))}};
}

// Each part starts with its own label, and rows and events then with their count, so an empty list
// still has a digest and equal content in two parts does not hash alike.
TestSeal DigestOf(const ArchivedTest& test) {
  TestSeal seal;
  Hasher header;
  header.text("header");
  for (const auto& [name, value] : SealedHeaderFields(test.header)) {
    header.text(name);
    header.text(value);
  }
  seal.headerDigest = header.hex();
  Hasher rows;
  rows.text("rows");
  rows.number(test.rows.size());
  for (const Row& r : test.rows) {
    rows.real(r.time);
    rows.real(r.value);
  }
  seal.rowsDigest = rows.hex();
  Hasher events;
  events.text("events");
  events.number(test.events.size());
  for (const Event& e : test.events) {
    events.real(e.time);
    // Widened with its sign first, so that the eight bytes do not depend on the size of int.
    events.number(static_cast<std::uint64_t>(static_cast<std::int64_t>(e.kind)));
    events.number(static_cast<std::uint64_t>(static_cast<std::int64_t>(e.relay)));
  }
  seal.eventsDigest = events.hex();
  seal.digest = WholeDigest(seal);
  return seal;
}

TestSeal SealOf(const ArchivedTest& test, const BenchKey& key, const std::string& bench) {
  TestSeal seal = DigestOf(test);
  seal.signature = key.sign(seal.digest);
  seal.benchKey = key.publicHex();
  seal.bench = bench;
  return seal;
}

const char* SealStateName(SealState state) {
  switch (state) {
    case SealState::Verified:
      return "verified";
    case SealState::Altered:
      return "altered";
    case SealState::Unsigned:
      return "unsigned";
  }
  return "altered";
}

// Looks in turn for a missing seal, a changed part, a bad signature and a foreign key; the first
// found decides. An empty trustedKey skips the last step; otherwise it is compared as text, so it
// must have the form publicHex() gives.
SealCheck CheckSeal(const ArchivedTest& test, const TestSeal* seal, const std::string& trustedKey) {
  if (!seal) return {SealState::Unsigned, {}};
  const TestSeal now = DigestOf(test);
  std::string changed;
  // With header and rows changed, the message reads "its header, rows changed after it was
  // signed".
  auto part = [&](const std::string& kept, const std::string& found, const char* name) {
    if (kept == found) return;
    changed += changed.empty() ? "" : ", ";
    changed += name;
  };
  part(seal->headerDigest, now.headerDigest, "header");
  part(seal->rowsDigest, now.rowsDigest, "rows");
  part(seal->eventsDigest, now.eventsDigest, "events");
  if (!changed.empty())
    return {SealState::Altered, "its " + changed + " changed after it was signed"};
  unsigned char digest[32], signature[crypto_sign_BYTES], key[crypto_sign_PUBLICKEYBYTES];
  // The kept part digests have just matched the test, so recomputing the whole from them ties the
  // test to the signed digest. The signature is tried only once all the hex has decoded.
  const bool readable = SodiumReady() && WholeDigest(*seal) == seal->digest &&
                        FromHex(seal->digest, digest, sizeof digest) &&
                        FromHex(seal->signature, signature, sizeof signature) &&
                        FromHex(seal->benchKey, key, sizeof key);
  if (!readable || crypto_sign_verify_detached(signature, digest, sizeof digest, key) != 0)
    return {SealState::Altered, "its seal does not match its signature (the seal was changed)"};
  if (!trustedKey.empty() && trustedKey != seal->benchKey)
    return {SealState::Altered, "it is signed by a key that is not bench " + seal->bench + "'s"};
  return {SealState::Verified, {}};
}

}  // namespace rudu::archive

namespace rudu::archive {

// Returns an error only when the test or its seal could not be fetched; an altered test is a
// success with the finding in out. loaded, when given, is filled only if the test could be read
// back.
Result VerifyArchivedTest(Archive& archive, const std::string& id, const std::string& trustedKey,
                          SealCheck& out, ArchivedTest* loaded) {
  ArchivedTest test;
  TestSeal seal;
  bool sealed = false;
  if (Result r = archive.sealOf(id, seal, sealed); !r) return r;
  // The words "is damaged" in the error text are what tells damage from any other failure below,
  // so a message for damage must contain them to count as altered.
  Result r = archive.load(id, test);
  if (!r) {
    // Damage found while reading it back (a block of rows changed, counts that disagree).
    if (r.error.find("is damaged") == std::string::npos) return r;
    out = {SealState::Altered, r.error};
    return {};
  }
  out = CheckSeal(test, sealed ? &seal : nullptr, trustedKey);
  if (loaded) *loaded = std::move(test);
  return {};
}

}  // namespace rudu::archive

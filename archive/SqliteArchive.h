// The embedded archive: one SQLite database file (WAL journal, versioned schema migrated by
// the program). A file that is not such a database, is damaged, or was written by a newer
// version is refused and left exactly as it was.
#pragma once

#include <memory>
#include <string>

#include "archive/Archive.h"

namespace rudu::archive {

// Schema version this program writes; older databases are migrated on open.
inline constexpr int kSchemaVersion = 6;
// Marks the database file as ours (SQLite's application id): "RUDU".
inline constexpr int kApplicationId = 0x52554455;
// The database file in the data home.
inline constexpr const char* kArchiveFileName = "TestArchive.sqlite";

struct OpenedArchive {
  std::unique_ptr<Archive> archive;  // null when refused
  std::string error;                 // why it was refused
};

// Opens (or creates) the archive at path.
OpenedArchive OpenSqliteArchive(const std::string& path);

}  // namespace rudu::archive

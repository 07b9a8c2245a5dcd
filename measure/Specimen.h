// Test > Specimen...: what is tested (specimen ID, batch, material, customer or order, operator,
// notes) and the batch's acceptance limits. The fields are kept in the settings file between runs
// of the program, the limits with the batch's name; both go into the archived test when it is
// kept, with the results and the verdict, and the specimen ID then steps on to the next one.
//
// All calls run on the user-interface thread.
#pragma once

#include <string>

#include "archive/Archive.h"
#include "records/Records.h"

// The specimen panel's fields (every one optional, "" when not given).
struct SpecimenRecord {
  std::string Id;
  std::string Batch;
  std::string Material;
  std::string Customer;
  std::string Operator;
  std::string Notes;
};

// A batch's acceptance limits: none, a lower, an upper, or both, on the peak or the peak stress.
struct BatchLimitsRecord {
  int On;  // LIMITS_ON_PEAK or LIMITS_ON_PEAK_STRESS
  int HasLower;
  double Lower;
  int HasUpper;
  double Upper;
};

#define LIMITS_ON_PEAK 0
#define LIMITS_ON_PEAK_STRESS 1

extern int specimenpanel;  // the Specimen panel's handle
extern SpecimenRecord Specimen;
extern BatchLimitsRecord BatchLimits;  // the limits of Specimen.Batch

// Reads the fields and the limits of their batch from the settings file (the operator defaults to
// the login name). Called at start.
void LoadSpecimen(void);
// Keeps the fields (and the limits under the batch's name) in the settings file: 0, or -1.
int SaveSpecimen(void);
// The limits kept for a batch (none for a batch without any, or for "").
BatchLimitsRecord LimitsOfBatch(const std::string& batch);

// The next specimen ID after id: its last run of digits counted up, its width kept ("B12-004" ->
// "B12-005", "B12-099" -> "B12-100", "7" -> "8", "A9" -> "A10"); an ID without digits stays.
std::string NextSpecimenId(const std::string& id);

// Why value cannot be the field (named as a message names it), or "": printable UTF-8 of at most
// a field's length.
std::string SpecimenFieldRefusal(const char* name, const std::string& value, int isNotes);

// The verdict of a result against limits (Verdict::None without a limit or without the result).
rudu::archive::Verdict JudgeResult(const BatchLimitsRecord& limits, double peak, int hasStress,
                                   double peakStress);

// Fills the header's specimen fields, results (final reading, peak stress), the batch's limits
// and the verdict from the records and the specimen. header's peak, units and unitLabel must be
// set already; test is the test's record (for the rows and the sample area).
void SpecimenOfTest(const TestRecord* test, rudu::archive::TestHeader* header);

// The test was kept: the specimen ID steps on, the panel and the settings follow.
void SpecimenTestKept(void);

// After Stop: PASS or FAIL on the main panel for the kept test's header (nothing without limits).
void ShowVerdict(const rudu::archive::TestHeader& header);
// Start or Reset: the verdict of the last test is taken down.
void ClearVerdict(void);

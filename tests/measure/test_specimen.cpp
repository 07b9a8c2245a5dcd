// The specimen's ID stepping on, the text a field takes, the verdict on a batch's limits, and the
// results and limits a kept test's header gets from the records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "measure/Specimen.h"
#include "records/Globals.h"
#include "records/Init.h"

namespace {

namespace ar = rudu::archive;

TEST(Specimen, TheIdStepsOnItsLastNumberKeepingItsWidth) {
  const struct {
    const char* id;
    const char* next;
  } cases[] = {
      {"B12-004", "B12-005"},
      {"B12-099", "B12-100"},
      {"B12-999", "B12-1000"},
      {"7", "8"},
      {"9", "10"},
      {"0", "1"},
      {"A9", "A10"},
      {"S-01-a", "S-02-a"},
      {"X19Y", "X20Y"},
      {"A", "A"},
      {"", ""},
      {"notch é", "notch é"},
      {"00", "01"},
      {"B12-0009", "B12-0010"},
  };
  for (const auto& c : cases) EXPECT_EQ(NextSpecimenId(c.id), c.next) << c.id;
  // An ID at the field's length whose number would need one more digit stays.
  const std::string full(ar::kSpecimenTextLimit, '9');
  EXPECT_EQ(NextSpecimenId(full), full);
  const std::string almost = std::string(ar::kSpecimenTextLimit - 1, 'A') + "8";
  EXPECT_EQ(NextSpecimenId(almost), std::string(ar::kSpecimenTextLimit - 1, 'A') + "9");
}

TEST(Specimen, AFieldTakesPrintableTextOfBoundedLength) {
  const struct {
    std::string text;
    int notes;
    const char* refused;  // part of the message, or "" when taken
  } cases[] = {
      {"B12-004", 0, ""},
      {"\"quoted\" 'text' <script>alert(1)</script> & ; DROP TABLE", 0, ""},
      {"Stahl S235 — Müller 東京", 0, ""},
      {std::string(ar::kSpecimenTextLimit, 'x'), 0, ""},
      {std::string(ar::kSpecimenTextLimit + 1, 'x'), 0, "65 characters long; at most 64"},
      {std::string(ar::kSpecimenTextLimit, 'x'), 1, ""},
      {std::string(10000, 'x'), 1, "10000 characters long; at most 1000"},
      {"line\nbreak", 1, "control character"},
      {"tab\there", 0, "control character"},
      {"esc\x1b[31m", 0, "control character"},
      {"del\x7f", 0, "control character"},
      {"c1 \xC2\x9B", 0, "control character"},
      {"latin1 \xE9", 0, "not valid UTF-8"},
      {"cut \xE6\x9D", 0, "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    const std::string why = SpecimenFieldRefusal("Notes", c.text, c.notes);
    if (*c.refused == '\0') {
      EXPECT_EQ(why, "") << c.text.substr(0, 80);
    } else {
      EXPECT_NE(why.find(c.refused), std::string::npos) << why;
      EXPECT_EQ(why.rfind("Notes: ", 0), 0u) << why;
    }
  }
}

TEST(Specimen, TheVerdictIsOnTheLimitsGivenAndInclusive) {
  const BatchLimitsRecord none = {LIMITS_ON_PEAK, 0, 0, 0, 0};
  const BatchLimitsRecord band = {LIMITS_ON_PEAK, 1, 100, 1, 200};
  const BatchLimitsRecord lower = {LIMITS_ON_PEAK, 1, 100, 0, 0};
  const BatchLimitsRecord upper = {LIMITS_ON_PEAK, 0, 0, 1, 200};
  const BatchLimitsRecord stress = {LIMITS_ON_PEAK_STRESS, 1, 50, 0, 0};
  const struct {
    const BatchLimitsRecord* limits;
    double peak;
    int hasStress;
    double stress;
    ar::Verdict verdict;
  } cases[] = {
      {&none, 150, 1, 75, ar::Verdict::None},         {&band, 150, 0, 0, ar::Verdict::Pass},
      {&band, 100, 0, 0, ar::Verdict::Pass},          {&band, 200, 0, 0, ar::Verdict::Pass},
      {&band, 99.999, 0, 0, ar::Verdict::Fail},       {&band, 200.001, 0, 0, ar::Verdict::Fail},
      {&lower, 1e9, 0, 0, ar::Verdict::Pass},         {&upper, -1e9, 0, 0, ar::Verdict::Pass},
      {&upper, 201, 0, 0, ar::Verdict::Fail},         {&stress, 10, 1, 60, ar::Verdict::Pass},
      {&stress, 1000, 1, 40, ar::Verdict::Fail},      {&stress, 1000, 0, 0, ar::Verdict::None},
      {&band, std::nan(""), 0, 0, ar::Verdict::Fail},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JudgeResult(*c.limits, c.peak, c.hasStress, c.stress), c.verdict)
        << c.peak << " " << c.stress;
}

// The header of a kept test: the specimen, the final reading, the peak over the area in the area
// unit the Sample Area panel shows, the batch's limits and the verdict.
TEST(Specimen, AKeptTestsHeaderHasTheResultsLimitsAndVerdict) {
  Specimen = {"B12-004", "B12", "PA66", "Order 7", "mk", "notched"};
  BatchLimits = {LIMITS_ON_PEAK_STRESS, 1, 100, 1, 200};
  ::Test.Units = UNIT_LBS;
  ::Test.SampleCount = 3;
  for (int i = 0; i < 3; i++) ::Test.Samples[SAMPLE_CURRENT][i] = 10.0 * (i + 1);
  ::Test.SampleInfo.SampleArea = 1.0 / 6.4516;  // one sq cm in square inches
  ::Test.SampleInfo.AreaUnit = 1;               // shown in sq cm

  ar::TestHeader h;
  h.peak = 150;
  h.unitLabel = "Lbs";
  SpecimenOfTest(&::Test, &h);
  EXPECT_EQ(h.specimenId, "B12-004");
  EXPECT_EQ(h.batch, "B12");
  EXPECT_EQ(h.notes, "notched");
  EXPECT_EQ(h.finalReading, 30.0);
  ASSERT_TRUE(h.peakStress);
  EXPECT_NEAR(*h.peakStress, 150.0, 1e-9);
  EXPECT_EQ(h.stressUnit, "Lbs/sq cm");
  EXPECT_EQ(h.limitOn, ar::LimitOn::PeakStress);
  EXPECT_EQ(h.limitLower, 100.0);
  EXPECT_EQ(h.limitUpper, 200.0);
  EXPECT_EQ(h.verdict, ar::Verdict::Pass);

  ::Test.SampleInfo.AreaUnit = 0;  // the same area in sq in: the stress is 6.4516 times more
  SpecimenOfTest(&::Test, &h);
  EXPECT_NEAR(*h.peakStress, 150.0 * 6.4516, 1e-6);
  EXPECT_EQ(h.stressUnit, "Lbs/sq in");
  EXPECT_EQ(h.verdict, ar::Verdict::Fail);

  ::Test.SampleInfo.SampleArea = 0;  // no area: no stress, and limits on it judge nothing
  ::Test.SampleCount = 0;            // no readings: no final reading
  SpecimenOfTest(&::Test, &h);
  EXPECT_FALSE(h.peakStress);
  EXPECT_EQ(h.stressUnit, "");
  EXPECT_FALSE(h.finalReading);
  EXPECT_EQ(h.verdict, ar::Verdict::None);
  EXPECT_EQ(h.limitLower, 100.0);  // the limits are kept all the same
}

// The fields and the batch's limits are kept in the settings file between runs; each batch keeps
// its own limits under its name, whatever characters it has.
TEST(Specimen, FieldsAndEachBatchsLimitsAreKeptBetweenRuns) {
  char home[] = "/tmp/rudu-specimen-XXXXXX";
  ASSERT_TRUE(::mkdtemp(home));
  ::setenv("STRANDLINE_HOME", home, 1);
  Specimen = {};
  LoadSpecimen();
  EXPECT_EQ(Specimen.Id, "");
  EXPECT_FALSE(Specimen.Operator.empty());  // the login name
  EXPECT_FALSE(BatchLimits.HasLower || BatchLimits.HasUpper);

  Specimen = {"B 12/7=\"x\"-009", "B 12/7=\"x\"", "PA66", "Order 7", "mk", "notes é"};
  BatchLimits = {LIMITS_ON_PEAK, 0, 0, 1, 812.5};
  ASSERT_EQ(SaveSpecimen(), 0);
  Specimen = {"C-1", "C", "", "", "mk", ""};
  BatchLimits = {LIMITS_ON_PEAK_STRESS, 1, -0.125, 0, 0};
  ASSERT_EQ(SaveSpecimen(), 0);
  SpecimenTestKept();  // the ID steps on and is kept
  EXPECT_EQ(Specimen.Id, "C-2");

  Specimen = {};
  LoadSpecimen();
  EXPECT_EQ(Specimen.Id, "C-2");
  EXPECT_EQ(Specimen.Batch, "C");
  EXPECT_EQ(Specimen.Operator, "mk");
  EXPECT_EQ(BatchLimits.On, LIMITS_ON_PEAK_STRESS);
  EXPECT_EQ(BatchLimits.Lower, -0.125);
  EXPECT_FALSE(BatchLimits.HasUpper);
  const BatchLimitsRecord other = LimitsOfBatch("B 12/7=\"x\"");
  EXPECT_EQ(other.On, LIMITS_ON_PEAK);
  EXPECT_FALSE(other.HasLower);
  EXPECT_EQ(other.Upper, 812.5);
  EXPECT_FALSE(LimitsOfBatch("B").HasUpper);  // a batch named alike has none
  ::unsetenv("STRANDLINE_HOME");
  std::filesystem::remove_all(home);
}

}  // namespace

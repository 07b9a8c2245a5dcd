/*
 * Keeps the description of the specimen under test and its batch's acceptance limits in two
 * globals, Specimen and BatchLimits, and stores both through the settings. LoadSpecimen fills them
 * from the settings; the panel edits its own fields, and OK replaces both globals once every check
 * has passed. For a test, SpecimenOfTest copies them into the archive header, works out the peak
 * stress and has JudgeResult give the verdict. SpecimenTestKept then moves the specimen ID on, so
 * it has to come after the header is filled or the test would carry the next ID.
 */
#include "measure/Specimen.h"

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Strandline.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"
#include "setup/Help.h"
#include "setup/SampleAreaCallbacks.h"

namespace ar = rudu::archive;

// Handle of the specimen panel; ShowSpecimenPanel does nothing while it is 0 or negative.
int specimenpanel;
SpecimenRecord Specimen;
// The limits of the batch named in Specimen.Batch, so the two must change together. Lower and
// Upper count only while HasLower and HasUpper are set.
BatchLimitsRecord BatchLimits = {LIMITS_ON_PEAK, 0, 0.0, 0, 0.0};

namespace {

// The settings keys of the fields, in the order of SpecimenRecord.
struct SpecimenKey {
  const char* key;
  std::string SpecimenRecord::*field;
};
// LoadSpecimen and SaveSpecimen both loop over this table, so a field without a row here is
// neither restored nor stored. The panel has its own table, kFields.
const SpecimenKey kKeys[] = {{"specimen.id", &SpecimenRecord::Id},
                             {"specimen.batch", &SpecimenRecord::Batch},
                             {"specimen.material", &SpecimenRecord::Material},
                             {"specimen.customer", &SpecimenRecord::Customer},
                             {"specimen.operator", &SpecimenRecord::Operator},
                             {"specimen.notes", &SpecimenRecord::Notes}};

// Indexed by the area unit that SpecimenOfTest also passes to GetAreaConvertFactor, so the order
// must agree with that function's unit codes.
const char* const kAreaLabels[3] = {"sq in", "sq cm", "sq mm"};

// The account name of the user ID comes first, then the USER variable, then an empty name.
std::string LoginName(void) {
  if (const struct passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER")) return user;
  return {};
}

// A batch's name may hold anything printable: its key holds it as hex digits.
std::string LimitsKey(const std::string& batch) {
  std::string key = "limits.";
  char hex[3];
  for (const char c : batch) {
    // Batch "A7" gives "limits.4137". The cast keeps a byte such as 0xC3 from being sign-extended
    // where char is signed, which would print as "ffffffc3" and be cut to "ff".
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    key += hex;
  }
  return key;
}

// "peak;LOWER;UPPER" or "stress;LOWER;UPPER", an empty bound for none.
std::string LimitsText(const BatchLimitsRecord& l) {
  char text[128];
  std::string lower, upper;
  if (l.HasLower) {
    // 17 significant digits bring back exactly the same double when the text is parsed. A lower
    // limit of 10 with no upper one gives "peak;10;".
    std::snprintf(text, sizeof text, "%.17g", l.Lower);
    lower = text;
  }
  if (l.HasUpper) {
    std::snprintf(text, sizeof text, "%.17g", l.Upper);
    upper = text;
  }
  return std::string(l.On == LIMITS_ON_PEAK_STRESS ? "stress" : "peak") + ";" + lower + ";" + upper;
}

// A bound of a limits text: "" is none; a number that is not finite is none as well.
bool ParseBound(const std::string& text, int* has, double* value) {
  *has = 0;
  *value = 0;
  if (text.empty()) return true;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Text left after the number, as in "12kg", is refused along with infinities and NaN, and *has
  // stays 0. LimitsOfBatch then drops the whole entry, while ReadBound turns the refusal into a
  // message.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *has = 1;
  *value = v;
  return true;
}

BatchLimitsRecord NoLimits(void) {
  return {LIMITS_ON_PEAK, 0, 0.0, 0, 0.0};
}

}  // namespace

BatchLimitsRecord LimitsOfBatch(const std::string& batch) {
  if (batch.empty()) return NoLimits();
  const std::optional<std::string> text = RuduSetting(LimitsKey(batch));
  if (!text) return NoLimits();
  const std::size_t first = text->find(';');
  // A missing first semicolon carries npos over to second, so the one check below covers both
  // separators.
  const std::size_t second = first == std::string::npos ? first : text->find(';', first + 1);
  if (second == std::string::npos) return NoLimits();
  BatchLimitsRecord l = NoLimits();
  const std::string on = text->substr(0, first);
  if (on != "peak" && on != "stress") return NoLimits();
  l.On = on == "stress" ? LIMITS_ON_PEAK_STRESS : LIMITS_ON_PEAK;
  // In "peak;10;20" the separators are at 4 and 7, so the bounds are the 2 characters from 5 and
  // everything from 8. One unreadable bound discards both, so a test is not judged against half of
  // a damaged entry.
  if (!ParseBound(text->substr(first + 1, second - first - 1), &l.HasLower, &l.Lower) ||
      !ParseBound(text->substr(second + 1), &l.HasUpper, &l.Upper))
    return NoLimits();
  return l;
}

void LoadSpecimen(void) {
  for (const SpecimenKey& k : kKeys) {
    std::string value = RuduSetting(k.key).value_or("");
    // A settings file edited by hand keeps nothing the panel would refuse.
    if (!SpecimenFieldRefusal("field", value, k.field == &SpecimenRecord::Notes).empty())
      value.clear();
    Specimen.*k.field = value;
  }
  // The login name stands in only when no operator was ever stored; one saved as empty stays
  // empty.
  if (!RuduSetting("specimen.operator")) Specimen.Operator = LoginName();
  // Must follow the loop, because the batch name just loaded selects the limits.
  BatchLimits = LimitsOfBatch(Specimen.Batch);
}

int SaveSpecimen(void) {
  for (const SpecimenKey& k : kKeys)
    if (RuduSetSetting(k.key, Specimen.*k.field) != 0) return -1;
  // Limits are stored under the batch's name, so without a batch there is no key to store them
  // under.
  if (!Specimen.Batch.empty() && RuduSetSetting(LimitsKey(Specimen.Batch), LimitsText(BatchLimits)))
    return -1;
  return 0;
}

// Adds one to the last run of digits and keeps the text around it: "A-099-x" becomes "A-100-x" and
// "S99" becomes "S100". An ID without digits comes back unchanged, as does one whose successor
// would be refused. Counting on the characters keeps leading zeros and cannot overflow an integer.
std::string NextSpecimenId(const std::string& id) {
  std::size_t end = id.size();
  while (end > 0 && !(id[end - 1] >= '0' && id[end - 1] <= '9')) end--;
  if (end == 0) return id;
  std::size_t begin = end;
  while (begin > 0 && id[begin - 1] >= '0' && id[begin - 1] <= '9') begin--;
  std::string digits = id.substr(begin, end - begin);
  // Trailing nines turn to zeros from the right; i stops just after the digit that takes the
  // carry, or at 0 when all were nines and a new leading 1 is needed.
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0)
    digits.insert(digits.begin(), '1');
  else
    digits[i - 1]++;
  std::string next = id.substr(0, begin) + digits + id.substr(end);
  // One digit more must still fit the field.
  if (!SpecimenFieldRefusal("specimen ID", next, 0).empty()) return id;
  return next;
}

std::string SpecimenFieldRefusal(const char* name, const std::string& value, int isNotes) {
  return ar::SpecimenTextRefusal(name, value,
                                 isNotes ? ar::kNotesTextLimit : ar::kSpecimenTextLimit);
}

// Both bounds are inclusive: with limits 10 and 20, a result of 20 passes and 20.1 fails. Without
// any bound, or with stress limits but no known stress, there is no verdict.
ar::Verdict JudgeResult(const BatchLimitsRecord& limits, double peak, int hasStress,
                        double peakStress) {
  if (!limits.HasLower && !limits.HasUpper) return ar::Verdict::None;
  double result = peak;
  if (limits.On == LIMITS_ON_PEAK_STRESS) {
    if (!hasStress) return ar::Verdict::None;
    result = peakStress;
  }
  // NaN compares false with both bounds and would otherwise pass.
  if (!std::isfinite(result)) return ar::Verdict::Fail;
  if (limits.HasLower && result < limits.Lower) return ar::Verdict::Fail;
  if (limits.HasUpper && result > limits.Upper) return ar::Verdict::Fail;
  return ar::Verdict::Pass;
}

// The caller must have set the header's peak and unitLabel already, since the stress and the
// verdict are computed from them. Optional values are reset first, so a reused header keeps
// nothing from an earlier test.
void SpecimenOfTest(const TestRecord* test, ar::TestHeader* h) {
  h->specimenId = Specimen.Id;
  h->batch = Specimen.Batch;
  h->material = Specimen.Material;
  h->customer = Specimen.Customer;
  h->operatorName = Specimen.Operator;
  h->notes = Specimen.Notes;

  const int rows = test->SampleCount;
  h->finalReading.reset();
  if (rows > 0 && rows <= MAX_TEST_SAMPLES) {
    const bool user = test->Units == UNIT_USER;
    // The last recorded row, taken from the user-value column when the test ran in the
    // user-defined unit.
    h->finalReading = test->Samples[user ? SAMPLE_USER_VALUE : SAMPLE_CURRENT][rows - 1];
  }
  const SampleInfoRecord& info = test->SampleInfo;
  // An unknown area unit falls back to 0, which keeps the index into kAreaLabels in range.
  const int areaUnit = info.AreaUnit >= 0 && info.AreaUnit < 3 ? info.AreaUnit : 0;
  const double area = info.SampleArea * GetAreaConvertFactor(0, areaUnit);
  h->peakStress.reset();
  h->stressUnit.clear();
  // Stress needs a positive, finite area, and the quotient is checked too because a tiny area can
  // overflow it. A peak of 500 N over a converted area of 2 sq cm gives 250 with the unit "N/sq
  // cm".
  if (std::isfinite(area) && area > 0 && std::isfinite(h->peak / area)) {
    h->peakStress = h->peak / area;
    h->stressUnit = h->unitLabel + "/" + kAreaLabels[areaUnit];
  }

  const BatchLimitsRecord& l = BatchLimits;
  h->limitOn = l.On == LIMITS_ON_PEAK_STRESS ? ar::LimitOn::PeakStress : ar::LimitOn::Peak;
  h->limitLower.reset();
  h->limitUpper.reset();
  if (l.HasLower) h->limitLower = l.Lower;
  if (l.HasUpper) h->limitUpper = l.Upper;
  // The 0 is only a filler: without a stress value, JudgeResult returns before reading it.
  h->verdict = JudgeResult(l, h->peak, h->peakStress.has_value(), h->peakStress.value_or(0));
}

void SpecimenTestKept(void) {
  Specimen.Id = NextSpecimenId(Specimen.Id);
  SaveSpecimen();
}

void ShowVerdict(const ar::TestHeader& h) {
  if (mainpanel > 0) SetCtrlVal(mainpanel, MAINPANEL_VERDICT, ar::VerdictName(h.verdict));
}

void ClearVerdict(void) {
  if (mainpanel > 0) SetCtrlVal(mainpanel, MAINPANEL_VERDICT, "");
}

// --- the panel ---------------------------------------------------------------------------------

namespace {

const char kTitle[] = "Specimen";

// The panel's text fields with the name a message gives each.
struct PanelField {
  int control;
  const char* name;
  std::string SpecimenRecord::*field;
};
const PanelField kFields[] = {
    {SPECIMENPANEL_SPECIMENID, "Specimen ID", &SpecimenRecord::Id},
    {SPECIMENPANEL_BATCH, "Batch", &SpecimenRecord::Batch},
    {SPECIMENPANEL_MATERIAL, "Material", &SpecimenRecord::Material},
    {SPECIMENPANEL_CUSTOMER, "Customer or Order", &SpecimenRecord::Customer},
    {SPECIMENPANEL_OPERATOR, "Operator", &SpecimenRecord::Operator},
    {SPECIMENPANEL_NOTES, "Notes", &SpecimenRecord::Notes}};

std::string BoundText(int has, double value) {
  if (!has) return {};
  char text[64];
  // 15 digits show 0.1 as "0.1", where the 17 used for storage would show 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

void ShowLimits(const BatchLimitsRecord& l) {
  SetCtrlVal(specimenpanel, SPECIMENPANEL_LIMITON, l.On);
  SetCtrlVal(specimenpanel, SPECIMENPANEL_LOWER, BoundText(l.HasLower, l.Lower).c_str());
  SetCtrlVal(specimenpanel, SPECIMENPANEL_UPPER, BoundText(l.HasUpper, l.Upper).c_str());
}

void ShowSpecimenPanel(void) {
  if (specimenpanel <= 0) return;
  // Refilling from the globals at each opening drops whatever was typed before a Cancel.
  for (const PanelField& f : kFields)
    SetCtrlVal(specimenpanel, f.control, (Specimen.*f.field).c_str());
  ShowLimits(BatchLimits);
  DisplayPanel(specimenpanel);
}

// Reads a limit field: 0 (has 0 for an empty field), or -1 with why in *error.
int ReadBound(int control, const char* name, int* has, double* value, std::string* error) {
  std::string text;
  // Spaces at both ends are removed first, since ParseBound refuses a trailing one; a field of
  // spaces alone therefore counts as no limit.
  GetCtrlVal(specimenpanel, control, &text);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (ParseBound(text, has, value)) return 0;
  *error = std::string("The ") + name + " \"" + ar::RepairUtf8(text.substr(0, 40)) +
           "\" is not a number: give a number, or leave it empty for none.";
  return -1;
}

}  // namespace

int CVICALLBACK SpecimenOKCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  // Everything is read into local copies, so a refusal leaves the globals as they were and the
  // panel open for correction.
  SpecimenRecord fields;
  for (const PanelField& f : kFields) {
    std::string value;
    GetCtrlVal(panel, f.control, &value);
    const std::string why = SpecimenFieldRefusal(f.name, value, f.control == SPECIMENPANEL_NOTES);
    if (!why.empty()) {
      MessagePopup(kTitle, why.c_str());
      return 0;
    }
    fields.*f.field = value;
  }
  BatchLimitsRecord limits = NoLimits();
  GetCtrlVal(panel, SPECIMENPANEL_LIMITON, &limits.On);
  limits.On = limits.On == LIMITS_ON_PEAK_STRESS ? LIMITS_ON_PEAK_STRESS : LIMITS_ON_PEAK;
  std::string error;
  if (ReadBound(SPECIMENPANEL_LOWER, "lower limit", &limits.HasLower, &limits.Lower, &error) < 0 ||
      ReadBound(SPECIMENPANEL_UPPER, "upper limit", &limits.HasUpper, &limits.Upper, &error) < 0) {
    MessagePopup(kTitle, error.c_str());
    return 0;
  }
  // Equal limits are accepted; they pass just that one value.
  if (limits.HasLower && limits.HasUpper && limits.Lower > limits.Upper) {
    MessagePopup(kTitle, "The lower limit is above the upper limit: no test could pass.");
    return 0;
  }
  if ((limits.HasLower || limits.HasUpper) && fields.Batch.empty()) {
    MessagePopup(kTitle, "Acceptance limits belong to a batch: give the batch's name.");
    return 0;
  }
  // Kept so that a failed save puts the specimen and its limits back together.
  const SpecimenRecord before = Specimen;
  const BatchLimitsRecord limitsBefore = BatchLimits;
  Specimen = fields;
  BatchLimits = limits;
  if (SaveSpecimen() != 0) {
    Specimen = before;
    BatchLimits = limitsBefore;
    const std::string text = "The specimen could not be saved in " + RuduSettingsPath() + ".";
    MessagePopup(kTitle, text.c_str());
    return 0;
  }
  HidePanel(panel);
  return 0;
}

int CVICALLBACK SpecimenCancelCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) HidePanel(panel);
  return 0;
}

// Another batch's name shows that batch's limits (none for a new batch).
int CVICALLBACK SpecimenBatchCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  std::string batch;
  GetCtrlVal(panel, control, &batch);
  if (!SpecimenFieldRefusal("Batch", batch, 0).empty()) return 0;  // said on OK
  // The current batch shows the limits in force, another one those stored for it. This changes
  // only the panel's fields; the globals wait for OK.
  ShowLimits(batch == Specimen.Batch ? BatchLimits : LimitsOfBatch(batch));
  return 0;
}

void CVICALLBACK MenuSpecimenCB(int, int, void*, int) {
  ShowSpecimenPanel();
}

int CVICALLBACK MainSpecimenCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event == EVENT_COMMIT) ShowSpecimenPanel();
  return 0;
}

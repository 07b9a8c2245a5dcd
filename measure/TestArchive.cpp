#include "measure/TestArchive.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "Strandline.h"
#include "archive/ExportFile.h"
#include "archive/Journal.h"
#include "archive/SqliteArchive.h"
#include "archive/TestSeal.h"
#include "measure/Audit.h"
#include "measure/ExportFunctions.h"
#include "measure/LabArchive.h"
#include "measure/Specimen.h"
#include "measure/TestControl.h"
#include "platform/CriticalSection.h"
#include "platform/Files.h"
#include "platform/TestPlot.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Globals.h"

namespace ar = rudu::archive;

namespace {

std::unique_ptr<ar::Archive> TheArchive;
std::unique_ptr<ar::Journal> TheJournal;

// Events of the test being journaled, written by the data receive timer under the data lock and
// taken by the journal's pull under the same lock. A full list keeps its events and counts the
// ones it could not take (told in the message when the test ends).
const int MAX_ARCHIVE_EVENTS = 1024;
ar::Event ArchiveEvents[MAX_ARCHIVE_EVENTS];
int ArchiveEventCount = 0;
int ArchiveEventsLost = 0;
int ArchiveJournaling = 0;  // under the data lock: the data receive timer keeps events

int JournalWasFailing = 0;  // display timer: the last state it showed

std::string KeptTestId;       // the program's last test kept by the archive
std::string BenchKeyProblem;  // why tests are kept unsigned ("" when they are signed)

std::string Text(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// The writer thread's look at the store: the rows from batch.firstRow on, the events since the
// last look, and the totals; all under the data lock, copied without waiting on anything.
bool PullTestRows(ar::Batch& batch) {
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  if (!ArchiveJournaling) return false;  // the test was let go: the store may hold the next one
  int n = Test.SampleCount;
  if (n < 0) n = 0;
  if (n > MAX_TEST_SAMPLES) n = MAX_TEST_SAMPLES;
  if (batch.firstRow > n) return false;  // the store was cleared: nothing more of this test
  const bool user = Test.Units == UNIT_USER;
  const double* values = user ? Test.Samples[SAMPLE_USER_VALUE] : Test.Samples[SAMPLE_CURRENT];
  const double* times = Test.Samples[SAMPLE_TIME];
  for (long long i = batch.firstRow; i < n; i++) batch.rows.push_back({times[i], values[i]});
  batch.events.insert(batch.events.end(), ArchiveEvents, ArchiveEvents + ArchiveEventCount);
  ArchiveEventCount = 0;
  batch.peak = user ? Test.TestUserPeak : Test.TestPeak;
  batch.valley = user ? Test.TestUserValley : Test.TestValley;
  return true;
}

void SetJournaling(int on) {
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  ArchiveJournaling = on;
  ArchiveEventCount = 0;
  ArchiveEventsLost = 0;
}

void MainMessage(const char* text) {
  if (mainpanel > 0) SetCtrlVal(mainpanel, MAINPANEL_MESSAGE, text);
}

}  // namespace

int WriteArchivedTestExport(const std::string& path, const ar::ArchivedTest& test,
                            std::string* error) {
  std::string reason;
  const int written = rudu::WriteOutputFile(
      path,
      [&](const rudu::OutputSink& sink) {
        return ar::StreamExport(test.header, test.rows, path, sink);
      },
      &reason);
  if (written != 0 && error) *error = "Cannot write " + path + ": " + reason + ".";
  return written;
}

int ExportArchivedTest(const std::string& id, std::string* written) {
  if (!TheArchive) return -1;
  ar::ArchivedTest test;
  ar::Result r = TheArchive->load(id, test);
  if (!r) {
    MessagePopup("Test Archive", r.error.c_str());
    return -1;
  }
  ar::SealCheck check;
  if (CheckArchivedTestSeal(TheArchive.get(), test, &check, nullptr) == 0 &&
      check.state == ar::SealState::Altered) {
    const std::string text = "This test does not match its seal: " + check.what +
                             ".\nIt is not the test as it was recorded.";
    MessagePopup("Test Archive", text.c_str());
  }
  char directory[MAX_PATHNAME_LEN] = "";
  if (GetProjectDir(directory) == 0 && strlen(directory) + 13 < sizeof directory) {
    strcat(directory, "/ExportFiles");
    MakeDir(directory);
  }
  char path[MAX_PATHNAME_LEN] = "";
  const int picked = FileSelectPopup(directory, "*.txt", "*.txt", "Save Strandline Test Data",
                                     VAL_OK_BUTTON, VAL_SELECT_TO_SAVE, 0, 0, 1, 1, path);
  if (picked == 0) return 1;
  if (picked < 0) return -1;
  std::string error;
  if (WriteArchivedTestExport(path, test, &error) != 0) {
    MessagePopup("Test Archive", error.c_str());
    return -1;
  }
  AuditNote("test exported", AuditTestObject(id), "", path);
  if (written) *written = path;
  return 0;
}

namespace {

// A kept test waits in the outbox for the lab archive (when one is set).
void QueueKeptTest(const std::string& id) {
  std::string error;
  if (QueueForLabArchive(id, &error) != 0) MainMessage(error.c_str());
}

// A test left unfinished, kept as it was journaled and queued for the lab archive at once.
void KeepRecoveredTest(ar::TestHeader h) {
  h.state = ar::TestState::Recovered;
  const bool queue = LabArchiveWaiting() >= 0;
  ar::AuditEntry entry = AuditEntryOf("test recovered", AuditTestObject(h.id), "unfinished",
                                      std::to_string(h.rows) + " rows");
  ar::Result r = TheArchive->finishAudited(h, queue, entry);
  if (!r) {
    MessagePopup("Test Archive", r.error.c_str());
    return;
  }
  QueueKeptTest(h.id);
}

// A test's length for the user: "42.5 seconds", "3 min 05 s", "1 h 02 min".
std::string Duration(double seconds) {
  char text[64];
  if (!(seconds >= 0)) seconds = 0;
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f seconds", seconds);
  } else if (seconds < 3600) {
    const long long whole = static_cast<long long>(seconds);
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  } else {
    const long long minutes = static_cast<long long>(seconds / 60);
    std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
  }
  return text;
}

// One question for a test left unfinished: keep it, export it as well, or discard it. Closing
// the question keeps it, as Keep does; a cancelled export asks again.
void OfferUnfinishedTest(const ar::TestHeader& h) {
  enum { KEEP, EXPORT, DISCARD };
  static const char* const choices[] = {"Keep", "Export...", "Discard"};
  const std::string length = Duration(h.step * static_cast<double>(h.rows));
  char text[1024];
  std::snprintf(text, sizeof text,
                "A test started %s on unit %s (%lld) was not stopped: the program ended while it "
                "recorded.\nThe test archive holds %lld readings of it, %s of test.\n\n"
                "Keep: keep it in the test archive, marked \"recovered\".\n"
                "Export...: save it to a file as well; it stays in the test archive, marked "
                "\"recovered\".\n"
                "Discard: delete its readings from the test archive.",
                h.startedAt.c_str(), h.unitName.c_str(), h.unitSerial, h.rows, length.c_str());
  for (;;) {
    const int chosen = ChoicePopup("Unfinished Test", text, choices, 3, KEEP, KEEP);
    if (chosen == DISCARD) {
      ar::AuditEntry entry = AuditEntryOf("test discarded", AuditTestObject(h.id), "", "",
                                          "unfinished test discarded at start");
      ar::Result r = TheArchive->removeAudited(h.id, entry);
      if (!r) MessagePopup("Test Archive", r.error.c_str());
      return;
    }
    if (chosen == EXPORT && ExportArchivedTest(h.id, nullptr) == 1) continue;  // cancelled
    KeepRecoveredTest(h);
    return;
  }
}

}  // namespace

void SignWithBenchKey(ar::Archive& archive, std::string* problem) {
  char directory[MAX_PATHNAME_LEN] = "";
  std::string why = "The data home cannot be found: tests are kept unsigned.";
  auto key = std::make_shared<ar::BenchKey>();
  if (GetProjectDir(directory) == 0 && ar::LoadBenchKey(directory, *key, why)) {
    archive.signWith(std::move(key));
    why.clear();
  }
  if (problem) *problem = why;
}

std::string BenchPublicKeyOfDataHome(void) {
  char directory[MAX_PATHNAME_LEN] = "";
  if (GetProjectDir(directory) != 0) return {};
  const std::string file = std::string(directory) + "/" + ar::kBenchKeyFileName;
  long size = 0;
  if (GetFileInfo(file.c_str(), &size) != 1) return {};
  ar::BenchKey key;
  std::string error;
  return ar::LoadBenchKey(directory, key, error) ? key.publicHex() : std::string();
}

int CheckArchivedTestSeal(ar::Archive* archive, const ar::ArchivedTest& test, ar::SealCheck* check,
                          ar::TestSeal* seal) {
  ar::TestSeal found;
  bool sealed = false;
  if (archive) {
    if (ar::Result r = archive->sealOf(test.header.id, found, sealed); !r) {
      check->state = ar::SealState::Unsigned;
      check->what = r.error;
      return -1;
    }
  }
  *check = ar::CheckSeal(test, sealed ? &found : nullptr, BenchPublicKeyOfDataHome());
  if (seal && sealed) *seal = found;
  return 0;
}

std::string TestArchivePath(void) {
  char directory[MAX_PATHNAME_LEN] = "";
  if (GetProjectDir(directory) != 0) return {};
  return std::string(directory) + "/" + ar::kArchiveFileName;
}

int OpenTestArchive(std::string* error) {
  CloseTestArchive();
  const std::string path = TestArchivePath();
  if (path.empty()) {
    *error = "The data home cannot be found or created.";
    return -1;
  }
  ar::OpenedArchive opened = ar::OpenSqliteArchive(path);
  if (!opened.archive) {
    *error = opened.error;
    return -1;
  }
  TheArchive = std::move(opened.archive);
  SignWithBenchKey(*TheArchive, &BenchKeyProblem);
  TheJournal = std::make_unique<ar::Journal>(
      *TheArchive, std::chrono::milliseconds(static_cast<int>(ARCHIVE_JOURNAL_PERIOD * 1000)));
  StartLabArchive(TheArchive.get());
  return 0;
}

void CloseTestArchive(void) {
  if (TheJournal && TheJournal->recording()) ArchiveTestEnded();
  StopLabArchive();
  TheJournal.reset();
  TheArchive.reset();
  SetJournaling(0);
}

rudu::archive::Archive* TestArchive(void) {
  return TheArchive.get();
}

void StartTestArchive(int offerUnfinished) {
  std::string error;
  if (OpenTestArchive(&error) != 0) {
    const std::string text =
        error +
        "\nIt is left as it is.  The program runs without the test archive: a test is "
        "kept only when it is saved to a file.";
    MessagePopup("Test Archive", text.c_str());
    return;
  }
  if (!BenchKeyProblem.empty()) MessagePopup("Bench Key", BenchKeyProblem.c_str());
  // Only the program that holds the data home's lock may: another copy's test is still
  // recording, not unfinished.
  if (!offerUnfinished) return;
  std::vector<ar::TestHeader> open;
  ar::Result r = TheArchive->unfinished(open);
  if (!r) {
    MessagePopup("Test Archive", r.error.c_str());
    return;
  }
  for (const ar::TestHeader& h : open) OfferUnfinishedTest(h);
}

void ArchiveHeaderOfTest(CellRecord* cell, TestRecord* test, UserPrefsRecord* prefs,
                         ar::TestHeader* h) {
  const int active = cell->Setup.ActiveSensor < NUM_SENSORS ? cell->Setup.ActiveSensor : 0;
  const SensorRecord& s = cell->Sensor[active];
  static const char* const calNames[NUM_CAL_TYPES] = {"Not Calibrated", "1 Pt MVV", "2 Pt", "6 Pt",
                                                      "Shunt"};
  h->host = ar::HostName();
  h->testDate = Text(test->TestDate, sizeof test->TestDate);
  h->testTime = Text(test->TestTime, sizeof test->TestTime);
  h->startedAt = ar::LocalTimeOfTest(h->testDate, h->testTime);
  h->unitSerial = cell->Setup.UnitSerialNumber;
  h->unitName = Text(cell->Setup.UnitName, sizeof cell->Setup.UnitName);
  h->firmware = cell->ReportedVersion;
  if (cell->FirmwareVersion <= static_cast<double>(7.005f))
    h->sensorSerial = std::to_string(s.SerialNumber);
  else
    h->sensorSerial = Text(s.SerialText, sizeof s.SerialText);
  h->sensorType = s.Calibration.SensorType;
  h->calibration = s.Calibration.CalType < NUM_CAL_TYPES ? calNames[s.Calibration.CalType] : "";
  h->calibrationDate =
      ar::TrimBlanks(Text(s.Calibration.CalDateText, sizeof s.Calibration.CalDateText));
  h->units = test->Units;
  h->unitLabel = UnitLabel(test->Units);
  h->sampleRate = cell->UnitSampleRate;
  h->startMethod = test->StartSource == 2 ? "AutoStart" : "Manual";
  h->stopMethod = test->StopSource == 2 ? "AutoStop" : "Manual";
  h->sampleArea = test->SampleInfo.SampleArea;
  const bool user = test->Units == UNIT_USER;
  h->peak = user ? test->TestUserPeak : test->TestPeak;
  h->valley = user ? test->TestUserValley : test->TestValley;
  h->step = static_cast<double>(InverseSampleRate);
  int rows = test->SampleCount;
  h->rows = rows < 0 ? 0 : (rows > MAX_TEST_SAMPLES ? MAX_TEST_SAMPLES : rows);
  ExportHeaderText(cell, test, prefs, &h->exportHead, &h->exportTail);
  SpecimenOfTest(test, h);
}

void ArchiveTestStarted(void) {
  KeptTestId.clear();
  if (!TheJournal) return;
  // The store holds the new test now: an earlier test still journaled (StartTest let it go
  // when it could not be kept) must not be ended with the new test's header or rows. It stays
  // unfinished in the archive and is offered at the next start.
  if (TheJournal->recording()) TheJournal->abandon();
  ar::TestHeader h;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    ArchiveHeaderOfTest(&Cell, &Test, &UserPrefs, &h);
  }
  h.id = ar::NewTestId();
  h.stoppedAt = h.startedAt;
  // The results and the verdict are known when the test is kept: a test left unfinished has none.
  h.finalReading.reset();
  h.peakStress.reset();
  h.stressUnit.clear();
  h.verdict = ar::Verdict::None;
  SetJournaling(1);
  if (h.startMethod == "AutoStart") {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    ArchiveMarkEvent(PLOT_MARK_AUTO_START, 0);
  }
  ar::AuditEntry entry = AuditEntryOf(
      "test started", AuditTestObject(h.id), "",
      h.unitName + " (" + std::to_string(h.unitSerial) + "), sensor " + h.sensorSerial);
  ar::Result r = TheJournal->begin(h, PullTestRows, &entry);
  if (!r) {
    SetJournaling(0);
    const std::string text = r.error + "\nThis test is not journaled: save it to a file.";
    MainMessage("The test archive cannot keep this test; save it to a file.");
    MessagePopup("Test Archive", text.c_str());
  }
}

namespace {

// Keeps the journaled test: its last rows and final header, and in the same transaction its
// place in the lab archive's queue. 0 (also when no test is journaled), or -1 with why in
// *error: the test is still journaled and its readings are still in the store.
int KeepJournaledTest(std::string* error) {
  if (!TheJournal || !TheJournal->recording()) return 0;
  ar::TestHeader h;
  int lost;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    ArchiveHeaderOfTest(&Cell, &Test, &UserPrefs, &h);
    lost = ArchiveEventsLost;
  }
  h.state = ar::TestState::Stopped;
  h.stoppedAt = ar::LocalTimeOfTest(Text(DateStr(), 12), Text(TimeStr(), 10));
  const std::string id = TheJournal->testId();
  char totals[128];
  std::snprintf(totals, sizeof totals, "%lld rows, peak %g, valley %g", h.rows, h.peak, h.valley);
  ar::AuditEntry entry = AuditEntryOf("test stopped", AuditTestObject(id), "recording", totals);
  ar::Result r = TheJournal->end(h, LabArchiveWaiting() >= 0, &entry);
  if (!r) {
    *error = r.error;
    return -1;
  }
  SetJournaling(0);
  KeptTestId = id;
  ShowVerdict(h);
  SpecimenTestKept();
  QueueKeptTest(id);  // queued already: this tells the sync thread
  if (lost > 0) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%d relay and automatic start or stop events of this test came too fast to be "
                  "kept in the test archive; its readings are all kept.",
                  lost);
    MessagePopup("Test Archive", text);
  }
  return 0;
}

}  // namespace

int ArchiveTestEnded(void) {
  std::string error;
  if (KeepJournaledTest(&error) == 0) return 0;
  const std::string text = "The test could not be kept in the test archive:\n" + error +
                           "\nIts readings are still in memory: save the test to a file.";
  MainMessage("The test archive cannot keep this test; save it to a file.");
  MessagePopup("Test Archive", text.c_str());
  return -1;
}

int ArchiveTestEndedBeforeClearing(const char* title) {
  std::string error;
  if (KeepJournaledTest(&error) == 0) return 0;
  int state;
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    state = Test.AutoTestState;
  }
  if (state == TEST_SAVED) {
    const std::string text = "The test could not be kept in the test archive:\n" + error +
                             "\nThe file it was saved to keeps it.";
    MessagePopup(title, text.c_str());
  } else {
    const std::string text = "The test could not be kept in the test archive:\n" + error +
                             "\nIts readings are only in memory.  Clear them anyway?\n"
                             "Answer No to keep them, then save the test to a file.";
    if (ConfirmPopup(title, text.c_str()) != 1) {
      MainMessage("The test archive cannot keep this test; save it to a file.");
      return -1;
    }
  }
  // Let go of the test before its readings are cleared: it stays unfinished in the archive as
  // far as it was journaled, and the journal never takes the next test's rows or header for it.
  TheJournal->abandon();
  SetJournaling(0);
  return 0;
}

void ArchiveMarkEvent(int kind, int relay) {
  if (!ArchiveJournaling) return;
  if (ArchiveEventCount >= MAX_ARCHIVE_EVENTS) {
    ArchiveEventsLost++;
    return;
  }
  const int n = Test.SampleCount;
  const double time = (n > 0 && n <= MAX_TEST_SAMPLES) ? Test.Samples[SAMPLE_TIME][n - 1] : 0.0;
  ArchiveEvents[ArchiveEventCount++] = {time, kind, relay};
}

std::string KeptIdOfProgramTest(void) {
  return KeptTestId;
}

void CheckTestArchiveJournal(void) {
  if (!TheJournal) return;
  const int failing = TheJournal->failing() ? 1 : 0;
  if (failing == JournalWasFailing) return;
  JournalWasFailing = failing;
  if (failing) {
    const std::string text = "Test archive cannot be written: " + TheJournal->lastError() +
                             " The readings stay in memory.";
    MainMessage(text.c_str());
  } else
    MainMessage("Test archive is written again.");
}

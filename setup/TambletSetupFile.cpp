/*
 * Saves and loads unit setups through file dialogs, with the record-file module doing the reading
 * and writing. Both dialog functions clear the last file failure, find the folder, ask for a path
 * and then call the single-file functions below, which need no panel. A load passes through two
 * copies, one in the reader and one in the dialog function, so the caller's record changes only
 * after every check has passed.
 */
#include "setup/TambletSetupFile.h"

#include <cstdio>
#include <cstring>

#include "Strandline.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "records/RecordChecks.h"
#include "records/RecordFiles.h"

namespace {

const char kFolder[] = "/MorvaneSetups";

void Message(const char* text) {
  SetCtrlVal(cellsetup, UNITSETUPPANEL_MESSAGE, text);
}

// The folder in the data home, made when missing. 0, or -1 when it cannot be had.
int SetupFolder(char (&folder)[MAX_PATHNAME_LEN]) {
  folder[0] = '\0';
  // The size of kFolder, 15, includes its terminating zero, so a path that fills the buffer
  // exactly still passes.
  if (GetProjectDir(folder) != 0 || strlen(folder) + sizeof kFolder > sizeof folder) return -1;
  strcat(folder, kFolder);
  const int made = MakeDir(folder);
  // MakeDir answers -9 when the folder already exists, which counts as success.
  return made == 0 || made == -9 ? 0 : -1;
}

}  // namespace

int SaveCellSetup(const CellSetup* setup) {
  ClearFileFailure();
  char folder[MAX_PATHNAME_LEN];
  SetupFolder(folder);  // a missing folder shows in the dialog or at the write
  char path[MAX_PATHNAME_LEN] = "";
  const int chosen = FileSelectPopup(folder, "*.cst", "*.cst", "Save Morvane Setup",
                                     VAL_SAVE_BUTTON, VAL_SELECT_TO_SAVE, 1, 1, 1, 0, path);
  if (chosen < 0) {
    MessagePopup("Save Setup", "Unable to save setup file.");
    return SAVE_CELL_SETUP_DIALOG_FAILED;
  }
  if (chosen == VAL_NO_FILE_SELECTED) return SAVE_CELL_SETUP_CANCELLED;
  if (WriteCellSetupToFile(path, setup) != 0) {
    UnableToSaveFilePopup("Save Setup", path, RecordFileError());
    return SAVE_CELL_SETUP_WRITE_FAILED;
  }
  // A warning comes with a file that has been written, so the save still returns OK.
  if (RecordFileWarning()[0] != '\0')
    FileSavedWithWarningPopup("Save Setup", path, RecordFileWarning());
  Message("Setup Saved.");
  return SAVE_CELL_SETUP_OK;
}

int LoadCellSetup(CellSetup* setup) {
  ClearFileFailure();
  char folder[MAX_PATHNAME_LEN];
  // Unlike a save, a load stops here, since without the folder there is nothing to choose from.
  if (SetupFolder(folder) != 0) {
    MessagePopup("Load Setup", "No setup files available to load.");
    return LOAD_CELL_SETUP_NO_FOLDER;
  }
  char path[MAX_PATHNAME_LEN] = "";
  // The list also offers *.set files; the reader judges the content, not the extension.
  const int chosen = FileSelectPopup(folder, "*.cst", "*.cst,*.set", "Load Morvane Setup",
                                     VAL_LOAD_BUTTON, VAL_SELECT_TO_OPEN, 0, 0, 1, 0, path);
  if (chosen < 0) {
    MessagePopup("Load Setup", "Unable to load setup file.");
    return LOAD_CELL_SETUP_DIALOG_FAILED;
  }
  if (chosen == VAL_NO_FILE_SELECTED) return LOAD_CELL_SETUP_CANCELLED;

  CellSetup loaded = *setup;
  int headerNumber = 0;
  char headerWord[8] = "";
  const char* reason = nullptr;
  if (ReadCellSetupFromFile(path, &loaded, &headerNumber, headerWord, &reason) != 0) {
    UnableToOpenFilePopup("Load Setup", path, reason);
    return LOAD_CELL_SETUP_READ_FAILED;
  }
  *setup = loaded;
  Message("Setup Loaded.");
  return LOAD_CELL_SETUP_OK;
}

int WriteCellSetupToFile(const char* path, const CellSetup* setup) {
  if (path == nullptr || setup == nullptr) return -1;
  return RecordFileWriteCellSetup(path, *setup) == RECORD_FILE_OK ? 0 : -1;
}

int ReadCellSetupFromFile(const char* path, CellSetup* setup, int* headerNumber, char* headerWord,
                          const char** reason) {
  // Set first, so a null path or setup returns -1 with an empty reason instead of an unset
  // pointer.
  if (reason != nullptr) *reason = "";
  if (path == nullptr || setup == nullptr) return -1;
  CellSetup scratch = *setup;
  if (RecordFileReadCellSetup(path, scratch) != RECORD_FILE_OK) {
    if (reason != nullptr) *reason = RecordFileError();
    return -1;
  }
  // The file format can accept values that the panel would not, hence this second check; an empty
  // text means accepted.
  const char* refused = CellSetupRefusal(scratch);
  if (refused[0] != '\0') {
    if (reason != nullptr) *reason = refused;
    return -1;
  }
  *setup = scratch;
  // Fixed values, not read from the file.
  if (headerNumber != nullptr) *headerNumber = 200;
  if (headerWord != nullptr) strcpy(headerWord, "b");
  return 0;
}

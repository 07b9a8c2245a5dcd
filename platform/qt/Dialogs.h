#pragma once
// Modal popups of the desktop front end: message, confirm, choice and file selection, and printing
// a panel. All of them run on the GUI thread and return when the dialog closes; parent may be null.

#include <QString>
#include <QStringList>

class QWidget;

namespace rudu::qt {

// An application-modal message with an OK button.
void showMessage(QWidget* parent, const QString& title, const QString& text);
// An application-modal yes/no question, No the default. true for yes.
bool askConfirm(QWidget* parent, const QString& title, const QString& question);
// An application-modal message with a button per label, in order (the box is named
// "choicePopup", its buttons "choice0", "choice1", ...). Enter presses defaultIndex; Esc and the
// close box press cancelIndex. Returns the index of the button pressed.
int askChoice(QWidget* parent, const QString& title, const QString& text, const QStringList& labels,
              int defaultIndex, int cancelIndex);

// An application-modal question answered with a line of text (at most maxLength characters).
// true with the text when OK was pressed.
bool askText(QWidget* parent, const QString& title, const QString& question, int maxLength,
             QString& text);

// What the file dialog is asked for. Qt's own dialog is used, never the desktop's.
struct FileRequest {
  QString directory;    // where the dialog opens ("" = current directory)
  QString defaultSpec;  // a file name or a pattern such as "*.cal"
  QString typeList;     // patterns separated by ';', e.g. "*.cal;*.txt"
  QString title;
  bool save = false;               // a save dialog (may name a new file) rather than an open dialog
  bool restrictDirectory = false;  // the file must lie in directory; asks again otherwise
  // The file must end in the first pattern's extension (asks again otherwise); no
  // "All files" filter is offered.
  bool restrictExtension = false;
  bool allowMakeDirectory = true;  // false: the dialog is read-only (no new folders)
};

// Returns the chosen absolute path, or an empty string when the user cancelled. A save dialog
// adds the first pattern's extension to a name typed without one.
QString selectFile(QWidget* parent, const FileRequest& request);

enum class PrintResult { Printed, Cancelled, Failed };
struct PrintOutcome {
  PrintResult result = PrintResult::Printed;
  QString reason;  // why it failed, for the user
};

// Renders a widget onto a printer. With an empty outputPdf and interactive set, the print
// dialog opens first (it offers printing to a PDF file); with outputPdf set, the widget goes to
// that PDF file. fitPage scales it to the page, otherwise it prints at the largest whole
// multiple of its size that fits (at least 1:1 when it fits).
PrintOutcome printWidget(QWidget* widget, const QString& outputPdf, bool interactive, bool fitPage);

}  // namespace rudu::qt

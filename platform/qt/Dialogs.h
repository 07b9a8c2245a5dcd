#pragma once
// Modal popups of the desktop front end: message, confirm and file selection, and printing a
// panel. All of them run on the GUI thread.

#include <QString>

class QWidget;

namespace rudu::qt {

void showMessage(QWidget* parent, const QString& title, const QString& text);
// true for yes.
bool askConfirm(QWidget* parent, const QString& title, const QString& question);

struct FileRequest {
    QString directory;        // where the dialog opens ("" = current directory)
    QString defaultSpec;      // a file name or a pattern such as "*.cal"
    QString typeList;         // patterns separated by ';', e.g. "*.cal;*.txt"
    QString title;
    bool save = false;        // a save dialog (may name a new file) rather than an open dialog
    bool restrictDirectory = false;
    bool restrictExtension = false;
    bool allowMakeDirectory = true;
};

// Returns the chosen path, or an empty string when the user cancelled.
QString selectFile(QWidget* parent, const FileRequest& request);

// Renders a widget onto a printer. With an empty outputPdf and interactive set, the print
// dialog opens first (it offers printing to a PDF file); with outputPdf set, the widget goes to
// that PDF file. fitPage scales it to the page, otherwise it prints at the largest whole
// multiple of its size that fits (at least 1:1 when it fits). Returns false when cancelled or
// when the printer could not start.
bool printWidget(QWidget* widget, const QString& outputPdf, bool interactive, bool fitPage);

}  // namespace rudu::qt
